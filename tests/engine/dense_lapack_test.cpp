/*
 * Checks the dense LAPACK-backed routines. Dense_invert inverts an n by n column-major matrix in
 * place. Dense_generalizedEigen solves K z = w M z using only the upper triangles of K and M. Both
 * return 0 on success, a positive factorization status on failure, and -255 for a negative order,
 * which leaves the arrays untouched. The eigen tests fill the outputs with -7.0 so writes can be
 * seen. They verify residuals and M-orthonormality, not just the eigenvalues. A death test checks
 * that an illegal argument passed to the library prints the library's message and ends the process
 * with status 255.
 */
#include "engine/dense_lapack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Element (i, j) of an n by n column-major matrix.
double at(const std::vector<double> &a, int n, int i, int j) { return a[i + j * n]; }

TEST(DenseInvert, OneByOne) {
  std::vector<double> a = {4.0};
  // 1 / 4 is exact in binary, so equality holds without a tolerance.
  EXPECT_EQ(Dense_invert(a.data(), 1), 0);
  EXPECT_EQ(a[0], 0.25);
}

TEST(DenseInvert, ThreeByThreeNeedingRowExchanges) {
  // [1 2 3; 0 1 4; 5 6 0] has the integer inverse [-24 18 5; 20 -15 -4; -5 4 1].
  const std::vector<double> original = {1, 0, 5, 2, 1, 6, 3, 4, 0};
  const std::vector<double> inverse = {-24, 20, -5, 18, -15, 4, 5, -4, 1};
  std::vector<double> a = original;
  ASSERT_EQ(Dense_invert(a.data(), 3), 0);
  for (int t = 0; t < 9; ++t) EXPECT_NEAR(a[t], inverse[t], 1e-12) << "at " << t;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double product = 0.0;
      for (int l = 0; l < 3; ++l) product += at(original, 3, i, l) * at(a, 3, l, j);
      EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-12);
    }
  }
}

TEST(DenseInvert, SingularMatrixLeavesItsLUFactors) {
  // Columns (1, 2) and (2, 4). Partial pivoting takes row 1 first:
  // U = [2 4; 0 0], L(1, 0) = 0.5, and U(2, 2) is exactly zero.
  std::vector<double> a = {1.0, 2.0, 2.0, 4.0};
  // The status 2 is the one-based position of the zero pivot. a keeps the LU factors: the pivot is
  // 2, L(1, 0) = 1 / 2 = 0.5, and U(1, 1) = 2 - 0.5 * 4 = 0.
  EXPECT_EQ(Dense_invert(a.data(), 2), 2);
  EXPECT_EQ(a, (std::vector<double>{2.0, 0.5, 4.0, 0.0}));
}

TEST(DenseInvert, NegativeOrderIsRefusedUntouched) {
  std::vector<double> a = {3.0, 1.0};
  // A negative order returns -255 before anything is written.
  EXPECT_EQ(Dense_invert(a.data(), -1), -255);
  EXPECT_EQ(a, (std::vector<double>{3.0, 1.0}));
}

TEST(DenseInvert, OrderZeroIsTheEmptyInverse) {
  // Order 0 touches no memory, so a null pointer is accepted and the status is 0.
  EXPECT_EQ(Dense_invert(nullptr, 0), 0);
}

// The library's handler of illegal arguments is the program's: the
// library's message on standard error, then status 255, not 0.
TEST(LibraryArgumentErrorDeathTest, EndsWithTheMessageAndStatus255) {
  std::vector<double> a = {1.0};
  int ipiv = 0;
  int order = -1;
  int lwork = 1;
  int info = 0;
  // The block runs in a child process. If Lapack_invert returned, exit(0) would fail the expected
  // status. The regex is anchored at both ends, so standard error must hold exactly that line.
  // Order -1 is the first parameter.
  EXPECT_EXIT(
      {
        Lapack_invert(a.data(), &order, &ipiv, a.data(), &lwork, &info);
        exit(0);
      },
      testing::ExitedWithCode(255), "^ \\*\\* On entry to DGETRF parameter number  1 had an illegal value\n$");
}

// info is the returned status. z holds the n by n column-major eigenvectors and w the n
// eigenvalues. m is the mass array as it stood after the call.
struct EigenResult {
  int info;
  std::vector<double> z, w, m;
};

EigenResult solve(const std::vector<double> &k, std::vector<double> m, int n) {
  // m is taken by value, so r.m records the call's writes to it while the caller's copy stays
  // unchanged.
  EigenResult r{0, std::vector<double>(n * n, -7.0), std::vector<double>(n, -7.0), {}};
  r.info = Dense_generalizedEigen(r.z.data(), r.w.data(), k.data(), m.data(), n);
  r.m = m;
  return r;
}

// K z_j = w_j M z_j and z^T M z = I, with M the symmetric matrix of m's upper triangle.
void expectEigenpairs(const std::vector<double> &k, const std::vector<double> &m, int n,
                      const EigenResult &r) {
  // Reads only the upper triangle and mirrors it, just as the solver is expected to ignore the
  // strictly lower part.
  auto sym = [n](const std::vector<double> &a, int i, int j) {
    return i <= j ? at(a, n, i, j) : at(a, n, j, i);
  };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      double kz = 0.0, mz = 0.0;
      for (int l = 0; l < n; ++l) {
        kz += sym(k, i, l) * at(r.z, n, l, j);
        mz += sym(m, i, l) * at(r.z, n, l, j);
      }
      EXPECT_NEAR(kz, r.w[j] * mz, 1e-12) << "pair " << j << " row " << i;
    }
    for (int i = 0; i < n; ++i) {
      double zmz = 0.0;
      for (int a = 0; a < n; ++a) {
        // Entry (i, j) of z^T M z must be 1 on the diagonal and 0 elsewhere.
        for (int b = 0; b < n; ++b) zmz += at(r.z, n, a, i) * sym(m, a, b) * at(r.z, n, b, j);
      }
      EXPECT_NEAR(zmz, i == j ? 1.0 : 0.0, 1e-12);
    }
  }
}

TEST(DenseGeneralizedEigen, IdentityMassGivesTheOrdinaryProblem) {
  const std::vector<double> k = {2.0, 1.0, 1.0, 2.0};  // eigenvalues 1 and 3
  const std::vector<double> identity = {1.0, 0.0, 0.0, 1.0};
  const EigenResult r = solve(k, identity, 2);
  ASSERT_EQ(r.info, 0);
  EXPECT_NEAR(r.w[0], 1.0, 1e-14);
  EXPECT_NEAR(r.w[1], 3.0, 1e-14);
  // Eigenvectors are fixed only up to sign, so each test checks a magnitude and the ratio between
  // the two components.
  const double h = std::sqrt(0.5);  // eigenvectors (1, -1)/sqrt 2 and (1, 1)/sqrt 2, up to sign
  EXPECT_NEAR(std::fabs(at(r.z, 2, 0, 0)), h, 1e-14);
  EXPECT_NEAR(at(r.z, 2, 1, 0), -at(r.z, 2, 0, 0), 1e-14);
  EXPECT_NEAR(std::fabs(at(r.z, 2, 0, 1)), h, 1e-14);
  EXPECT_NEAR(at(r.z, 2, 1, 1), at(r.z, 2, 0, 1), 1e-14);
  // The Cholesky factor of the identity is the identity, so the mass array comes back unchanged.
  EXPECT_EQ(r.m, identity);
  expectEigenpairs(k, identity, 2, r);
}

TEST(DenseGeneralizedEigen, KnownPencilWithCholeskyFactorInM) {
  // K = [2 -1; -1 2], M = [2 1; 1 2]: det(K - lambda M) = 0 at 1/3 and 3,
  // with z = (1, 1)/sqrt 6 and (1, -1)/sqrt 2. The strictly lower triangles
  // hold junk, which must be ignored.
  const std::vector<double> k = {2.0, 99.0, -1.0, 2.0};
  // Expected factor: U(0, 0) = sqrt 2, U(0, 1) = 1 / sqrt 2, U(1, 1) = sqrt(2 - 1/2) = sqrt 1.5.
  const std::vector<double> m = {2.0, -55.0, 1.0, 2.0};
  const EigenResult r = solve(k, m, 2);
  ASSERT_EQ(r.info, 0);
  EXPECT_NEAR(r.w[0], 1.0 / 3.0, 1e-14);
  EXPECT_NEAR(r.w[1], 3.0, 1e-14);
  EXPECT_NEAR(std::fabs(at(r.z, 2, 0, 0)), 1.0 / std::sqrt(6.0), 1e-14);
  EXPECT_NEAR(at(r.z, 2, 1, 0), at(r.z, 2, 0, 0), 1e-14);
  EXPECT_NEAR(std::fabs(at(r.z, 2, 0, 1)), std::sqrt(0.5), 1e-14);
  EXPECT_NEAR(at(r.z, 2, 1, 1), -at(r.z, 2, 0, 1), 1e-14);
  expectEigenpairs(k, m, 2, r);
  // Upper triangle of m: U with M = U^T U; the lower triangle is left alone.
  EXPECT_NEAR(at(r.m, 2, 0, 0), std::sqrt(2.0), 1e-14);
  EXPECT_NEAR(at(r.m, 2, 0, 1), 1.0 / std::sqrt(2.0), 1e-14);
  EXPECT_NEAR(at(r.m, 2, 1, 1), std::sqrt(1.5), 1e-14);
  EXPECT_EQ(at(r.m, 2, 1, 0), -55.0);
}

TEST(DenseGeneralizedEigen, LowerTrianglesChangeNothingAndKIsOnlyRead) {
  const int n = 3;
  const std::vector<double> k = {4, 0, 0, 1, 5, 0, -2, 1, 6};  // upper triangles only
  const std::vector<double> m = {3, 0, 0, 1, 2, 0, 0, 0.5, 4};
  std::vector<double> kJunk = k, mJunk = m;
  // Indices 1, 2 and 5 are a(1, 0), a(2, 0) and a(2, 1), the strictly lower entries.
  kJunk[1] = 1e3, kJunk[2] = -8, kJunk[5] = 0.25;
  mJunk[1] = 7, mJunk[2] = 1e-3, mJunk[5] = -9;
  const std::vector<double> kBefore = kJunk;

  const EigenResult clean = solve(k, m, n);
  const EigenResult junk = solve(kJunk, mJunk, n);
  ASSERT_EQ(clean.info, 0);
  ASSERT_EQ(junk.info, 0);
  // The bitwise comparison shows K is only read.
  EXPECT_EQ(std::memcmp(kJunk.data(), kBefore.data(), n * n * sizeof(double)), 0);
  // Exact equality: the results must not depend on the lower triangles in any way.
  EXPECT_EQ(junk.w, clean.w);
  EXPECT_EQ(junk.z, clean.z);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i <= j; ++i) EXPECT_EQ(at(junk.m, n, i, j), at(clean.m, n, i, j));
  }
  // Eigenvalues are expected in ascending order.
  EXPECT_TRUE(clean.w[0] <= clean.w[1] && clean.w[1] <= clean.w[2]);
  expectEigenpairs(k, m, n, clean);
}

TEST(DenseGeneralizedEigen, MassNotPositiveDefiniteReportsTheMinor) {
  const std::vector<double> k = {1.0, 0.0, 0.0, 1.0};
  // M = diag(0, 1) is only positive semidefinite, so its Cholesky factorization fails at the first
  // pivot.
  const std::vector<double> m = {0.0, 0.0, 0.0, 1.0};
  const EigenResult r = solve(k, m, 2);
  EXPECT_EQ(r.info, 3);                          // n + 1: the leading minor of order 1
  EXPECT_EQ(r.w, std::vector<double>(2, -7.0));  // no eigenvalues computed
}

TEST(DenseGeneralizedEigen, OrderZeroHasNoEigenvalues) {
  // Order 0 with every pointer null must succeed.
  EXPECT_EQ(Dense_generalizedEigen(nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST(DenseGeneralizedEigen, NegativeOrderIsRefusedUntouched) {
  std::vector<double> z = {1.0}, w = {2.0}, k = {3.0}, m = {4.0};
  // -255 comes back with z, w and m still holding their first values.
  EXPECT_EQ(Dense_generalizedEigen(z.data(), w.data(), k.data(), m.data(), -2), -255);
  EXPECT_EQ(z[0], 1.0);
  EXPECT_EQ(w[0], 2.0);
  EXPECT_EQ(m[0], 4.0);
}

}  // namespace
