#include "engine/three_matrix.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/solver_handle.h"
#include "support/solver_runs.h"
#include "support/sparse_reference.h"

namespace {

using Complex = std::complex<double>;
using InpMtxPtr = std::unique_ptr<InpMtx, decltype(&InpMtx_free)>;

InpMtxPtr own(const TripletMatrix &a) { return InpMtxPtr(makeInpMtx(a), &InpMtx_free); }

// (row, column) pairs of a matrix in storage order.
std::vector<std::pair<int, int>> pairsOf(InpMtx *A) {
  std::vector<std::pair<int, int>> pairs;
  for (int t = 0; t < InpMtx_nent(A); ++t)
    pairs.emplace_back(InpMtx_ivec1(A)[t], InpMtx_ivec2(A)[t]);
  return pairs;
}

TripletMatrix realPattern(int n, const std::vector<std::pair<int, int>> &pairs) {
  TripletMatrix a(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (const auto &p : pairs) a.add(p.first, p.second, 1.0);
  return a;
}

// A cleared context, freed at the end of its scope.
struct Context {
  SolverContext ctx{};
  ~Context() { SolverContext_free(&ctx); }
};

// Runs a factorization with its standard output (the time line) kept in
// *out instead of the test output; returns the factorization's result.
template <typename Factor>
int quietly(Factor factor, std::string *out = nullptr) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  const int result = factor();
  fflush(stdout);
  const std::string text = testing::internal::GetCapturedStdout();
  if (out != nullptr) *out = text;
  return result;
}

int factorQuietly(SolverContext *ctx, Complex s, std::string *out = nullptr) {
  return quietly([&] { return SolverContext_factorDynamic(ctx, s.real(), s.imag(), 0.0, 0.0); },
                 out);
}

TEST(ThreeMatrixSetup, MergedPatternIsTheAscendingUnion) {
  using Pairs = std::vector<std::pair<int, int>>;
  struct Case {
    const char *what;
    int n;
    Pairs k, m, c, merged;
  };
  const std::vector<Case> cases = {
      {"three patterns", 2, {{1, 1}, {0, 0}}, {{0, 1}, {0, 0}}, {{1, 1}}, {{0, 0}, {0, 1}, {1, 1}}},
      {"a pair in all three is held once",
       2,
       {{0, 0}, {1, 1}},
       {{1, 1}, {0, 0}},
       {{1, 1}, {0, 0}},
       {{0, 0}, {1, 1}}},
      {"empty C gives the union of K and M",
       3,
       {{2, 2}, {0, 0}, {0, 2}},
       {{1, 1}, {0, 0}, {1, 2}},
       {},
       {{0, 0}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}},
  };
  for (const Case &c : cases) {
    InpMtxPtr K = own(realPattern(c.n, c.k)), M = own(realPattern(c.n, c.m));
    InpMtxPtr C = own(realPattern(c.n, c.c));
    Context t;
    EXPECT_EQ(SolverContext_setupFromThreeMatrices(&t.ctx, c.n, 0, K.get(), M.get(), C.get()), 1);
    ASSERT_NE(t.ctx.inpmtxU, nullptr) << c.what;
    EXPECT_EQ(pairsOf(t.ctx.inpmtxU), c.merged) << c.what;
    EXPECT_EQ(InpMtx_inputMode(t.ctx.inpmtxU), SPOOLES_COMPLEX) << c.what;
    EXPECT_EQ(t.ctx.neqns, c.n);
    EXPECT_EQ(t.ctx.type, SPOOLES_COMPLEX);
    EXPECT_EQ(t.ctx.inpmtxK, K.get());
    EXPECT_EQ(t.ctx.inpmtxM, M.get());
    EXPECT_EQ(t.ctx.inpmtxC, C.get());
    for (InpMtx *A : {K.get(), M.get(), C.get()}) {
      EXPECT_EQ(InpMtx_storageMode(A), INPMTX_SORTED) << c.what;
    }
  }
}

TEST(ThreeMatrixFactor, PatternValuesAreKPlusSCPlusSSquaredM) {
  struct Case {
    const char *what;
    int type;  // of all three matrices
    Complex k, m, c, s, expected;
  };
  const std::vector<Case> cases = {
      {"K 4, M 1, C 2, s 1 + 2i", SPOOLES_REAL, 4, 1, 2, {1, 2}, {3, 8}},
      {"s 0 gives K", SPOOLES_REAL, 4, 1, 2, 0, 4},
      {"real s and real matrices give no imaginary part", SPOOLES_REAL, 4, 1, 2, 3, 19},
      // 1+i + (1-i)(2-i) + (1-i)^2 (0.5+2i) = 1+i + 1-3i + 4-i
      {"complex matrices", SPOOLES_COMPLEX, {1, 1}, {0.5, 2}, {2, -1}, {1, -1}, {6, -3}},
  };
  for (const Case &c : cases) {
    auto oneByOne = [&](Complex v) {
      TripletMatrix a(1, c.type, SPOOLES_SYMMETRIC);
      a.add(0, 0, v.real(), v.imag());
      return own(a);
    };
    InpMtxPtr K = oneByOne(c.k), M = oneByOne(c.m), C = oneByOne(c.c);
    Context t;
    SolverContext_setupFromThreeMatrices(&t.ctx, 1, 0, K.get(), M.get(), C.get());
    EXPECT_EQ(factorQuietly(&t.ctx, c.s), 0) << c.what;
    const double *value = InpMtx_dvec(t.ctx.inpmtxU);
    EXPECT_EQ(Complex(value[0], value[1]), c.expected) << c.what;
  }
}

// Complex symmetric K + s C + s^2 M of order 5 over partly different
// patterns: K real with a coupling given below the diagonal, M and C complex.
struct Problem {
  static constexpr int n = 5;
  TripletMatrix k{n, SPOOLES_REAL, SPOOLES_SYMMETRIC};
  TripletMatrix m{n, SPOOLES_COMPLEX, SPOOLES_SYMMETRIC};
  TripletMatrix c{n, SPOOLES_COMPLEX, SPOOLES_SYMMETRIC};

  Problem() {
    for (int i = 0; i < n; ++i) {
      k.add(i, i, 10.0 + i);
      m.add(i, i, 1.0 + 0.25 * i, 0.1);
    }
    k.add(0, 1, -2.0);
    k.add(3, 2, 1.5);
    k.add(1, 4, -1.0);
    m.add(1, 2, 0.25, -0.05);
    c.add(0, 0, 0.3);
    c.add(0, 3, 0.1, -0.2);
    c.add(4, 4, 0.4, 0.05);
  }

  // The matrix that a factorization at s factors, as triplets.
  TripletMatrix at(Complex s) const {
    TripletMatrix a(n, SPOOLES_COMPLEX, SPOOLES_SYMMETRIC);
    auto put = [&](const TripletMatrix &part, Complex factor) {
      for (const Triplet &e : part.entries) {
        const Complex v = factor * Complex(e.re, part.type == SPOOLES_COMPLEX ? e.im : 0.0);
        a.add(e.row, e.col, v.real(), v.imag());
      }
    };
    put(k, 1.0);
    put(c, s);
    put(m, s * s);
    return a;
  }
};

TEST(ThreeMatrixFactor, EachFactorizationSolvesItsOwnMatrix) {
  const Problem problem;
  InpMtxPtr K = own(problem.k), M = own(problem.m), C = own(problem.c);
  SolverHandle handle{};
  EXPECT_EQ(SolverHandle_setupThreeMatrices(&handle, 7, Problem::n, 0, K.get(), M.get(), C.get()),
            1);
  EXPECT_EQ(handle.kind, 1);
  const std::vector<double> b = sampleValues(2 * Problem::n, 11);
  // Several factorizations in a row on the one context.
  for (const Complex s : {Complex(1, 2), Complex(0.5, -1), Complex(-2, 0.25)}) {
    std::string out;
    ASSERT_EQ(quietly([&] { return SolverHandle_factorDynamic(&handle, s.real(), s.imag(), 0, 0); },
                      &out),
              0)
        << s;
    EXPECT_NE(out.find(" : total factor time\n"), std::string::npos) << out;
    const std::vector<double> x = solveOnContext(&handle.context, b, 1);
    EXPECT_LT(relativeResidual(problem.at(s), x, b, 1), 1e-13) << s;
  }
  EXPECT_EQ(SolverHandle_free(&handle), 0);
}

TEST(ThreeMatrixFactor, FailureIsSilentAndTheContextFactorsAgain) {
  // 4 + s^2 is zero at s = 2i, so that factorization has a zero pivot.
  TripletMatrix k(1, SPOOLES_REAL, SPOOLES_SYMMETRIC), m(1, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  k.add(0, 0, 4.0);
  m.add(0, 0, 1.0);
  InpMtxPtr K = own(k), M = own(m), C = own(TripletMatrix(1, SPOOLES_REAL, SPOOLES_SYMMETRIC));
  Context t;
  SolverContext_setupFromThreeMatrices(&t.ctx, 1, 0, K.get(), M.get(), C.get());
  std::string out;
  EXPECT_EQ(factorQuietly(&t.ctx, Complex(0, 2), &out), -1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(factorQuietly(&t.ctx, Complex(1, 2), &out), 0);
  const double *value = InpMtx_dvec(t.ctx.inpmtxU);
  EXPECT_EQ(Complex(value[0], value[1]), Complex(1, 4));
  const std::vector<double> x = solveOnContext(&t.ctx, {1.0, 4.0}, 1);  // (1 + 4i) x = 1 + 4i
  EXPECT_NEAR(x[0], 1.0, 1e-15);
  EXPECT_NEAR(x[1], 0.0, 1e-15);
}

// The last equations have no entry in any of the three: they are ordered
// all the same, and a patch value stands in for their zero pivots.
TEST(ThreeMatrixFactor, PatchValueCoversEquationsAfterTheLargestIndex) {
  const int n = 8;
  TripletMatrix k = laplacian1DAround(n, n - 1);
  TripletMatrix m = identity(n - 2);
  m.n = n;
  InpMtxPtr K = own(k), M = own(m), C = own(TripletMatrix(n, SPOOLES_REAL, SPOOLES_SYMMETRIC));
  Context t;
  SolverContext_setupFromThreeMatrices(&t.ctx, n, 0, K.get(), M.get(), C.get());
  EXPECT_EQ(t.ctx.frontETree->nvtx, n);
  // s = 0.5 i: K - M / 4, whose last equation is empty.
  ASSERT_EQ(quietly([&] { return SolverContext_factorDynamic(&t.ctx, 0.0, 0.5, 0.0, 1e-6); }), 0);
  TripletMatrix patched = k;
  patched.type = SPOOLES_COMPLEX;
  for (int i = 0; i < n - 2; ++i) patched.add(i, i, -0.25);
  patched.add(n - 1, n - 1, 1e-6);
  const std::vector<double> b = sampleValues(2 * n, 3);
  EXPECT_LT(relativeResidual(patched, solveOnContext(&t.ctx, b, 1), b, 1), 1e-12);
}

}  // namespace
