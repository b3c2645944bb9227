#include "engine/lanczos_driver.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/convergence_tally.h"
#include "support/eigen_reference.h"
#include "support/lanczos_report.h"
#include "support/sparse_reference.h"
#include "support/temp_working_dir.h"

namespace {

const double cyclesPerRadian = 0.15915494309239148;

double chainEigenvalue(int k, int n, double spring, double mass) {
  return spring * Eigen_chainEigenvalue(k, n) / mass;
}

struct DriverRun {
  int result = -99;
  int count = -99;
  std::string out;
  bool handedBack = false;
  int valueRows = 0;
  int vectorColumns = 0;
  std::vector<double> values;   // count entries
  std::vector<double> vectors;  // n x count, column major, input order
};

DenseMtx *const untouched = reinterpret_cast<DenseMtx *>(0x1);

// Sets a handle up over K and M (null: the simple problem), factors it at
// lower and runs the driver on it, with its standard output captured.
DriverRun runDriver(const TripletMatrix &K, const TripletMatrix *M, int problemType, int nev,
                    int request, double lower, double upper, double tol = 1e-10,
                    int handleKind = 1, int inRange = 0) {
  TempWorkingDir cwd;
  InpMtx *k = makeInpMtx(K);
  InpMtx *m = M != nullptr ? makeInpMtx(*M) : nullptr;
  SolverHandle handle = {};
  SolverHandle_setupPencil(&handle, 1, K.n, SPOOLES_SYMMETRIC, k, m);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SolverHandle_factorPencil(&handle, lower, 0.0, 0.0), 0);
  testing::internal::GetCapturedStdout();
  handle.kind = handleKind;

  DriverRun run;
  DenseMtx *values = untouched;
  DenseMtx *vectors = untouched;
  testing::internal::CaptureStdout();
  run.result = Lanczos_solve(k, m, &handle, problemType, K.n, nev, request, lower, upper, &values,
                             &vectors, &run.count, tol, inRange);
  run.out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(values == untouched, vectors == untouched);
  if (values != untouched) {
    run.handedBack = true;
    run.valueRows = values->nrow;
    run.vectorColumns = vectors->ncol;
    const double *d = DenseMtx_entries(values);
    const double *x = DenseMtx_entries(vectors);
    run.values.assign(d, d + run.count);
    run.vectors.assign(x, x + static_cast<size_t>(K.n) * run.count);
    DenseMtx_free(values);
    DenseMtx_free(vectors);
  }
  handle.kind = 1;
  SolverHandle_free(&handle);
  InpMtx_free(k);
  if (m != nullptr) {
    InpMtx_free(m);
  }
  return run;
}

std::string e3(double v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%16.6E", v);
  // two exponent digits as the C library prints them, widened to three
  std::string s(buf);
  const size_t e = s.find('E');
  if (e != std::string::npos && s.size() - e == 4) {
    s.insert(e + 2, "0");
    s.erase(0, 1);
  }
  return s;
}

std::string tableRow(int mode, double lambda, double residue) {
  char head[16];
  snprintf(head, sizeof head, "%8d ", mode);
  return head + e3(lambda) + " " + e3(sqrt(lambda) * cyclesPerRadian) + " " + e3(residue);
}

// Checks the report of a run that found count values: iteration lines, the
// table (eigenvalue and frequency columns from the values handed back), the
// clean-up lines.
void expectReport(const DriverRun &run, int converged) {
  const std::vector<std::string> l = Report_lines(Report_maskFigures(run.out));
  ASSERT_EQ(l.size(), 9u + run.count) << run.out;
  EXPECT_EQ(l[0], "CPU T : Lanczos iterations completed");
  EXPECT_EQ(l[1], "number of VECTORS converged = " + std::to_string(converged));
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3], "MODE           EIGENVALUE      CYCLES [Hz]          RESIDUE");
  EXPECT_EQ(l[4], "");
  for (int i = 0; i < run.count; ++i) {
    TableRow row;
    ASSERT_TRUE(Report_parseTableRow(l[5 + i], &row)) << l[5 + i];
    EXPECT_EQ(row.mode, i + 1);
    EXPECT_EQ(row.text.substr(0, 42), tableRow(i + 1, run.values[i], 0.0).substr(0, 42));
    EXPECT_GE(row.residue, 0.0);
  }
  const size_t tail = 5 + run.count;
  EXPECT_EQ(l[tail], "");
  EXPECT_EQ(l[tail + 1], " Mem Usage = M K (VM Size = M K)");
  EXPECT_EQ(l[tail + 2], "CPU T : free solver workspace");
  EXPECT_EQ(l[tail + 3], " Mem Peak  = M K (VM Peak = M K)");
}

TEST(LanczosDriver, VibrationOfAChainGivesTheAnalyticEigenpairsInInputOrder) {
  const int n = 40;
  const double spring = 3.0, mass = 2.0;
  const TripletMatrix K = Eigen_shuffled(Eigen_scaled(laplacian1D(n), spring));
  const TripletMatrix M = Eigen_scaled(identity(n), mass);
  const int testsBefore = Lanczos_convergenceTests;
  const DriverRun run = runDriver(K, &M, 1, 4, -1, 0.0, 1e30);
  EXPECT_GT(Lanczos_convergenceTests, testsBefore) << "the progress hook was not reached";
  ASSERT_EQ(run.result, 0);
  ASSERT_EQ(run.count, 4);
  EXPECT_EQ(run.valueRows, 4);
  EXPECT_EQ(run.vectorColumns, 9);  // NCV = 2 NEV + 1
  expectReport(run, 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(run.values[k], chainEigenvalue(k + 1, n, spring, mass), 1e-10) << k;
    EXPECT_LT(Eigen_relativeResidual(K, &M, run.values[k], &run.vectors[k * n]), 1e-8) << k;
  }
  EXPECT_LT(Eigen_orthonormalityError(&M, n, 4, run.vectors), 1e-10);
}

TEST(LanczosDriver, PositiveLowerBoundFindsTheValuesJustAboveIt) {
  const int n = 40;
  const TripletMatrix K = Eigen_shuffled(laplacian1D(n));
  const TripletMatrix M = identity(n);
  const double lower = 0.5 * (chainEigenvalue(10, n, 1, 1) + chainEigenvalue(11, n, 1, 1));
  const DriverRun run = runDriver(K, &M, 1, 3, -1, lower, 1e30);
  ASSERT_EQ(run.count, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(run.values[k], chainEigenvalue(11 + k, n, 1, 1), 1e-10) << k;
    EXPECT_LT(Eigen_relativeResidual(K, &M, run.values[k], &run.vectors[k * n]), 1e-8) << k;
  }
}

TEST(LanczosDriver, UpperBoundCutsTheTable) {
  const int n = 30;
  const TripletMatrix K = laplacian1D(n);
  const TripletMatrix M = identity(n);
  const double l1 = chainEigenvalue(1, n, 1, 1), l2 = chainEigenvalue(2, n, 1, 1),
               l3 = chainEigenvalue(3, n, 1, 1);
  // Only the values not above upper stay.
  DriverRun run = runDriver(K, &M, 1, 4, -1, 0.0, 0.5 * (l2 + l3));
  EXPECT_EQ(run.count, 2);
  expectReport(run, 4);
  // None at or below upper: the warning, nothing handed back, result 0.
  run = runDriver(K, &M, 1, 4, -1, 0.0, 0.5 * l1);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.count, 0);
  EXPECT_FALSE(run.handedBack);
  EXPECT_NE(run.out.find("number of VECTORS converged = 4\n"
                         "WARNING : No eigenvalues found in specified range!\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("MODE"), std::string::npos);
  // lower >= upper: the upper bound is not applied.
  run = runDriver(K, &M, 1, 4, -1, 0.5 * l1, 0.25 * l1);
  EXPECT_EQ(run.count, 4);
}

TEST(LanczosDriver, ConsistentMassMatchesADenseGeneralizedSolve) {
  const int n = 36;
  const double h = 1.0 / (n + 1);
  const TripletMatrix K = Eigen_shuffled(Eigen_scaled(laplacian1D(n), 1.0 / h));
  const TripletMatrix M = Eigen_shuffled(Eigen_consistentMass(n, h));
  const DenseEigenpairs ref = DenseEigen_solveGeneralized(K, &M);
  ASSERT_EQ(ref.info, 0);
  const DriverRun run = runDriver(K, &M, 1, 5, -1, 0.0, 1e30);
  ASSERT_EQ(run.count, 5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(run.values[k], ref.values[k], 1e-9 * ref.values[k]) << k;
    EXPECT_LT(Eigen_relativeResidual(K, &M, run.values[k], &run.vectors[k * n]), 1e-8) << k;
  }
  EXPECT_LT(Eigen_orthonormalityError(&M, n, 5, run.vectors), 1e-10);
}

// A stiffness K (positive definite) and an indefinite second matrix G:
// K x = lambda G x has eigenvalues of both signs.
struct BucklingPencil {
  TripletMatrix K, G;
  std::vector<double> lambdas;  // all eigenvalues, by the dense solve G x = mu K x
};

BucklingPencil bucklingPencil(int n) {
  BucklingPencil b;
  b.K = laplacian1D(n);
  for (Triplet &t : b.K.entries) {
    if (t.row == t.col) {
      t.re += 0.1;
    }
  }
  b.G = Eigen_indefiniteTridiagonal(n, 5);
  const DenseEigenpairs mu = DenseEigen_solveGeneralized(b.G, &b.K);
  EXPECT_EQ(mu.info, 0);
  for (double m : mu.values) {
    b.lambdas.push_back(1.0 / m);
  }
  std::sort(b.lambdas.begin(), b.lambdas.end());
  return b;
}

TEST(LanczosDriver, BucklingWithAnIndefiniteSecondMatrixMatchesADenseSolve) {
  const int n = 30;
  const BucklingPencil b = bucklingPencil(n);
  ASSERT_LT(b.lambdas.front(), 0.0);
  ASSERT_GT(b.lambdas.back(), 0.0);

  // Shift 0, LM: the four eigenvalues of least magnitude, ascending.
  std::vector<double> nearest = b.lambdas;
  std::sort(nearest.begin(), nearest.end(),
            [](double x, double y) { return fabs(x) < fabs(y); });
  nearest.resize(4);
  std::sort(nearest.begin(), nearest.end());
  DriverRun run = runDriver(b.K, &b.G, 2, 4, -1, 0.0, 1e30);
  ASSERT_EQ(run.count, 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(run.values[k], nearest[k], 1e-9 * fabs(nearest[k])) << k;
    EXPECT_LT(Eigen_relativeResidual(b.K, &b.G, run.values[k], &run.vectors[k * n]), 1e-8) << k;
  }
  EXPECT_LT(Eigen_orthonormalityError(&b.K, n, 4, run.vectors), 1e-10);  // normalised in K

  // A positive shift, LA: the three eigenvalues just above it.
  const std::vector<double>::const_iterator firstPositive =
      std::upper_bound(b.lambdas.begin(), b.lambdas.end(), 0.0);
  const double lower = 0.5 * (firstPositive[1] + firstPositive[2]);
  run = runDriver(b.K, &b.G, 2, 3, -1, lower, 1e30);
  ASSERT_EQ(run.count, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(run.values[k], firstPositive[2 + k], 1e-9 * firstPositive[2 + k]) << k;
    EXPECT_LT(Eigen_relativeResidual(b.K, &b.G, run.values[k], &run.vectors[k * n]), 1e-8) << k;
  }
}

TEST(LanczosDriver, SimpleProblemMatchesADenseSolveWithUnitVectors) {
  const int n = 25;
  TripletMatrix K = laplacian1D(n);
  const std::vector<double> v = sampleValues(n, 11);
  for (int i = 0; i < n; ++i) {
    K.add(i, i, 1.5 + v[i]);  // diagonally dominant: positive definite
    if (i + 3 < n) {
      K.add(i, i + 3, 0.2 * v[(i + 1) % n]);
    }
  }
  const DenseEigenpairs ref = DenseEigen_solveGeneralized(K, nullptr);
  ASSERT_EQ(ref.info, 0);
  const DriverRun run = runDriver(K, nullptr, 3, 4, -1, 0.0, 1e30);
  ASSERT_EQ(run.count, 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(run.values[k], ref.values[k], 1e-9 * fabs(ref.values[k])) << k;
    EXPECT_LT(Eigen_relativeResidual(K, nullptr, run.values[k], &run.vectors[k * n]), 1e-8) << k;
  }
  EXPECT_LT(Eigen_orthonormalityError(nullptr, n, 4, run.vectors), 1e-10);
}

TEST(LanczosDriver, AsManyWantedAsEquationsGivesAllOfThemWithTheExtraValue) {
  const int n = 6;
  const TripletMatrix K = Eigen_shuffled(laplacian1D(n));
  const TripletMatrix M = Eigen_scaled(identity(n), 0.5);
  const DriverRun run = runDriver(K, &M, 1, 9, -1, 0.0, 1e30);
  ASSERT_EQ(run.count, n);
  EXPECT_EQ(run.valueRows, n);
  EXPECT_EQ(run.vectorColumns, n);
  expectReport(run, n - 1);
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(run.values[k], chainEigenvalue(k + 1, n, 1.0, 0.5), 1e-10) << k;
    EXPECT_LT(Eigen_relativeResidual(K, &M, run.values[k], &run.vectors[k * n]), 1e-8) << k;
  }
  EXPECT_LT(Eigen_orthonormalityError(&M, n, n, run.vectors), 1e-10);
}

TEST(LanczosDriver, SubspaceSizeFollowsTheRequestWithinTheEquations) {
  const TripletMatrix K = laplacian1D(20);
  const TripletMatrix M = identity(20);
  const struct {
    int nev, request, ncv;
  } cases[] = {{4, -1, 9}, {4, 0, 9}, {4, 3, 5}, {4, 12, 12}, {4, 25, 20}, {12, -1, 20}};
  for (const auto &c : cases) {
    const DriverRun run = runDriver(K, &M, 1, c.nev, c.request, 0.0, 1e30);
    EXPECT_EQ(run.count, c.nev) << c.request;
    EXPECT_EQ(run.vectorColumns, c.ncv) << c.nev << " " << c.request;
  }
}

TEST(LanczosDriver, OneEquationIsSolvedWithoutTheLibrary) {
  const struct {
    int problemType;
    double k, m;
    double lambda, entry;
  } cases[] = {
      {1, 4.0, 1.0, 4.0, 1.0},
      {1, 4.0, 0.25, 16.0, 2.0},
      {3, 5.0, 0.0, 5.0, 1.0},    // simple problem: M is the identity
      {2, 4.0, 2.0, 2.0, 0.5},    // buckling: normalised in K
      {2, -2.0, 1.0, -2.0, 1.0},  // buckling with a K that is not positive: entry 1
  };
  for (const auto &c : cases) {
    const TripletMatrix K = Eigen_scaled(identity(1), c.k);
    const TripletMatrix M = Eigen_scaled(identity(1), c.m);
    const DriverRun run =
        runDriver(K, c.problemType == 3 ? nullptr : &M, c.problemType, 3, -1, 0.0, 1e30);
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.count, 1);
    EXPECT_EQ(run.valueRows, 1);
    EXPECT_EQ(run.vectorColumns, 1);
    EXPECT_EQ(run.values[0], c.lambda);
    EXPECT_EQ(run.vectors[0], c.entry);
    EXPECT_EQ(run.out, "\nMODE           EIGENVALUE      CYCLES [Hz]          RESIDUE\n\n" +
                           tableRow(1, c.lambda, 0.0) + "\n\n");
  }
  EXPECT_EQ(tableRow(1, 4.0, 0.0),
            "       1    4.000000E+000    3.183099E-001    0.000000E+000");
}

// One equation follows the rules of every run: its value is listed only
// where it is finite and where the run looks; otherwise the run says it
// found none and hands nothing back.
TEST(LanczosDriver, OneEquationIsListedOnlyWhereFiniteAndWhereTheRunLooks) {
  const struct {
    const char *what;
    int problemType;
    double k, m, lower, upper;
    bool listed;
  } cases[] = {
      {"no mass: an infinite eigenvalue", 1, 4.0, 0.0, 0.0, 1e30, false},
      {"no geometric stiffness: an infinite eigenvalue", 2, 4.0, 0.0, 0.0, 1e30, false},
      {"a mass that is no number", 1, 4.0, NAN, 0.0, 1e30, false},
      {"a stiffness that is no number", 1, NAN, 1.0, 0.0, 1e30, false},
      {"above the range", 1, 5.0, 1.0, 1.0, 2.0, false},
      {"above the upper bound alone", 1, 5.0, 1.0, 0.0, 2.0, false},
      {"below a positive lower bound", 1, 5.0, 1.0, 6.0, 1e30, false},
      {"within the range", 1, 5.0, 1.0, 1.0, 6.0, true},
      {"above a positive lower bound", 1, 5.0, 1.0, 1.0, 1e30, true},
      {"at the upper bound", 1, 5.0, 1.0, 1.0, 5.0, true},
      {"upper at or below lower bounds nothing", 1, 5.0, 1.0, 2.0, 2.0, true},
      {"simple problem below its range", 3, 5.0, 0.0, 6.0, 9.0, false},
      {"buckling below a range under 0", 2, -4.0, 1.0, -3.0, -1.0, false},
      {"buckling within a range under 0", 2, -2.0, 1.0, -3.0, -1.0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const TripletMatrix K = Eigen_scaled(identity(1), c.k);
    const TripletMatrix M = Eigen_scaled(identity(1), c.m);
    const DriverRun run = runDriver(K, c.problemType == 3 ? nullptr : &M, c.problemType, 1, -1,
                                    c.lower, c.upper);
    EXPECT_EQ(run.result, 0);
    if (c.listed) {
      ASSERT_EQ(run.count, 1);
      EXPECT_EQ(run.values[0], c.k / (c.problemType == 3 ? 1.0 : c.m));
    } else {
      EXPECT_EQ(run.count, 0);
      EXPECT_FALSE(run.handedBack);
      EXPECT_EQ(run.out, "WARNING : No eigenvalues found in specified range!\n");
    }
  }
}

TEST(LanczosDriver, NothingWantedIsRefusedByTheLibraryAndFails) {
  const TripletMatrix K = laplacian1D(12);
  const TripletMatrix M = identity(12);
  for (int nev : {0, -3}) {
    const DriverRun run = runDriver(K, &M, 1, nev, -1, 0.0, 1e30);
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.count, 0);
    EXPECT_FALSE(run.handedBack);
    EXPECT_EQ(Report_maskFigures(run.out),
              "CPU T : Lanczos iterations completed\n"
              "ERROR -2 : Unknown\n"
              "number of VECTORS converged = 0\n"
              " Mem Usage = M K (VM Size = M K)\n"
              "CPU T : free solver workspace\n"
              " Mem Peak  = M K (VM Peak = M K)\n")
        << nev;
  }
}

// A handle that cannot solve (kind 0): the iteration is abandoned at its
// first request and the run fails as after a negative INFO, with no
// iteration report, no post-processing and nothing handed back.
TEST(LanczosDriver, FailedSolveAbandonsTheIterationAndFails) {
  const TripletMatrix K = laplacian1D(12);
  const TripletMatrix M = identity(12);
  const DriverRun run = runDriver(K, &M, 1, 4, -1, 0.0, 1e30, 1e-10, 0);
  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(run.count, 0);
  EXPECT_FALSE(run.handedBack);
  EXPECT_EQ(Report_maskFigures(run.out),
            "ERROR : Solve failed [-1].\n"
            " Mem Usage = M K (VM Size = M K)\n"
            "CPU T : free solver workspace\n"
            " Mem Peak  = M K (VM Peak = M K)\n");
}

// A chain of 30 springs, K = tridiag(-1, 2.05, -1), carrying a mass shared
// by unknowns 4 and 5 (m [[1, 1], [1, 1]]), another by 11 and 12 and a point
// mass on 21: M has rank 3, the pencil three finite eigenvalues. The
// library's own vectors there are mostly null-space rounding.
struct SharedMasses {
  TripletMatrix K, M;
  std::vector<double> finite;
};

SharedMasses sharedMasses() {
  const int n = 30;
  SharedMasses p;
  p.K = TripletMatrix(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < n; ++i) {
    p.K.add(i, i, 2.05);
    if (i + 1 < n) {
      p.K.add(i, i + 1, -1.0);
    }
  }
  p.M = TripletMatrix(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (const auto &shared : {std::pair<int, double>{3, 1.0}, {10, 2.0}}) {
    const int i = shared.first;
    p.M.add(i, i, shared.second);
    p.M.add(i, i + 1, shared.second);
    p.M.add(i + 1, i + 1, shared.second);
  }
  p.M.add(20, 20, 1.5);
  p.finite = Eigen_finiteEigenvalues(p.K, p.M);
  return p;
}

// Every pair handed back is a pair of the pencil: the finite eigenvalues
// of the dense solve, vectors of small residual against K and M (not only
// in the M-norm), M-orthonormal. From the library's path (shift 0 and far
// below) and from the exhausted basis (shift 0.05), whose M-inner products
// leave the dense solve of its pairs without a positive definite matrix.
TEST(LanczosDriver, SharedMassesGiveTheFiniteEigenpairsOnly) {
  const SharedMasses p = sharedMasses();
  const int n = p.K.n;
  ASSERT_EQ(p.finite.size(), 3u);
  const struct {
    double lower;
    int nev;
    int first;  // the first finite eigenvalue expected
  } cases[] = {{0.0, 3, 0}, {0.0, 5, 0}, {-100.0, 3, 0}, {0.05, 3, 0}, {0.1, 3, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE("lower " + std::to_string(c.lower) + ", nev " + std::to_string(c.nev));
    const DriverRun run = runDriver(p.K, &p.M, 1, c.nev, -1, c.lower, 1e30);
    ASSERT_EQ(run.result, 0) << run.out;
    const int listed = 3 - c.first;
    ASSERT_EQ(run.count, listed) << run.out;
    EXPECT_EQ(run.out.find("WARNING"), std::string::npos) << run.out;
    for (int k = 0; k < listed; ++k) {
      EXPECT_NEAR(run.values[k], p.finite[c.first + k], 1e-9 * p.finite[c.first + k]) << k;
      EXPECT_LT(Eigen_pencilResidual(p.K, &p.M, run.values[k], &run.vectors[k * n]), 1e-8) << k;
    }
    EXPECT_LT(Eigen_orthonormalityError(&p.M, n, listed, run.vectors), 1e-9);
  }
}

// A count in range above what exists (here handed in directly) is looked
// for, then the line says how many were found of how many wanted.
TEST(LanczosDriver, ACountInRangeThatCannotBeMetGetsItsLine) {
  const SharedMasses p = sharedMasses();
  const DriverRun run = runDriver(p.K, &p.M, 1, 6, -1, 0.0, 1.0, 1e-10, 1, 6);
  ASSERT_EQ(run.result, 0) << run.out;
  ASSERT_EQ(run.count, 3) << run.out;
  EXPECT_NE(run.out.find("\nWARNING : Only 3 of 6 eigenvalues in specified range found!\n\nMODE"),
            std::string::npos)
      << run.out;
}

// Two equal chains side by side: every eigenvalue twice. With the range's
// count handed in, both copies of each are listed, B-orthonormal.
TEST(LanczosDriver, ACountInRangeFindsEveryCopyOfARepeatedEigenvalue) {
  const int half = 20, n = 2 * half;
  TripletMatrix K(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < half; ++i) {
      K.add(c * half + i, c * half + i, 2.0);
      if (i + 1 < half) {
        K.add(c * half + i, c * half + i + 1, -1.0);
      }
    }
  }
  const TripletMatrix M = identity(n);
  const double upper = 0.5 * (Eigen_chainEigenvalue(3, half) + Eigen_chainEigenvalue(4, half));
  const DriverRun run = runDriver(Eigen_shuffled(K), &M, 1, 6, -1, 0.0, upper, 1e-10, 1, 6);
  ASSERT_EQ(run.result, 0) << run.out;
  ASSERT_EQ(run.count, 6) << run.out;
  const TripletMatrix shuffled = Eigen_shuffled(K);
  for (int k = 0; k < 6; ++k) {
    const double want = Eigen_chainEigenvalue(k / 2 + 1, half);
    EXPECT_NEAR(run.values[k], want, 1e-9 * want) << k;
    EXPECT_LT(Eigen_pencilResidual(shuffled, &M, run.values[k], &run.vectors[k * n]), 1e-8) << k;
  }
  EXPECT_LT(Eigen_orthonormalityError(&M, n, 6, run.vectors), 1e-9);
}

// Buckling with a geometric matrix of rank 2: two finite load factors; the
// operator's values on the null space of G (infinite eigenvalues, however
// large or small the library makes them) are never handed back.
TEST(LanczosDriver, BucklingWithALowRankGeometricMatrixHandsBackOnlyFiniteValues) {
  const int n = 24;
  TripletMatrix K = laplacian1D(n);
  for (Triplet &t : K.entries) {
    if (t.row == t.col) {
      t.re += 0.05;
    }
  }
  std::vector<double> g(n, 0.0);
  g[5] = -1.0;
  g[17] = -2.0;
  const TripletMatrix G = diagonal(g);
  const std::vector<double> finite = Eigen_finiteEigenvalues(K, G);
  ASSERT_EQ(finite.size(), 2u);
  for (double lower : {0.0, -100.0}) {
    SCOPED_TRACE(lower);
    const DriverRun run = runDriver(K, &G, 2, 4, -1, lower, 1e30);
    ASSERT_EQ(run.result, 0) << run.out;
    ASSERT_EQ(run.count, 2) << run.out;
    EXPECT_EQ(run.out.find("WARNING"), std::string::npos) << run.out;
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(run.values[k], finite[k], 1e-9 * fabs(finite[k])) << k;
      EXPECT_LT(Eigen_pencilResidual(K, &G, run.values[k], &run.vectors[k * n]), 1e-8) << k;
    }
  }
}

// A shift far below the values: the library's tolerance holds for
// 1 / (lambda - lower); the values handed back hold to the accuracy asked.
TEST(LanczosDriver, AFarShiftStillGivesTheLowestValues) {
  const int n = 40;
  TripletMatrix K(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < n; ++i) {
    K.add(i, i, 4.0);
    if (i + 1 < n) {
      K.add(i, i + 1, -1.0);
    }
  }
  const TripletMatrix I = identity(n);
  for (int type : {1, 3}) {
    SCOPED_TRACE(type);
    const DriverRun run =
        runDriver(K, type == 3 ? nullptr : &I, type, 3, -1, -1e6, 1e6, 1e-6, 1, n);
    ASSERT_EQ(run.result, 0) << run.out;
    ASSERT_EQ(run.count, 3) << run.out;
    for (int k = 0; k < 3; ++k) {
      const double want = 2.0 + Eigen_chainEigenvalue(k + 1, n);  // 4 - 2 cos(k pi / (n + 1))
      EXPECT_NEAR(run.values[k], want, 1e-6 * want) << k;
      EXPECT_LT(Eigen_pencilResidual(K, &I, run.values[k], &run.vectors[k * n]), 1e-6) << k;
    }
  }
}

}  // namespace
