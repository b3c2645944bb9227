// Whole "lanczos" runs through the real binary: the report, the count in
// range, the result files and their normalisations. Eigenpairs are judged
// against analytic values or a dense solve made here, and each eigenvector
// by its residual against the matrices the test wrote.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/eigen_reference.h"
#include "support/lanczos_report.h"
#include "support/run_program.h"
#include "support/solver_problem.h"
#include "support/workspace.h"

namespace {

const std::string banner =
    "IMPLICITELY RESTARTED LANCZOS SOLVER\n"
    "Version 1.06\n";

// Runs the "lanczos" mode with args in the workspace.
ProgramResult runLanczos(const Workspace &ws, std::vector<std::string> args) {
  args.insert(args.begin(), "lanczos");
  return ws.run(args);
}

// Checks the eigenvalue and eigenvector files of a run that found count
// pairs: shapes, the values against want, each vector's residual and the
// B-orthonormality (B null: the identity).
void expectFiles(const Workspace &ws, const TripletMatrix &K, const TripletMatrix *M,
                 const TripletMatrix *B, const std::vector<double> &want) {
  const int n = K.n;
  const int count = static_cast<int>(want.size());
  const DenseData e = ws.dense("e.dmb");
  const DenseData x = ws.dense("x.dmb");
  ASSERT_EQ(e.type, 1);
  ASSERT_EQ(e.nrow, count);
  ASSERT_EQ(e.ncol, 1);
  ASSERT_EQ(x.type, 1);
  ASSERT_EQ(x.nrow, n);
  ASSERT_EQ(x.ncol, count);
  for (int k = 0; k < count; ++k) {
    EXPECT_NEAR(e.values[k], want[k], 1e-9 * std::max(1.0, fabs(want[k]))) << k;
    EXPECT_LT(Eigen_relativeResidual(K, M, e.values[k], &x.values[k * n]), 1e-8) << k;
  }
  EXPECT_LT(Eigen_orthonormalityError(B, n, count, x.values), 1e-9);
}

TEST(LanczosRun, VibrationReportsEachStepAndWritesTheAnalyticEigenpairs) {
  Workspace ws;
  const int n = 30;
  const TripletMatrix K = Eigen_shuffled(Eigen_scaled(laplacian1D(n), 3.0));
  const TripletMatrix M = Eigen_scaled(identity(n), 2.0);
  ws.put("k.smb", K);
  ws.put("m.smb", M);
  const ProgramResult r = runLanczos(ws, {"-n=30", "-w=1e-10"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<double> want;
  for (int k = 1; k <= 4; ++k) {
    want.push_back(1.5 * Eigen_chainEigenvalue(k, n));
  }
  const std::vector<TableRow> rows = Report_tableRows(r.out);
  ASSERT_EQ(rows.size(), 4u) << r.out;
  std::string table;
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(rows[k].mode, k + 1);
    EXPECT_NEAR(rows[k].eigenvalue, want[k], 1e-6 * want[k]);
    EXPECT_NEAR(rows[k].cycles, sqrt(want[k]) * 0.15915494309239148, 1e-6 * rows[k].cycles);
    table += rows[k].text + "\n";
  }
  EXPECT_EQ(Report_maskFigures(r.out),
            banner +
                "CPU T : Sparse Matrix A : 'k.smb' read. (Type=REAL, Size=0 K)\n"
                "CPU T : Sparse Matrix B : 'm.smb' read. (Type=REAL, Size=0 K)\n"
                "CPU T : Factorisation\n"
                " Mem Peak  = M K (VM Peak = M K)\n" +
                Report_maskedListingTail(4, table));
  expectFiles(ws, K, &M, &M, want);
}

// A real K given the Hermitian flag is symmetric; an infinite upper bound,
// of either sign or from an overflowing value, is no bound at all.
TEST(LanczosRun, HermitianFlagOnRealMatricesAndInfiniteUpperBounds) {
  const int n = 30;
  const TripletMatrix K = Eigen_shuffled(Eigen_scaled(laplacian1D(n), 3.0));
  const TripletMatrix M = Eigen_scaled(identity(n), 2.0);
  std::vector<double> want;
  for (int k = 1; k <= 4; ++k) {
    want.push_back(1.5 * Eigen_chainEigenvalue(k, n));
  }
  for (const char *option : {"-g=1", "-u=inf", "-u=-INF", "-u=1e999"}) {
    SCOPED_TRACE(option);
    Workspace ws;
    ws.put("k.smb", K);
    ws.put("m.smb", M);
    const ProgramResult r = runLanczos(ws, {"-n=30", "-w=1e-10", option});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("specified range"), std::string::npos) << r.out;
    expectFiles(ws, K, &M, &M, want);
  }
}

TEST(LanczosRun, EachProblemTypeMatchesADenseSolve) {
  const int n = 24;
  TripletMatrix K = Eigen_shuffled(laplacian1D(n));
  for (Triplet &t : K.entries) {
    if (t.row == t.col) {
      t.re += 0.05;
    }
  }
  // A consistent mass and an indefinite second matrix.
  const TripletMatrix consistent = Eigen_shuffled(Eigen_consistentMass(n, 1.0));
  const TripletMatrix indefinite = Eigen_shuffled(Eigen_indefiniteTridiagonal(n, 3));

  // Vibration and simple: the lowest four. Buckling: the four of least
  // magnitude, from G x = mu K x with lambda = 1 / mu.
  std::vector<double> vibration = DenseEigen_solveGeneralized(K, &consistent).values;
  std::vector<double> simple = DenseEigen_solveGeneralized(K, nullptr).values;
  std::vector<double> buckling;
  for (double mu : DenseEigen_solveGeneralized(indefinite, &K).values) {
    buckling.push_back(1.0 / mu);
  }
  std::sort(buckling.begin(), buckling.end(),
            [](double a, double b) { return fabs(a) < fabs(b); });
  vibration.resize(4);
  simple.resize(4);
  buckling.resize(4);
  std::sort(buckling.begin(), buckling.end());
  ASSERT_LT(buckling.front(), 0.0);

  const struct {
    const char *type;
    const TripletMatrix *M;      // as written to m.smb (none for simple)
    const TripletMatrix *B;      // the normalisation's inner product
    std::vector<double> want;
  } cases[] = {
      {"1", &consistent, &consistent, vibration},
      {"2", &indefinite, &K, buckling},
      {"3", nullptr, nullptr, simple},
  };
  for (const auto &c : cases) {
    Workspace ws;
    ws.put("k.smb", K);
    if (c.M != nullptr) {
      ws.put("m.smb", *c.M);
    }
    const ProgramResult r = runLanczos(ws, {"-n=24", std::string("-t=") + c.type, "-w=1e-12"});
    ASSERT_EQ(r.status, 0) << c.type << r.out << r.err;
    EXPECT_EQ(r.out.find("Sparse Matrix B") == std::string::npos, c.M == nullptr) << c.type;
    SCOPED_TRACE(std::string("problem type ") + c.type);
    expectFiles(ws, K, c.type[0] == '3' ? nullptr : c.M, c.B, c.want);
  }
}

TEST(LanczosRun, CountInRangeLimitsTheRequest) {
  const int n = 30;
  const TripletMatrix K = Eigen_shuffled(laplacian1D(n));
  const TripletMatrix M = identity(n);
  const double l = 0.5 * (Eigen_chainEigenvalue(2, n) + Eigen_chainEigenvalue(3, n));   // above 2
  const double u = 0.5 * (Eigen_chainEigenvalue(7, n) + Eigen_chainEigenvalue(8, n));   // below 8
  const std::string lower = "-l=" + std::to_string(l), upper = "-u=" + std::to_string(u);
  const struct {
    std::vector<std::string> args;
    int inRange;  // 0: no count line
    int first, count;
  } cases[] = {
      {{"-n=30", lower, upper, "-q=4"}, 5, 3, 4},          // 5 in range, 4 wanted
      {{"-n=30", lower, upper, "-q=8"}, 5, 3, 5},          // request cut to 5
      {{"-n=30", upper, "-q=9"}, 7, 1, 7},                 // lower 0: all below upper
      {{"-n=30", lower, "-q=3"}, 0, 3, 3},                 // no upper bound
      {{"-n=30", "-l=0.85", "-u=0.2", "-q=3"}, 0, 0, 3},   // upper not above lower
      {{"-n=30", "-u=9e28", "-q=3"}, 30, 1, 3},            // just below the threshold
      {{"-n=30", "-u=1e29", "-q=3"}, 0, 1, 3},             // 1e29 already means none
  };
  for (const auto &c : cases) {
    Workspace ws;
    ws.put("k.smb", K);
    ws.put("m.smb", M);
    std::vector<std::string> args = c.args;
    args.push_back("-w=1e-12");
    const ProgramResult r = runLanczos(ws, args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string line = "Number of eigenvalues found in specified range = ";
    EXPECT_EQ(r.out.find(line) != std::string::npos, c.inRange > 0) << c.args[1];
    if (c.inRange > 0) {
      EXPECT_NE(r.out.find(line + std::to_string(c.inRange) + "\n"), std::string::npos);
    }
    EXPECT_EQ(Report_tableRows(r.out).size(), static_cast<size_t>(c.count)) << r.out;
    if (c.first > 0) {
      std::vector<double> want;
      for (int k = 0; k < c.count; ++k) {
        want.push_back(Eigen_chainEigenvalue(c.first + k, n));
      }
      expectFiles(ws, K, &M, &M, want);
    }
  }
}

TEST(LanczosRun, NothingAtOrBelowTheUpperBoundWritesNoFile) {
  Workspace ws;
  const int n = 20;
  ws.put("k.smb", laplacian1D(n));
  ws.put("m.smb", identity(n));
  const ProgramResult r =
      runLanczos(ws, {"-n=20", "-u=" + std::to_string(0.5 * Eigen_chainEigenvalue(1, n))});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(Report_maskFigures(r.out).find("number of VECTORS converged = 4\n"
                                       "WARNING : No eigenvalues found in specified range!\n"
                                       " Mem Usage = M K (VM Size = M K)\n"
                                       "CPU T : free solver workspace\n"
                                       " Mem Peak  = M K (VM Peak = M K)\n"
                                       "CPU T : free resources\n"
                                       "CPU T : total solver time.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Number of eigenvalues found"), std::string::npos);
  EXPECT_FALSE(fileExists(ws.dir.file("e.dmb")));
  EXPECT_FALSE(fileExists(ws.dir.file("x.dmb")));
}

// One equation whose value is infinite (no mass) or lies where the run
// does not look: the run says it found none, with status 0, and writes no
// result file.
TEST(LanczosRun, OneEquationOutsideTheRangeOrInfiniteListsNothing) {
  const struct {
    const char *what;
    double k, m;
    std::vector<std::string> options;
  } cases[] = {
      {"above the range", 5.0, 1.0, {"-l=1", "-u=2"}},
      {"below a positive lower bound", 5.0, 1.0, {"-l=6"}},
      {"no mass", 5.0, 0.0, {}},
      {"buckling without geometric stiffness", 5.0, 0.0, {"-t=2"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    ws.put("k.smb", Eigen_scaled(identity(1), c.k));
    ws.put("m.smb", Eigen_scaled(identity(1), c.m));
    std::vector<std::string> args = {"-n=1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramResult r = runLanczos(ws, args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("WARNING : No eigenvalues found in specified range!\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("MODE"), std::string::npos) << r.out;
    EXPECT_FALSE(fileExists(ws.dir.file("e.dmb")));
    EXPECT_FALSE(fileExists(ws.dir.file("x.dmb")));
  }
}

TEST(LanczosRun, OneEquationAndAsManyWantedAsEquations) {
  {
    Workspace ws;
    ws.put("k.smb", Eigen_scaled(identity(1), 4.0));
    ws.put("m.smb", identity(1));
    const ProgramResult r = runLanczos(ws, {"-n=1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(Report_maskFigures(r.out).find(
                  " Mem Peak  = M K (VM Peak = M K)\n"
                  "\nMODE           EIGENVALUE      CYCLES [Hz]          RESIDUE\n\n"
                  "       1    4.000000E+000    3.183099E-001    0.000000E+000\n\n"
                  "CPU T : Eigenvalues : 'e.dmb' written. (Type=REAL)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ws.dense("e.dmb").values, std::vector<double>{4.0});
    EXPECT_EQ(ws.dense("x.dmb").values, std::vector<double>{1.0});
  }
  {
    Workspace ws;
    const int n = 5;
    const TripletMatrix K = Eigen_shuffled(laplacian1D(n));
    const TripletMatrix M = identity(n);
    ws.put("k.smb", K);
    ws.put("m.smb", M);
    const ProgramResult r = runLanczos(ws, {"-n=5", "-q=9"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("number of VECTORS converged = 4\n"), std::string::npos);
    std::vector<double> want;
    for (int k = 1; k <= n; ++k) {
      want.push_back(Eigen_chainEigenvalue(k, n));
    }
    expectFiles(ws, K, &M, &M, want);
  }
}

TEST(LanczosRun, NoneTurnsAFileOffAndNormalisationsScaleTheVectors) {
  const int n = 16;
  const TripletMatrix K = Eigen_shuffled(Eigen_scaled(laplacian1D(n), 5.0));
  const TripletMatrix M = Eigen_scaled(identity(n), 0.5);
  auto setUp = [&](Workspace &ws) {
    ws.put("k.smb", K);
    ws.put("m.smb", M);
  };
  {
    Workspace ws;
    setUp(ws);
    ASSERT_EQ(runLanczos(ws, {"-n=16", "-e=none"}).status, 0);
    EXPECT_FALSE(fileExists(ws.dir.file("e.dmb")));
    EXPECT_FALSE(fileExists(ws.dir.file("none")));
    EXPECT_EQ(ws.dense("x.dmb").ncol, 4);
  }
  {
    Workspace ws;
    setUp(ws);
    ASSERT_EQ(runLanczos(ws, {"-n=16", "-x=none"}).status, 0);
    EXPECT_FALSE(fileExists(ws.dir.file("x.dmb")));
    EXPECT_EQ(ws.dense("e.dmb").nrow, 4);
  }
  {
    // Only the exact word turns a file off; "None" is a name without an ending.
    Workspace ws;
    setUp(ws);
    const ProgramResult r = runLanczos(ws, {"-n=16", "-e=None"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("ERROR : Writing Eigenvalues : 'None' failed [-3].\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fileExists(ws.dir.file("x.dmb")));
  }
  // -o=1: each vector divided by sqrt(lambda), so x^T M x = 1 / lambda.
  // -o=2: each vector divided by its entry of largest magnitude, which becomes 1.
  // The text forms carry 8 digits.
  for (int how : {1, 2}) {
    Workspace ws;
    setUp(ws);
    const ProgramResult r =
        runLanczos(ws, {"-n=16", "-o=" + std::to_string(how), "-e=e.dma", "-x=x.dma"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const DenseData e = ws.dense("e.dma");
    const DenseData x = ws.dense("x.dma");
    ASSERT_EQ(x.ncol, 4);
    for (int k = 0; k < 4; ++k) {
      const double lambda = 10.0 * Eigen_chainEigenvalue(k + 1, n);
      EXPECT_NEAR(e.values[k], lambda, 1e-6 * lambda);
      const double *col = &x.values[k * n];
      EXPECT_LT(Eigen_relativeResidual(K, &M, lambda, col), 1e-6) << how << " " << k;
      if (how == 1) {
        EXPECT_NEAR(Eigen_innerProduct(&M, n, col, col), 1.0 / lambda, 1e-6 / lambda);
      } else {
        double largest = 0.0;
        for (int i = 0; i < n; ++i) {
          if (fabs(col[i]) > fabs(largest)) largest = col[i];
        }
        EXPECT_EQ(largest, 1.0) << k;
      }
    }
  }
}

TEST(LanczosRun, PositiveLowerBoundListsNoValueBelowIt) {
  const int n = 30;
  const TripletMatrix K = Eigen_shuffled(Eigen_scaled(laplacian1D(n), 3.0));
  const TripletMatrix M = Eigen_scaled(identity(n), 2.0);
  auto lambda = [&](int k) { return 1.5 * Eigen_chainEigenvalue(k, n); };
  {
    // Two values above the shift, four wanted: the library's other two lie
    // below lower and are not eigenvalues to the accuracy asked for.
    Workspace ws;
    ws.put("k.smb", K);
    ws.put("m.smb", M);
    const ProgramResult r = runLanczos(
        ws, {"-n=30", "-l=" + std::to_string(0.5 * (lambda(28) + lambda(29))), "-w=1e-12"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(Report_tableRows(r.out).size(), 2u) << r.out;
    expectFiles(ws, K, &M, &M, {lambda(29), lambda(30)});
  }
  {
    // Far above every value: the four the library returns, all below the
    // shift, are not even eigenvalues. None is left.
    Workspace ws;
    ws.put("k.smb", K);
    ws.put("m.smb", M);
    const ProgramResult r = runLanczos(ws, {"-n=30", "-l=1e6"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("number of VECTORS converged = 4\n"
                         "WARNING : No eigenvalues found in specified range!\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fileExists(ws.dir.file("e.dmb")));
    EXPECT_FALSE(fileExists(ws.dir.file("x.dmb")));
  }
}

TEST(LanczosRun, MasslessUnknownsAndBothFilesOffAreAccepted) {
  const int n = 12;
  const TripletMatrix K = Eigen_shuffled(laplacian1D(n));
  std::vector<double> masses(n, 1.0);
  masses[0] = 0.0;
  masses[7] = 0.0;
  const TripletMatrix M = diagonal(masses);
  std::vector<double> want = Eigen_finiteEigenvalues(K, M);
  want.resize(3);
  {
    Workspace ws;
    ws.put("k.smb", K);
    ws.put("m.smb", M);
    const ProgramResult r = runLanczos(ws, {"-n=12", "-q=3", "-w=1e-12"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectFiles(ws, K, &M, &M, want);
  }
  {
    Workspace ws;
    ws.put("k.smb", K);
    ws.put("m.smb", M);
    const ProgramResult r = runLanczos(ws, {"-n=12", "-q=3", "-e=none", "-x=none"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Report_tableRows(r.out).size(), 3u) << r.out;
    EXPECT_FALSE(fileExists(ws.dir.file("none")));
  }
}

// A bound as the option's text, exact to the last bit.
std::string bound(char letter, double value) {
  char text[64];
  snprintf(text, sizeof text, "-%c=%.17g", letter, value);
  return text;
}

// Buckling with K positive definite and an indefinite second matrix, and
// the simple problem with an indefinite K, have eigenvalues of both signs.
// Under a range below, around and above 0 (and from 0, the default lower
// bound) the count line gives what the dense solve puts in the range, and
// the table the lowest of those, as many as wanted.
TEST(LanczosRun, RangesOfEitherSignHoldBucklingAndSimpleEigenvalues) {
  const int n = 15;
  const TripletMatrix K = Eigen_shuffled(laplacian1D(n));
  TripletMatrix stiffened = K;
  for (Triplet &t : stiffened.entries) {
    if (t.row == t.col) {
      t.re += 0.05;
    }
  }
  const TripletMatrix G = Eigen_shuffled(Eigen_indefiniteTridiagonal(n, 5));
  // The chain less the identity: 2 - 2 cos(k pi / (n + 1)) - 1, on (-1, 3).
  TripletMatrix indefinite = K;
  for (Triplet &t : indefinite.entries) {
    if (t.row == t.col) {
      t.re -= 1.0;
    }
  }
  std::vector<double> buckling;  // G x = mu K x, lambda = 1 / mu
  for (double mu : DenseEigen_solveGeneralized(G, &stiffened).values) {
    buckling.push_back(1.0 / mu);
  }
  std::sort(buckling.begin(), buckling.end());
  std::vector<double> simple;
  for (int k = 1; k <= n; ++k) {
    simple.push_back(Eigen_chainEigenvalue(k, n) - 1.0);
  }

  // The indefinite K has zero pivots in its own order: it is factored with
  // pivoting, whose 2 x 2 pivots the inertia counts too.
  const struct {
    const char *type;
    const char *pivoting;
    const TripletMatrix *K;
    const TripletMatrix *M;  // m.smb; none for the simple problem
    const TripletMatrix *B;  // the vectors' inner product
    const std::vector<double> &values;
  } problems[] = {
      {"-t=2", "-f=0", &stiffened, &G, &stiffened, buckling},
      {"-t=3", "-f=0.1", &indefinite, nullptr, nullptr, simple},
  };
  for (const auto &p : problems) {
    const std::vector<double> &v = p.values;
    const int z = static_cast<int>(std::find_if(v.begin(), v.end(),
                                                [](double x) { return x > 0.0; }) -
                                   v.begin());  // the first positive one
    ASSERT_GE(z, 4) << p.type;
    ASSERT_LE(z + 5, n) << p.type;
    auto between = [&](int i) { return 0.5 * (v[i - 1] + v[i]); };
    const struct {
      double lower;  // 0: not given
      double upper;
      int first, inRange, wanted;
    } ranges[] = {
        {between(1), between(z - 1), 1, z - 2, 4},  // below 0, every one listed
        {between(z - 2), between(z + 2), z - 2, 4, 3},  // around 0, three wanted
        {between(z + 1), between(z + 4), z + 1, 3, 4},  // above 0
        {0.0, between(z + 3), z, 3, 4},                  // from 0
        {-30.0, between(z - 2), 0, z - 2, 2},            // far below, into the range
    };
    for (const auto &range : ranges) {
      Workspace ws;
      ws.put("k.smb", *p.K);
      if (p.M != nullptr) {
        ws.put("m.smb", *p.M);
      }
      std::vector<std::string> args = {"-n=" + std::to_string(n), p.type, bound('u', range.upper),
                                       "-q=" + std::to_string(range.wanted), "-w=1e-12",
                                       p.pivoting};
      if (range.lower != 0.0) {
        args.push_back(bound('l', range.lower));
      }
      std::string trace;
      for (const std::string &arg : args) {
        trace += arg + " ";
      }
      SCOPED_TRACE(trace);
      const ProgramResult r = runLanczos(ws, args);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("Number of eigenvalues found in specified range = " +
                           std::to_string(range.inRange) + "\n"),
                std::string::npos)
          << r.out;
      const int listed = std::min(range.wanted, range.inRange);
      const std::vector<TableRow> rows = Report_tableRows(r.out);
      ASSERT_EQ(rows.size(), static_cast<size_t>(listed)) << r.out;
      const std::vector<double> want(v.begin() + range.first, v.begin() + range.first + listed);
      for (int k = 0; k < listed; ++k) {
        EXPECT_NEAR(rows[k].eigenvalue, want[k], 5e-6 * fabs(want[k])) << k;
      }
      expectFiles(ws, *p.K, p.M, p.B, want);
    }
  }
}

// The bundled cantilever's stiffness, without its mass, carrying 10 kg on
// each of `masses` unknowns spread over the beam.
struct PointMasses {
  TripletMatrix K, M;
  std::vector<double> finite;  // the pencil's eigenvalues, one per mass
};

PointMasses pointMasses(int masses) {
  PointMasses p;
  p.K = Eigen_cantileverStiffness();
  const int n = p.K.n;
  std::vector<double> diagonalMass(n, 0.0);
  for (int k = 0; k < masses; ++k) {
    diagonalMass[(n - 1 - 97 * k) % n] = 10.0;
  }
  p.M = diagonal(diagonalMass);
  p.finite = Eigen_finiteEigenvalues(p.K, p.M);
  return p;
}

// A massless cantilever carrying point masses: the pencil has one finite
// eigenvalue for each mass, fewer than the iteration's subspace holds. Its
// Krylov space is exhausted and invariant: the run lists the lowest of its
// exact eigenpairs, as many as wanted and as there are.
TEST(LanczosRun, PointMassesOnAMasslessStructureHaveTheirEigenvalues) {
  for (const int masses : {1, 2, 3, 6}) {
    const PointMasses p = pointMasses(masses);
    const TripletMatrix &K = p.K, &M = p.M;
    const int n = K.n;
    const std::vector<double> &finite = p.finite;
    ASSERT_EQ(finite.size(), static_cast<size_t>(masses));
    for (int wanted = 1; wanted <= 6; ++wanted) {
      SCOPED_TRACE(std::to_string(masses) + " masses, " + std::to_string(wanted) + " wanted");
      Workspace ws;
      ws.put("k.smb", K);
      ws.put("m.smb", M);
      const ProgramResult r = runLanczos(
          ws, {"-n=" + std::to_string(n), "-q=" + std::to_string(wanted), "-w=1e-12"});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const int listed = std::min(wanted, masses);
      const std::vector<TableRow> rows = Report_tableRows(r.out);
      ASSERT_EQ(rows.size(), static_cast<size_t>(listed)) << r.out;
      const std::vector<double> want(finite.begin(), finite.begin() + listed);
      for (int k = 0; k < listed; ++k) {
        EXPECT_NEAR(rows[k].eigenvalue, want[k], 5e-6 * want[k]) << k;
        EXPECT_LT(rows[k].residue, 1e-6) << k;
      }
      expectFiles(ws, K, &M, &M, want);
    }
  }
}

// The same exhausted space under bounds: the count line from the inertias
// and the bounds cut the listed values, and the vectors normalise.
TEST(LanczosRun, PointMassesUnderBoundsAndNormalisation) {
  const PointMasses p = pointMasses(6);
  const TripletMatrix &K = p.K, &M = p.M;
  const int n = K.n;
  const std::vector<double> &finite = p.finite;
  ASSERT_EQ(finite.size(), 6u);
  Workspace ws;
  ws.put("k.smb", K);
  ws.put("m.smb", M);
  const ProgramResult r =
      runLanczos(ws, {"-n=" + std::to_string(n), "-q=6", "-o=2",
                      bound('l', 0.5 * (finite[0] + finite[1])),
                      bound('u', 0.5 * (finite[3] + finite[4]))});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Number of eigenvalues found in specified range = 3\n"), std::string::npos)
      << r.out;
  const std::vector<TableRow> rows = Report_tableRows(r.out);
  ASSERT_EQ(rows.size(), 3u) << r.out;
  const DenseData e = ws.dense("e.dmb");
  const DenseData x = ws.dense("x.dmb");
  ASSERT_EQ(e.values.size(), 3u);
  ASSERT_EQ(x.ncol, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(e.values[k], finite[k + 1], 1e-9 * finite[k + 1]) << k;
    const double *column = &x.values[static_cast<size_t>(k) * n];
    EXPECT_LT(Eigen_relativeResidual(K, &M, e.values[k], column), 1e-8) << k;
    EXPECT_DOUBLE_EQ(*std::max_element(column, column + n,
                                       [](double a, double b) { return fabs(a) < fabs(b); }),
                     1.0)
        << k;
  }
}

// Masses shared by two unknowns leave the exhausted basis of a run above
// 0 without a positive definite M-inner product for its eigen solve. With a
// patch value in effect the pairs are not taken from elsewhere (the pencil
// factored is not the one given): the failed solve ends the run with its
// own line, status 255 and no result file.
TEST(LanczosRun, AFailedEigenSolveOfAnExhaustedBasisHasItsOwnLine) {
  const int n = 30;
  TripletMatrix K(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < n; ++i) {
    K.add(i, i, 2.05);
    if (i + 1 < n) {
      K.add(i, i + 1, -1.0);
    }
  }
  TripletMatrix M(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (const auto &shared : {std::pair<int, double>{3, 1.0}, {10, 2.0}}) {
    M.add(shared.first, shared.first, shared.second);
    M.add(shared.first, shared.first + 1, shared.second);
    M.add(shared.first + 1, shared.first + 1, shared.second);
  }
  M.add(20, 20, 1.5);
  Workspace ws;
  ws.put("k.smb", K);
  ws.put("m.smb", M);
  const ProgramResult r = runLanczos(ws, {"-n=30", "-q=3", "-l=0.05", "-p=1e-12"});
  EXPECT_EQ(r.status, 255) << r.out;
  EXPECT_NE(r.out.find("ERROR -9999 : Could not build a Lanczos factorization\n"
                       "number of VECTORS converged = 3\n"
                       "ERROR : Eigen solve of the exhausted Lanczos basis failed [8].\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fileExists(ws.dir.file("e.dmb")));
  EXPECT_FALSE(fileExists(ws.dir.file("x.dmb")));
  // Without the patch value the same run lists the three finite pairs.
  const ProgramResult listed = runLanczos(ws, {"-n=30", "-q=3", "-l=0.05"});
  ASSERT_EQ(listed.status, 0) << listed.out;
  expectFiles(ws, K, &M, &M, Eigen_finiteEigenvalues(K, M));
}

}  // namespace
