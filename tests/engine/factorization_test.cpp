#include "engine/factorization.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/solver_handle.h"
#include "support/report_lines.h"
#include "support/run_program.h"
#include "support/solver_runs.h"
#include "support/sparse_reference.h"
#include "support/temp_working_dir.h"

namespace {

const double kNaN = nan("");

// Couplings of an nx x ny grid: (i, j) with i < j for each pair of neighbours.
void forGridEdges(int nx, int ny, const std::function<void(int, int, int)> &edge) {
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      const int i = y * nx + x;
      if (x + 1 < nx) edge(i, i + 1, 0);
      if (y + 1 < ny) edge(i, i + nx, 1);
    }
  }
}

// 2-D Laplacian minus shift times I; every third coupling is stored in the
// lower triangle, which the set-up must mirror.
TripletMatrix gridLaplacian(int nx, int ny, double shift) {
  TripletMatrix a(nx * ny, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < a.n; ++i) a.add(i, i, 4.0 - shift);
  int count = 0;
  forGridEdges(nx, ny, [&](int i, int j, int) {
    if (count++ % 3 == 0) {
      a.add(j, i, -1.0);
    } else {
      a.add(i, j, -1.0);
    }
  });
  return a;
}

// Convection-diffusion with every seventh diagonal entry zero: needs pivoting.
TripletMatrix gridNonsymmetric(int nx, int ny) {
  TripletMatrix a(nx * ny, SPOOLES_REAL, SPOOLES_NONSYMMETRIC);
  for (int i = 0; i < a.n; ++i) a.add(i, i, (i % 7 == 3) ? 0.0 : 4.0);
  forGridEdges(nx, ny, [&](int i, int j, int direction) {
    a.add(i, j, direction == 0 ? -1.6 : -0.7);
    a.add(j, i, direction == 0 ? -0.4 : -1.3);
  });
  return a;
}

TripletMatrix gridComplexSymmetric(int nx, int ny) {
  TripletMatrix a(nx * ny, SPOOLES_COMPLEX, SPOOLES_SYMMETRIC);
  for (int i = 0; i < a.n; ++i) a.add(i, i, 4.0, 0.5 + 0.01 * i);
  int count = 0;
  forGridEdges(nx, ny, [&](int i, int j, int) {
    if (count++ % 2 == 0) {
      a.add(j, i, -1.0, 0.3);
    } else {
      a.add(i, j, -1.0, 0.3);
    }
  });
  return a;
}

// Hermitian, indefinite: a_ij = -1 + 0.7i above the diagonal. Half of the
// couplings are given below it, as a_ji = conj(a_ij).
TripletMatrix gridHermitian(int nx, int ny) {
  TripletMatrix a(nx * ny, SPOOLES_COMPLEX, SPOOLES_HERMITIAN);
  for (int i = 0; i < a.n; ++i) a.add(i, i, 1.5 + 0.02 * i, 0.0);
  int count = 0;
  forGridEdges(nx, ny, [&](int i, int j, int) {
    if (count++ % 2 == 0) {
      a.add(j, i, -1.0, -0.7);
    } else {
      a.add(i, j, -1.0, 0.7);
    }
  });
  return a;
}

std::vector<double> rhsFor(const TripletMatrix &a, int ncol) {
  const int width = (a.type == SPOOLES_COMPLEX) ? 2 : 1;
  return sampleValues(width * a.n * ncol, static_cast<unsigned>(a.n));
}

const char *const kFactorTimeRest = " : total factor time\n";
const char *const kPencilTimeRest = " : Factorisation\n";

TripletMatrix withSymmetry(TripletMatrix a, int symmetryflag) {
  a.symmetry = symmetryflag;
  return a;
}

struct ResidualCase {
  const char *name;
  TripletMatrix a;
  double pivotTolerance;
};

TEST(MatrixFactorization, SolvesWithSmallResidualForEveryEntryKind) {
  const std::vector<ResidualCase> cases = {
      {"real symmetric positive definite", gridLaplacian(9, 8, 0.0), 0.0},
      {"real symmetric indefinite", gridLaplacian(9, 8, 3.3), 0.0},
      {"real symmetric indefinite, pivoting", gridLaplacian(9, 8, 3.3), 0.1},
      {"real nonsymmetric, pivoting", gridNonsymmetric(9, 8), 0.1},
      {"complex symmetric", gridComplexSymmetric(9, 8), 0.0},
      {"complex Hermitian", gridHermitian(9, 8), 0.0},
      {"complex Hermitian, pivoting", gridHermitian(9, 8), 0.5},
      // A real matrix with the Hermitian flag is symmetric and solved so.
      {"real Hermitian flag", withSymmetry(gridLaplacian(9, 8, 3.3), SPOOLES_HERMITIAN), 0.0},
  };
  const int ncol = 3;
  for (const ResidualCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> b = rhsFor(c.a, ncol);
    const MatrixRun run = factorAndSolve(c.a, b, ncol, c.pivotTolerance, 0.0);
    ASSERT_EQ(run.factored, 1);
    EXPECT_LT(run.error, 0);
    EXPECT_TRUE(matchesCpuLine(run.out, kFactorTimeRest)) << run.out;
    EXPECT_LT(relativeResidual(c.a, run.x, b, ncol), 1e-12);
  }
}

// A chain of ten equations and, apart from it, the singular block
// [1 1; 1 1] in equations 10 and 11: whatever the order, eliminating one of
// the two leaves an exact zero for the other.
TripletMatrix chainWithSingularBlock() {
  TripletMatrix a = laplacian1D(12);
  a.entries.erase(a.entries.begin() + 19);  // the coupling of 9 and 10
  for (Triplet &t : a.entries) {
    if (t.row >= 10) t.re = 1.0;
  }
  return a;
}

// The root of the tree of fronts above the front that holds old equation eq.
int rootFrontAbove(const SolverContext &ctx, int eq) {
  const int *vtxToFront = IV_entries(ctx.frontETree->vtxToFrontIV);
  int front = vtxToFront[IV_entries(ctx.oldToNewIV)[eq]];
  while (ctx.frontETree->tree->par[front] != -1) front = ctx.frontETree->tree->par[front];
  return front;
}

// Without pivoting the zero stops the factorization; with pivoting the rows
// that cannot be eliminated end at the root, which is a failure too.
TEST(MatrixFactorization, SingularMatrixFailsAtItsRootFrontAndPrintsNothing) {
  const TripletMatrix a = chainWithSingularBlock();
  ASSERT_EQ(a.entries.size(), 22u);
  for (const double tolerance : {0.0, 0.1, 1.0}) {
    SCOPED_TRACE(tolerance);
    InpMtx *A = makeInpMtx(a);
    SolverContext ctx{};
    SolverContext_setupFromMatrix(&ctx, a.n, a.type, a.symmetry, A);
    int error = -1;
    testing::internal::CaptureStdout();
    const int factored = SolverContext_factorMatrix(&ctx, A, &error, tolerance, 0.0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(factored, 0);
    EXPECT_EQ(error, rootFrontAbove(ctx, 10));
    EXPECT_EQ(ctx.frontmtx->dataMode, FRONTMTX_1D_MODE);  // not post-processed
    SolverContext_free(&ctx);
    InpMtx_free(A);
  }
}

TEST(MatrixFactorization, PatchAndGoTurnsAZeroPivotIntoASolution) {
  // Equation 5 has a zero pivot and no couplings: without a patch the
  // factorization stops at its front; with one it goes on.
  std::vector<double> d = {2.0, 3.0, 5.0, 7.0, 11.0, 0.0, 13.0, 17.0};
  const TripletMatrix a = diagonal(d);
  const std::vector<double> b = {2.0, 6.0, 15.0, 28.0, 55.0, 1e-9, 91.0, 136.0};

  InpMtx *A = makeInpMtx(a);
  SolverContext ctx{};
  SolverContext_setupFromMatrix(&ctx, a.n, a.type, a.symmetry, A);
  const int zeroFront = IV_entries(ctx.frontETree->vtxToFrontIV)[IV_entries(ctx.oldToNewIV)[5]];
  int error = -1;
  EXPECT_EQ(SolverContext_factorMatrix(&ctx, A, &error, 0.0, 0.0), 0);
  EXPECT_EQ(error, zeroFront);
  SolverContext_free(&ctx);
  InpMtx_free(A);

  const MatrixRun patched = factorAndSolve(a, b, 1, 0.0, 1e-6);
  ASSERT_EQ(patched.factored, 1);
  const std::vector<double> expected = {1.0, 2.0, 3.0, 4.0, 5.0, 1e-3, 7.0, 8.0};
  for (int i = 0; i < a.n; ++i) {
    EXPECT_NEAR(patched.x[i], expected[i], 1e-12) << i;
  }
}

// An equation without entries is a zero pivot wherever it is numbered,
// the last one included: the factorization stops without a patch value and
// solves the patched matrix with one.
TEST(MatrixFactorization, EquationWithoutEntriesIsAZeroPivotWhereverItIsNumbered) {
  const int n = 10;
  const std::vector<double> b = sampleValues(n, 5);
  for (const int free : {0, 4, n - 1}) {
    SCOPED_TRACE(free);
    const TripletMatrix a = laplacian1DAround(n, free);
    const MatrixRun unpatched = factorAndSolve(a, b, 1, 0.0, 0.0);
    EXPECT_EQ(unpatched.factored, 0);
    EXPECT_GE(unpatched.error, 0);
    EXPECT_EQ(unpatched.out, "");

    const MatrixRun run = factorAndSolve(a, b, 1, 0.0, 1e-6);
    ASSERT_EQ(run.factored, 1) << run.out;
    TripletMatrix patched = a;
    patched.add(free, free, 1e-6);
    EXPECT_LT(relativeResidual(patched, run.x, b, 1), 1e-12);
  }
}

TEST(MatrixFactorization, SolveInPlaceEqualsSolveIntoSeparateStorage) {
  const TripletMatrix a = gridNonsymmetric(7, 6);
  InpMtx *A = makeInpMtx(a);
  SolverContext ctx{};
  SolverContext_setupFromMatrix(&ctx, a.n, a.type, a.symmetry, A);
  int error = -1;
  testing::internal::CaptureStdout();
  ASSERT_EQ(SolverContext_factorMatrix(&ctx, A, &error, 0.1, 0.0), 1);
  testing::internal::GetCapturedStdout();

  const std::vector<double> b = rhsFor(a, 2);
  DenseMtx *B = makeDenseMtx(a.type, a.n, 2, b);
  DenseMtx *X = makeDenseMtx(a.type, a.n, 2, std::vector<double>(b.size(), 0.0));
  DenseMtx *inPlace = makeDenseMtx(a.type, a.n, 2, b);
  EXPECT_EQ(SolverContext_solve(&ctx, X, B), 0);
  EXPECT_EQ(SolverContext_solve(&ctx, inPlace, inPlace), 0);
  const std::vector<double> separate = denseEntries(X);
  const std::vector<double> shared = denseEntries(inPlace);
  ASSERT_EQ(separate.size(), shared.size());
  EXPECT_EQ(0, memcmp(separate.data(), shared.data(), separate.size() * sizeof(double)));
  DenseMtx_free(inPlace);
  DenseMtx_free(X);
  DenseMtx_free(B);
  SolverContext_free(&ctx);
  InpMtx_free(A);
}

TEST(RowPermutation, OldToNewThenBackGivesTheMatrixAgain) {
  const TripletMatrix a = gridLaplacian(6, 5, 0.0);
  InpMtx *A = makeInpMtx(a);
  SolverContext ctx{};
  SolverContext_setupFromMatrix(&ctx, a.n, a.type, a.symmetry, A);
  const std::vector<double> original = sampleValues(a.n * 2, 7);
  DenseMtx *mtx = makeDenseMtx(SPOOLES_REAL, a.n, 2, original);

  EXPECT_EQ(SolverContext_permuteRows(&ctx, mtx, 0), 0);
  const int *oldToNew = IV_entries(ctx.oldToNewIV);
  const double *moved = DenseMtx_entries(mtx);
  for (int i = 0; i < a.n; ++i) {
    EXPECT_EQ(moved[oldToNew[i]], original[i]) << i;
    EXPECT_EQ(moved[a.n + oldToNew[i]], original[a.n + i]) << i;
  }
  EXPECT_EQ(SolverContext_permuteRows(&ctx, mtx, 1), 0);
  EXPECT_EQ(denseEntries(mtx), original);
  DenseMtx_free(mtx);
  SolverContext_free(&ctx);
  InpMtx_free(A);
}

// ---------------------------------------------------------------- pencils

class PencilFactorization : public testing::Test {
 protected:
  void TearDown() override {
    if (handle_.kind == 1) SolverHandle_free(&handle_);
    for (InpMtx *m : matrices_) InpMtx_free(m);
  }
  // Sets the handle up over K and M (M may be empty: the simple problem).
  void setUp(const TripletMatrix &k, const TripletMatrix *m, int symmetryflag) {
    InpMtx *K = makeInpMtx(k);
    InpMtx *M = (m != nullptr) ? makeInpMtx(*m) : nullptr;
    matrices_.push_back(K);
    if (M != nullptr) matrices_.push_back(M);
    SolverHandle_setupPencil(&handle_, 1, k.n, symmetryflag, K, M);
  }
  // Factors at shift and returns the result with its standard output.
  int factor(double shift, double pivotTolerance, double patchValue, std::string *out) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    const int rc = SolverHandle_factorPencil(&handle_, shift, pivotTolerance, patchValue);
    fflush(stdout);
    *out = testing::internal::GetCapturedStdout();
    return rc;
  }
  void expectInertia(double shift, int expected, double pivotTolerance = 0.0) {
    SCOPED_TRACE(shift);
    std::string out;
    ASSERT_EQ(factor(shift, pivotTolerance, 0.0, &out), 0);
    EXPECT_TRUE(matchesCpuLine(out, kPencilTimeRest)) << out;
    EXPECT_EQ(SolverHandle_inertia(&handle_), expected);
  }

  TempWorkingDir cwd_;
  SolverHandle handle_{};
  std::vector<InpMtx *> matrices_;
};

int countBelow(const std::vector<double> &eigenvalues, double shift) {
  int count = 0;
  for (double e : eigenvalues) count += (e < shift) ? 1 : 0;
  return count;
}

TEST_F(PencilFactorization, InertiaOfADiagonalPencilCountsEigenvaluesBelowTheShift) {
  const std::vector<double> k = {-3.0, 8.0, 0.5, 2.0, -1.0, 7.0};
  const std::vector<double> m = {1.0, 2.0, 0.25, 4.0, 0.5, 1.0};
  std::vector<double> lambda(k.size());
  for (size_t i = 0; i < k.size(); ++i) lambda[i] = k[i] / m[i];  // -3 4 2 0.5 -2 7
  const TripletMatrix K = diagonal(k);
  const TripletMatrix M = diagonal(m);
  setUp(K, &M, SPOOLES_SYMMETRIC);
  // Several factorizations in a row on the one context, up and down.
  for (const double shift : {10.0, -5.0, 0.0, 1.0, 3.0, -2.5, 5.0}) {
    expectInertia(shift, countBelow(lambda, shift));
  }
}

TEST_F(PencilFactorization, InertiaOfTheLaplacianWithAndWithoutM) {
  const int n = 40;
  std::vector<double> lambda;
  for (int j = 1; j <= n; ++j) lambda.push_back(2.0 - 2.0 * cos(j * M_PI / (n + 1)));
  // Shifts such as 1 or 2 would meet exact zero pivots without pivoting.
  const std::vector<double> shifts = {0.0, 0.5 * (lambda[0] + lambda[1]), 1.0301, 2.5123,
                                      0.5 * (lambda[n - 2] + lambda[n - 1]), 4.5};
  {
    SCOPED_TRACE("without M");
    setUp(laplacian1D(n), nullptr, SPOOLES_SYMMETRIC);
    EXPECT_EQ(handle_.context.pencil->inpmtxB, nullptr);
    for (const double shift : shifts) expectInertia(shift, countBelow(lambda, shift));
    for (const double shift : shifts) expectInertia(shift, countBelow(lambda, shift), 0.1);
    SolverHandle_free(&handle_);
    handle_ = SolverHandle{};
  }
  {
    // M = 2 I halves the eigenvalues.
    SCOPED_TRACE("M = 2 I");
    const TripletMatrix twice = diagonal(std::vector<double>(n, 2.0));
    setUp(laplacian1D(n), &twice, SPOOLES_SYMMETRIC);
    for (const double shift : shifts) expectInertia(0.5 * shift, countBelow(lambda, shift));
  }
}

// The ring with couplings a_j,j+1 = -e^(i theta) (indices mod n) is Hermitian
// with eigenvalues 2 - 2 cos(2 pi k / n + theta). Its closing coupling is
// given below the diagonal, as a_0,n-1 = conj(-e^(i theta)); mirrored without
// conjugation it would turn the flux round the ring and the spectrum with it.
TEST_F(PencilFactorization, InertiaOfAHermitianPencil) {
  const int n = 6;
  const double theta = 0.5;
  TripletMatrix k(n, SPOOLES_COMPLEX, SPOOLES_HERMITIAN);
  for (int j = 0; j < n; ++j) {
    k.add(j, j, 2.0, 0.0);
    if (j + 1 < n) k.add(j, j + 1, -cos(theta), -sin(theta));
  }
  k.add(0, n - 1, -cos(theta), sin(theta));
  std::vector<double> lambda;
  for (int j = 0; j < n; ++j) lambda.push_back(2.0 - 2.0 * cos(2.0 * M_PI * j / n + theta));
  TripletMatrix m(n, SPOOLES_COMPLEX, SPOOLES_HERMITIAN);
  for (int i = 0; i < n; ++i) m.add(i, i, 1.0, 0.0);
  setUp(k, &m, SPOOLES_HERMITIAN);
  EXPECT_EQ(handle_.context.type, SPOOLES_COMPLEX);
  for (const double shift : {0.18, 1.13, 1.7, 2.87, 3.8}) {
    expectInertia(shift, countBelow(lambda, shift));
  }
}

// The library would read one matrix's values as entries of the other's
// type; the factorization refuses before it starts, either way round.
TEST_F(PencilFactorization, KAndMOfDifferentEntryTypesFail) {
  const TripletMatrix real = laplacian1D(5);
  TripletMatrix complex(5, SPOOLES_COMPLEX, SPOOLES_SYMMETRIC);
  for (int i = 0; i < 5; ++i) complex.add(i, i, 1.0, 0.5);
  const struct {
    const char *name;
    const TripletMatrix *K;
    const TripletMatrix *M;
  } cases[] = {{"complex K, real M", &complex, &real}, {"real K, complex M", &real, &complex}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    setUp(*c.K, c.M, SPOOLES_SYMMETRIC);
    std::string out;
    EXPECT_EQ(factor(0.5, 0.0, 0.0, &out), -1);
    EXPECT_EQ(out, "ERROR : Factorization failed [-1] : K and M differ in entry type.\n");
    EXPECT_FALSE(fileExists("factor.err"));
    SolverHandle_free(&handle_);
    handle_ = SolverHandle{};
  }
}

// A real pencil given the Hermitian flag is set up as symmetric and factors.
TEST_F(PencilFactorization, RealPencilWithTheHermitianFlagIsSymmetric) {
  const TripletMatrix K = diagonal({1.0, 2.0, 3.0, 4.0});
  const TripletMatrix M = identity(4);
  setUp(K, &M, SPOOLES_HERMITIAN);
  EXPECT_EQ(handle_.context.symmetryflag, SPOOLES_SYMMETRIC);
  expectInertia(2.5, 2);
}

TEST_F(PencilFactorization, PivotingAndPatchRecordFollowTheirArguments) {
  struct Case {
    double pivotTolerance;
    double patchValue;
    int pivotingflag;
    bool record;
  };
  const std::vector<Case> cases = {
      {0.0, 0.0, SPOOLES_NO_PIVOTING, false}, {kNaN, -1.0, SPOOLES_NO_PIVOTING, false},
      {0.5, kNaN, SPOOLES_PIVOTING, false},   {1.0, 1e-3, SPOOLES_PIVOTING, true},
      {0.1, 0.0, SPOOLES_PIVOTING, false},    {0.0, 2.5, SPOOLES_NO_PIVOTING, true},
  };
  // Diagonally dominant: every pivot meets even the tightest bound (1).
  TripletMatrix k = laplacian1D(20);
  for (Triplet &t : k.entries) {
    if (t.row == t.col) t.re = 4.0;
  }
  setUp(k, nullptr, SPOOLES_SYMMETRIC);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pivotTolerance << " " << c.patchValue);
    std::string out;
    ASSERT_EQ(factor(0.25, c.pivotTolerance, c.patchValue, &out), 0);
    const SolverContext &ctx = handle_.context;
    EXPECT_EQ(ctx.pencil->sigma[0], -0.25);
    EXPECT_EQ(ctx.pencil->sigma[1], 0.0);
    EXPECT_EQ(ctx.frontmtx->pivotingflag, c.pivotingflag);
    ASSERT_EQ(ctx.patchinfo != nullptr, c.record);
    EXPECT_EQ(ctx.frontmtx->patchinfo, ctx.patchinfo);
    if (c.record) {
      EXPECT_EQ(ctx.patchinfo->strategy, 2);
      EXPECT_EQ(ctx.patchinfo->toosmall, c.patchValue);
      EXPECT_EQ(ctx.patchinfo->fudge, c.patchValue);
      // The rows patched are kept (for the eigen check): none here, every
      // pivot is far above the patch value.
      ASSERT_NE(ctx.patchinfo->fudgeIV, nullptr);
      ASSERT_NE(ctx.patchinfo->fudgeDV, nullptr);
      EXPECT_EQ(IV_size(ctx.patchinfo->fudgeIV), 0);
      EXPECT_EQ(DV_size(ctx.patchinfo->fudgeDV), 0);
    }
  }
}

TEST_F(PencilFactorization, FailureLeavesItsFrontInFactorErrAndPatchingRecovers) {
  // K - 4 M is singular in equation 2 alone.
  const TripletMatrix k = diagonal({1.0, 3.0, 8.0, 9.0, 2.0});
  const TripletMatrix m = diagonal({1.0, 1.0, 2.0, 1.0, 1.0});
  setUp(k, &m, SPOOLES_SYMMETRIC);
  const SolverContext &ctx = handle_.context;
  const int front = IV_entries(ctx.frontETree->vtxToFrontIV)[IV_entries(ctx.oldToNewIV)[2]];

  std::string out;
  EXPECT_EQ(factor(4.0, 0.0, 0.0, &out), -1);
  EXPECT_EQ(out, "ERROR : Factorization failed [-1].\n");
  EXPECT_EQ(readFileBytes("factor.err"), std::to_string(front) + "\n");

  EXPECT_EQ(factor(4.0, 0.0, 1e-8, &out), 0);
  EXPECT_TRUE(matchesCpuLine(out, kPencilTimeRest)) << out;
  EXPECT_FALSE(fileExists("factor.err"));
  // The handle tells which row was patched, in its own equation order.
  const int *rows = nullptr;
  ASSERT_EQ(SolverHandle_patchedRows(&handle_, &rows), 1);
  EXPECT_EQ(rows[0], IV_entries(ctx.oldToNewIV)[2]);
  // A regular shift patches nothing.
  EXPECT_EQ(factor(4.5, 0.0, 1e-8, &out), 0);
  EXPECT_EQ(SolverHandle_patchedRows(&handle_, &rows), 0);
  EXPECT_EQ(rows, nullptr);
}

TEST_F(PencilFactorization, SingularWithPivotingFailsAtTheRootFront) {
  setUp(chainWithSingularBlock(), nullptr, SPOOLES_SYMMETRIC);
  std::string out;
  EXPECT_EQ(factor(0.0, 0.1, 0.0, &out), -1);
  EXPECT_EQ(out, "ERROR : Factorization failed [-1].\n");
  EXPECT_EQ(readFileBytes("factor.err"), std::to_string(rootFrontAbove(handle_.context, 11)) + "\n");
  // The same context factors again at a regular shift: eigenvalues of the
  // block are 0 and 2, those of the chain 2 - 2 cos(k pi / 11).
  expectInertia(-0.5, 0, 0.1);
  expectInertia(0.05, 1, 0.1);
  expectInertia(0.1, 2, 0.1);
}

TEST_F(PencilFactorization, SolvesKMinusShiftMThroughTheHandle) {
  const int n = 25;
  const TripletMatrix k = laplacian1D(n);
  const TripletMatrix m = diagonal(sampleValues(n, 3));
  TripletMatrix m2 = m;
  for (Triplet &t : m2.entries) t.re = 1.5 + t.re;  // positive diagonal
  setUp(k, &m2, SPOOLES_SYMMETRIC);
  std::string out;
  ASSERT_EQ(factor(0.7, 0.0, 0.0, &out), 0);
  // Reference: K - 0.7 M assembled by hand.
  TripletMatrix shifted = k;
  for (const Triplet &t : m2.entries) shifted.add(t.row, t.col, -0.7 * t.re);
  const std::vector<double> b = sampleValues(n, 11);
  DenseMtx *X = makeDenseMtx(SPOOLES_REAL, n, 1, b);
  SolverHandle_permuteRows(&handle_, X, 0);
  EXPECT_EQ(SolverHandle_solve(&handle_, X, X), 0);
  SolverHandle_permuteRows(&handle_, X, 1);
  EXPECT_LT(relativeResidual(shifted, denseEntries(X), b, 1), 1e-13);
  DenseMtx_free(X);
}

// The eigen driver's counts print nothing and leave an earlier factor.err
// as it was. tridiag(-1, 3, -1) of 60 less 2 I meets an exact
// zero pivot without pivoting although it is regular (its eigenvalues are
// 1 - 2 cos(k pi / 61)): the count still comes, with pivoting. At an
// eigenvalue itself the pencil is singular: -1.
TEST_F(PencilFactorization, CountBelowMatchesTheEigenvaluesBelowEveryShift) {
  const int n = 60;
  TripletMatrix k = laplacian1D(n);
  for (Triplet &t : k.entries) {
    if (t.row == t.col) t.re += 1.0;
  }
  std::vector<double> lambda;
  for (int j = 1; j <= n; ++j) lambda.push_back(3.0 - 2.0 * cos(j * M_PI / (n + 1)));
  setUp(k, nullptr, SPOOLES_SYMMETRIC);
  writeFileBytes("factor.err", "7\n");
  for (const double shift : {2.0, 0.5, 1.5, 2.0000001, 3.0, 4.99, 6.0}) {
    SCOPED_TRACE(shift);
    fflush(stdout);
    testing::internal::CaptureStdout();
    const int below = SolverHandle_countBelow(&handle_, shift);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(below, countBelow(lambda, shift));
  }
  EXPECT_EQ(readFileBytes("factor.err"), "7\n");

  const TripletMatrix d = diagonal({1.0, 3.0, 8.0});
  SolverHandle_free(&handle_);
  handle_ = SolverHandle{};
  setUp(d, nullptr, SPOOLES_SYMMETRIC);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SolverHandle_countBelow(&handle_, 3.0), -1);
  EXPECT_EQ(SolverHandle_countBelow(&handle_, 3.5), 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(readFileBytes("factor.err"), "7\n");
}

TEST(PencilFactorizationOfAFreeUnknown, IsAZeroPivotWhereverItIsNumbered) {
  const int n = 10;
  const std::vector<double> b = sampleValues(n, 7);
  for (const int free : {0, 4, n - 1}) {
    SCOPED_TRACE(free);
    TempWorkingDir cwd;
    const TripletMatrix k = laplacian1DAround(n, free);
    const TripletMatrix m = identity(n);
    InpMtx *K = makeInpMtx(k);
    InpMtx *M = makeInpMtx(m);
    SolverHandle handle{};
    SolverHandle_setupPencil(&handle, 1, n, SPOOLES_SYMMETRIC, K, M);
    fflush(stdout);
    testing::internal::CaptureStdout();
    const int unpatched = SolverHandle_factorPencil(&handle, 0.0, 0.0, 0.0);
    const bool failureRecorded = fileExists("factor.err");
    const int patchedResult = SolverHandle_factorPencil(&handle, 0.0, 0.0, 1e-6);
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(unpatched, -1);
    EXPECT_TRUE(failureRecorded);
    ASSERT_EQ(patchedResult, 0) << out;
    EXPECT_EQ(out.substr(0, 35), "ERROR : Factorization failed [-1].\n");
    EXPECT_EQ(SolverHandle_inertia(&handle), 0);
    TripletMatrix patched = k;
    patched.add(free, free, 1e-6);
    EXPECT_LT(relativeResidual(patched, solveOnContext(&handle.context, b, 1), b, 1), 1e-12);
    SolverHandle_free(&handle);
    InpMtx_free(M);
    InpMtx_free(K);
  }
}

// ---------------------------------------------------------------- eigen shifts

// How a test factors at a shift: the plain pencil factorization, or the
// eigen runs' entry with its lines or silent.
enum class Factoring { plain, reported, silent };

// Factors at shift as asked; result and standard output.
int factorAtShift(SolverHandle *handle, double shift, double pivotTolerance, double patchValue,
                  std::string *out, Factoring how = Factoring::reported) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  const FactorReport report = how == Factoring::silent ? FactorReport_silent : FactorReport_lines;
  const int rc = how == Factoring::plain
                     ? SolverHandle_factorPencil(handle, shift, pivotTolerance, patchValue)
                     : SolverHandle_factorAtShift(handle, shift, pivotTolerance, patchValue, report);
  fflush(stdout);
  *out = testing::internal::GetCapturedStdout();
  return rc;
}

// A handle set up over K and M (M null: the simple problem), freed with
// its matrices.
struct PencilOnHandle {
  InpMtx *K;
  InpMtx *M;
  SolverHandle handle{};
  PencilOnHandle(const TripletMatrix &k, const TripletMatrix *m)
      : K(makeInpMtx(k)), M(m != nullptr ? makeInpMtx(*m) : nullptr) {
    SolverHandle_setupPencil(&handle, 1, k.n, SPOOLES_SYMMETRIC, K, M);
  }
  ~PencilOnHandle() {
    SolverHandle_free(&handle);
    if (M != nullptr) InpMtx_free(M);
    InpMtx_free(K);
  }
  PencilOnHandle(const PencilOnHandle &) = delete;
  PencilOnHandle &operator=(const PencilOnHandle &) = delete;
};

// K - shift M (M null: the identity), assembled here.
TripletMatrix shiftedPencil(const TripletMatrix &k, const TripletMatrix *m, double shift) {
  TripletMatrix a = k;
  if (m == nullptr) {
    for (int i = 0; i < k.n; ++i) a.add(i, i, -shift);
  } else {
    for (const Triplet &t : m->entries) a.add(t.row, t.col, -shift * t.re);
  }
  return a;
}

struct ZeroPivotCase {
  const char *name;
  int nx, ny;        // K: the nx x ny grid's couplings -1 with d on the diagonal
  double d;
  double mass;       // M = mass I; 0: no M (K - shift I)
  double shift;
  bool plainStops;   // at an exact zero pivot; otherwise it goes through one
};

// Points where the plain factorization meets a zero pivot although
// K - shift M is regular: a singular leading block (the chain
// tridiag(-1, 1, -1) starts with [[1, -1], [-1, 1]]), a zero diagonal
// throughout, where no pivot of order 1 exists and pivoting must take
// pivots of order 2, and a grid where the zero is left as a rounding error
// and the plain factorization goes through with solves that are no solves.
TEST(EigenShiftFactorization, ZeroPivotOfARegularPencilIsTakenByPivoting) {
  const ZeroPivotCase cases[] = {
      {"singular leading block, M = I", 60, 1, 3.0, 1.0, 2.0, true},
      {"singular leading block, no M", 60, 1, 3.0, 0.0, 2.0, true},
      {"singular leading block, M = 2 I", 60, 1, 3.0, 2.0, 1.0, true},
      {"zero diagonal, M = I", 60, 1, 2.0, 1.0, 2.0, true},
      {"zero diagonal, no M", 60, 1, 2.0, 0.0, 2.0, true},
      {"zero left as rounding, M = I", 8, 9, 4.0, 1.0, 6.0, false},
      {"zero left as rounding, no M", 8, 9, 4.0, 0.0, 6.0, false},
  };
  for (const ZeroPivotCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempWorkingDir cwd;
    const TripletMatrix k = gridLaplacian(c.nx, c.ny, 4.0 - c.d);
    const int n = k.n;
    const std::vector<double> b = sampleValues(n, 5);
    const TripletMatrix m = diagonal(std::vector<double>(n, c.mass));
    const TripletMatrix *M = c.mass != 0.0 ? &m : nullptr;
    const TripletMatrix shifted = shiftedPencil(k, M, c.shift);
    PencilOnHandle pencil(k, M);
    SolverHandle *handle = &pencil.handle;
    // Eigenvalues (d - 2 cos(i pi / (nx + 1)) - 2 cos(j pi / (ny + 1))) /
    // mass (for ny = 1 the last cosine is 0); none is the shift.
    int below = 0;
    for (int i = 1; i <= c.nx; ++i) {
      for (int j = 1; j <= c.ny; ++j) {
        const double lambda = (c.d - 2.0 * cos(i * M_PI / (c.nx + 1)) -
                               2.0 * cos(j * M_PI / (c.ny + 1))) /
                              (M != nullptr ? c.mass : 1.0);
        ASSERT_GT(fabs(lambda - c.shift), 1e-3);
        below += lambda < c.shift ? 1 : 0;
      }
    }

    std::string out;
    // The plain factorization of the point stops, or its solve is far off:
    // the case is one to take.
    const int plain = factorAtShift(handle, c.shift, 0.0, 0.0, &out, Factoring::plain);
    if (c.plainStops) {
      ASSERT_EQ(plain, -1);
      ASSERT_TRUE(fileExists("factor.err"));
    } else {
      ASSERT_EQ(plain, 0);
      ASSERT_GT(relativeResidual(shifted, solveOnContext(&handle->context, b, 1), b, 1), 1e-3);
      FactorErr_write(3);  // an error file of an earlier run
    }
    // Silent: the same count, nothing printed, the error file left alone.
    ASSERT_EQ(factorAtShift(handle, c.shift, 0.0, 0.0, &out, Factoring::silent), 0);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(fileExists("factor.err"));
    EXPECT_EQ(SolverHandle_inertia(handle), below);
    EXPECT_LT(relativeResidual(shifted, solveOnContext(&handle->context, b, 1), b, 1), 1e-12);
    ASSERT_EQ(factorAtShift(handle, c.shift, 0.0, 0.0, &out), 0);
    EXPECT_TRUE(matchesCpuLine(out, kPencilTimeRest)) << out;
    EXPECT_FALSE(fileExists("factor.err"));
    EXPECT_EQ(SolverHandle_inertia(handle), below);
    EXPECT_LT(relativeResidual(shifted, solveOnContext(&handle->context, b, 1), b, 1), 1e-12);
  }
}

// Where K - shift M is singular the entry fails as the plain factorization
// does: its one line, and the front of the zero pivot in factor.err; the
// silent one with neither.
TEST(EigenShiftFactorization, SingularPointFailsWithThePlainFactorizationsFront) {
  const struct {
    const char *name;
    TripletMatrix k, m;
    int singular;  // the equation whose pivot is zero
    double shift;
  } cases[] = {
      {"K - 4 M zero in equation 2", diagonal({1.0, 3.0, 8.0, 9.0, 2.0}),
       diagonal({1.0, 1.0, 2.0, 1.0, 1.0}), 2, 4.0},
      {"free unknown at shift 0", laplacian1DAround(10, 4), identity(10), 4, 0.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempWorkingDir cwd;
    PencilOnHandle pencil(c.k, &c.m);
    const SolverContext &ctx = pencil.handle.context;
    const int front =
        IV_entries(ctx.frontETree->vtxToFrontIV)[IV_entries(ctx.oldToNewIV)[c.singular]];
    std::string out;
    EXPECT_EQ(factorAtShift(&pencil.handle, c.shift, 0.0, 0.0, &out, Factoring::silent), -1);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fileExists("factor.err"));
    EXPECT_EQ(factorAtShift(&pencil.handle, c.shift, 0.0, 0.0, &out), -1);
    EXPECT_EQ(out, "ERROR : Factorization failed [-1].\n");
    EXPECT_EQ(readFileBytes("factor.err"), std::to_string(front) + "\n");
  }
}

// With a pivot tolerance or a patch value the entry factors as the pencil
// factorization does: pivoting asked for fails the singular matrix of a
// free unknown, and a patch value patches its zero pivot.
TEST(EigenShiftFactorization, PivotingOrAPatchValueFactorsAsThePencilFactorization) {
  const int n = 10;
  const int free = 4;
  TempWorkingDir cwd;
  const TripletMatrix k = laplacian1DAround(n, free);
  const TripletMatrix m = identity(n);
  PencilOnHandle pencil(k, &m);
  SolverHandle *handle = &pencil.handle;
  std::string out;
  EXPECT_EQ(factorAtShift(handle, 0.0, 0.5, 0.0, &out), -1);
  EXPECT_EQ(out, "ERROR : Factorization failed [-1].\n");
  EXPECT_TRUE(fileExists("factor.err"));
  ASSERT_EQ(factorAtShift(handle, 0.0, 0.0, 1e-6, &out), 0);
  EXPECT_TRUE(matchesCpuLine(out, kPencilTimeRest)) << out;
  EXPECT_FALSE(fileExists("factor.err"));
  TripletMatrix patched = k;
  patched.add(free, free, 1e-6);
  const std::vector<double> b = sampleValues(n, 3);
  EXPECT_LT(relativeResidual(patched, solveOnContext(&handle->context, b, 1), b, 1), 1e-12);
}

// ---------------------------------------------------------------- factor.err

TEST(FactorErr, WriteThenRemove) {
  TempWorkingDir cwd;
  EXPECT_NE(FactorErr_remove(), 0);
  FactorErr_write(12);
  EXPECT_EQ(readFileBytes("factor.err"), "12\n");
  FactorErr_write(-7);
  EXPECT_EQ(readFileBytes("factor.err"), "-7\n");
  EXPECT_EQ(FactorErr_remove(), 0);
  EXPECT_FALSE(fileExists("factor.err"));
}

TEST(FactorErr, WriteIntoAnUnwritablePlaceDoesNothing) {
  TempWorkingDir cwd;
  ASSERT_EQ(mkdir("factor.err", 0700), 0);  // a directory cannot be opened as a file
  FactorErr_write(3);
  EXPECT_TRUE(fileExists("factor.err"));
}

// ---------------------------------------------------------------- library stops

TEST(LibraryFatalStopDeathTest, PivotBoundBelowOneEndsTheProcess) {
  // A pivot tolerance of 2 gives the bound 0.5, which the library refuses.
  const TripletMatrix a = gridLaplacian(4, 4, 0.0);
  EXPECT_EXIT(
      {
        factorAndSolve(a, rhsFor(a, 1), 1, 2.0, 0.0);
        exit(0);
      },
      testing::ExitedWithCode(255), "");
}

}  // namespace
