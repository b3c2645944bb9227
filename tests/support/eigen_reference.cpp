/*
 * Dense reference routines for checking sparse eigen solutions. Triplet matrices are expanded to
 * dense column-major arrays, and the generalized symmetric problem is solved with LAPACK dsygv.
 * The file also measures residuals, backward errors and B-orthonormality of computed pairs. It
 * builds test matrices as well: scaled and permuted copies, a consistent mass matrix, a random
 * indefinite tridiagonal, and a cantilever's stiffness and mass, plus closed-form chain
 * eigenvalues.
 */
#include "support/eigen_reference.h"

#include <math.h>

#include <algorithm>

#include "cantilever.h"
#include "platform/numeric_libraries.h"

// Entries are added into a column-major array, so duplicates are summed. Unless the matrix is
// nonsymmetric, each off-diagonal entry is mirrored: (0,1,3.0) with n = 2 sets dense[2] and
// dense[1] to 3. Only the real part is used.
std::vector<double> Dense_fromTriplets(const TripletMatrix &a) {
  const size_t n = static_cast<size_t>(a.n);
  std::vector<double> dense(n * n, 0.0);
  for (const Triplet &t : a.entries) {
    dense[static_cast<size_t>(t.col) * n + t.row] += t.re;
    if (a.symmetry != SPOOLES_NONSYMMETRIC && t.row != t.col) {
      dense[static_cast<size_t>(t.row) * n + t.col] += t.re;
    }
  }
  return dense;
}

DenseEigenpairs DenseEigen_solveGeneralized(const TripletMatrix &A, const TripletMatrix *B) {
  int n = A.n;
  std::vector<double> a = Dense_fromTriplets(A);
  // A null B becomes the identity, turning the pencil into a standard symmetric problem.
  std::vector<double> b = B != nullptr ? Dense_fromTriplets(*B) : Dense_fromTriplets(identity(n));
  DenseEigenpairs result;
  result.values.assign(n, 0.0);
  const int itype = 1;
  const char jobz = 'V';
  const char uplo = 'U';
  int lwork = -1;
  double query = 0.0;
  // With lwork = -1, dsygv only reports the best workspace size in query; the second call below
  // does the solve.
  LAPACK_dsygv(&itype, &jobz, &uplo, &n, a.data(), &n, b.data(), &n, result.values.data(),
               &query, &lwork, &result.info);
  // lwork must be at least 1.
  lwork = std::max(1, static_cast<int>(query));
  std::vector<double> work(lwork);
  LAPACK_dsygv(&itype, &jobz, &uplo, &n, a.data(), &n, b.data(), &n, result.values.data(),
               work.data(), &lwork, &result.info);
  // On return dsygv has overwritten a with the eigenvectors, column by column, in the order of the
  // ascending values. A nonzero info means the solve failed.
  result.vectors = std::move(a);
  return result;
}

namespace {

std::vector<double> product(const TripletMatrix *B, int n, const double *x) {
  std::vector<double> v(x, x + n);
  // A null B acts as the identity and returns x unchanged.
  return B != nullptr ? multiply(*B, v, 1) : v;
}

// The 2-norms of K x - lambda M x, K x and M x.
struct PencilNorms {
  double residual = 0.0;
  double kx = 0.0;
  double mx = 0.0;
};

PencilNorms pencilNorms(const TripletMatrix &K, const TripletMatrix *M, double lambda,
                        const double *x) {
  const std::vector<double> kx = product(&K, K.n, x);
  const std::vector<double> mx = product(M, K.n, x);
  double rr = 0.0;
  double kk = 0.0;
  double mm = 0.0;
  for (int i = 0; i < K.n; ++i) {
    rr += (kx[i] - lambda * mx[i]) * (kx[i] - lambda * mx[i]);
    kk += kx[i] * kx[i];
    mm += mx[i] * mx[i];
  }
  return {sqrt(rr), sqrt(kk), sqrt(mm)};
}

// |A| |x| over n entries (A null: |x|).
std::vector<double> absoluteProduct(const TripletMatrix *A, int n, const double *x) {
  std::vector<double> y(n, 0.0);
  if (A == nullptr) {
    for (int i = 0; i < n; ++i) {
      y[i] = fabs(x[i]);
    }
    return y;
  }
  for (const Triplet &t : A->entries) {
    y[t.row] += fabs(t.re) * fabs(x[t.col]);
    if (A->symmetry != SPOOLES_NONSYMMETRIC && t.row != t.col) {
      y[t.col] += fabs(t.re) * fabs(x[t.row]);
    }
  }
  return y;
}

}  // namespace

// Returns ||K x - lambda M x|| divided by || |K||x| + |lambda||M||x| ||. When that bound is zero,
// the result is 0 for a zero residual and HUGE_VAL otherwise.
double Eigen_componentwiseBackwardError(const TripletMatrix &K, const TripletMatrix *M,
                                        double lambda, const double *x) {
  const int n = K.n;
  const std::vector<double> kx = product(&K, n, x);
  const std::vector<double> mx = product(M, n, x);
  const std::vector<double> akx = absoluteProduct(&K, n, x);
  const std::vector<double> amx = absoluteProduct(M, n, x);
  double rr = 0.0;
  double ss = 0.0;
  for (int i = 0; i < n; ++i) {
    const double r = kx[i] - lambda * mx[i];
    const double s = akx[i] + fabs(lambda) * amx[i];
    rr += r * r;
    ss += s * s;
  }
  return ss > 0.0 ? sqrt(rr / ss) : (rr > 0.0 ? HUGE_VAL : 0.0);
}

double Eigen_relativeResidual(const TripletMatrix &K, const TripletMatrix *M, double lambda,
                              const double *x) {
  const PencilNorms norms = pencilNorms(K, M, lambda, x);
  return norms.residual / norms.kx;
}

// Scales by the larger of ||K x|| and |lambda| ||M x||, so the ratio stays meaningful when K x is
// small but lambda M x is not.
double Eigen_pencilResidual(const TripletMatrix &K, const TripletMatrix *M, double lambda,
                            const double *x) {
  const PencilNorms norms = pencilNorms(K, M, lambda, x);
  return norms.residual / std::max(norms.kx, fabs(lambda) * norms.mx);
}

std::vector<double> Eigen_finiteEigenvalues(const TripletMatrix &K, const TripletMatrix &B) {
  // B and K swap roles, so dsygv solves B x = mu K x, and mu = 1/lambda.
  const std::vector<double> mu = DenseEigen_solveGeneralized(B, &K).values;
  double largest = 0.0;
  for (double m : mu) {
    largest = std::max(largest, fabs(m));
  }
  std::vector<double> lambda;
  for (double m : mu) {
    // Values of mu below 1e-12 of the largest stand for infinite lambda and are dropped. For
    // example, mu = {0, 0.5, -0.25} gives lambda = {2, -4}, which is then sorted to {-4, 2}, since
    // inverting breaks the order.
    if (fabs(m) > 1e-12 * largest) {
      lambda.push_back(1.0 / m);
    }
  }
  std::sort(lambda.begin(), lambda.end());
  return lambda;
}

// Returns x^T B y, or the plain dot product when B is null.
double Eigen_innerProduct(const TripletMatrix *B, int n, const double *x, const double *y) {
  const std::vector<double> by = product(B, n, y);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    sum += x[i] * by[i];
  }
  return sum;
}

// columns holds count vectors of length n one after another. The result is the worst |x_i^T B x_j
// - delta_ij| over all count^2 pairs.
double Eigen_orthonormalityError(const TripletMatrix *B, int n, int count,
                                 const std::vector<double> &columns) {
  double worst = 0.0;
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) {
      const double ip = Eigen_innerProduct(B, n, &columns[static_cast<size_t>(i) * n],
                                           &columns[static_cast<size_t>(j) * n]);
      worst = std::max(worst, fabs(ip - (i == j ? 1.0 : 0.0)));
    }
  }
  return worst;
}

// a is taken by value, so the caller's matrix is left unscaled.
TripletMatrix Eigen_scaled(TripletMatrix a, double s) {
  for (Triplet &t : a.entries) {
    t.re *= s;
    t.im *= s;
  }
  return a;
}

TripletMatrix Eigen_shuffled(const TripletMatrix &a) {
  TripletMatrix b(a.n, a.type, a.symmetry);
  for (const Triplet &t : a.entries) {
    // Maps index i to (7i + 3) mod n. For n = 5 that sends 0 to 3, 1 to 0, 2 to 2, 3 to 4 and 4 to
    // 1. Storing (min, max) keeps each entry in the upper triangle.
    const int r = (7 * t.row + 3) % a.n;
    const int c = (7 * t.col + 3) % a.n;
    b.add(std::min(r, c), std::max(r, c), t.re, t.im);
  }
  return b;
}

TripletMatrix Eigen_consistentMass(int n, double h) {
  TripletMatrix m(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < n; ++i) {
    // Diagonal 4h/6 and off-diagonal h/6, stored upper only: h = 0.6 gives 0.4 and 0.1.
    m.add(i, i, 4.0 * h / 6.0);
    if (i + 1 < n) {
      m.add(i, i + 1, h / 6.0);
    }
  }
  return m;
}

TripletMatrix Eigen_indefiniteTridiagonal(int n, unsigned seed) {
  TripletMatrix g(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  const std::vector<double> v = sampleValues(2 * n, seed);
  for (int i = 0; i < n; ++i) {
    g.add(i, i, v[i]);
    if (i + 1 < n) {
      // The first n samples fill the diagonal, and the next n - 1 are halved onto the
      // super-diagonal.
      g.add(i, i + 1, 0.5 * v[n + i]);
    }
  }
  return g;
}

namespace {

TripletMatrix symmetricFromUpper(int n, const std::vector<SparseTriplet> &upper) {
  TripletMatrix a(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (const SparseTriplet &t : upper) {
    // Only the upper triangle is stored; the SPOOLES_SYMMETRIC flag marks it as standing for the
    // full matrix.
    a.add(t.row, t.column, t.value);
  }
  return a;
}

}  // namespace

TripletMatrix Eigen_cantileverStiffness() {
  const CantileverProblem beam = Cantilever_build(CantileverModel{});
  // Each call builds the whole default beam again; neq is the matrix order.
  return symmetricFromUpper(beam.neq, beam.stiffness);
}

TripletMatrix Eigen_cantileverMass() {
  const CantileverProblem beam = Cantilever_build(CantileverModel{});
  return symmetricFromUpper(beam.neq, beam.mass);
}

// The k-th eigenvalue of the n-by-n tridiagonal matrix with 2 on the diagonal and -1 beside it.
// With n = 2, k = 1 gives 1 and k = 2 gives 3.
double Eigen_chainEigenvalue(int k, int n) { return 2.0 - 2.0 * cos(k * M_PI / (n + 1)); }
