// Whole solver runs: the three modes, message levels, failed
// factorizations and refused input. Solutions are judged by their
// residual against the matrix the test wrote.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/report_lines.h"
#include "support/run_program.h"
#include "cantilever.h"
#include "support/solver_problem.h"
#include "support/workspace.h"

namespace {

// The banner that opens the output at the default message level; the quiet level test shows a run
// at -v=-1 printing none of it.
const char *const bannerLines =
    "L I N E A R   S Y S T E M   S O L U T I O N\n"
    "Version 1.05\n";

// Builds the -n option that gives the solver the system's order, e.g. nArg(30) gives "-n=30".
std::string nArg(int n) { return "-n=" + std::to_string(n); }

// With no file options, the run reads k.smb and f.dmb and writes x.dmb. Status 1 is what these
// tests take as success, and 255 as refusal.
TEST(SolverRun, FullAnalysisReportsEachStepAndSolvesEveryColumn) {
  Workspace ws;
  const TripletMatrix a = gridLaplacian(6, 5);
  const DenseData b = rightHandSides(a.n, 3, 1);
  ws.put("k.smb", sparseFileBinary(a));
  ws.put("f.dmb", denseFileBinary(b));
  // A stale error file is planted, so the run is seen to remove it on success.
  ws.put("factor.err", "7\n");  // left over from an earlier run

  const ProgramResult r = ws.run({"solver", nArg(a.n)});
  // The output is compared whole after Report_maskTimes, so each step's line and its order are
  // checked.
  EXPECT_EQ(Report_maskTimes(r.out),
            std::string(bannerLines) +
                "CPU T : Sparse Matrix A : 'k.smb' read. (Type=REAL, Size=1 K)\n"
                "CPU T : Right Hand Side Matrix : 'f.dmb' read. (Type=REAL, Size=0 K)\n"
                "CPU T : total factor time\n"
                "CPU T : Factorization completed.\n"
                "CPU T : Solve completed.\n"
                "CPU T : Solution Matrix : 'x.dmb' written. (Type=REAL)\n"
                "CPU T : Free solver workspace\n"
                "CPU T : Total solver time.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  // A successful run leaves no factor.err behind, not even the planted one.
  EXPECT_FALSE(fileExists(ws.dir.file("factor.err")));
  // Mode 0 without -z writes no factorization file.
  EXPECT_FALSE(fileExists(ws.dir.file("k.fmb")));

  const DenseData x = ws.dense("x.dmb");
  EXPECT_EQ(x.type, 1);
  EXPECT_EQ(x.nrow, a.n);
  EXPECT_EQ(x.ncol, 3);
  // Every one of the three columns must satisfy the residual bound, not just the first.
  EXPECT_LT(solutionResidual(a, x, b), 1e-13);
}

// One parameterised run. The options are appended after the file arguments. rhsType is passed to
// rightHandSides and is set to 1 for real matrices and 2 for complex ones. textFiles switches
// every file name and writer to the text variants.
struct ProblemCase {
  const char *name;
  TripletMatrix a;
  std::vector<std::string> options;
  int rhsType;
  bool textFiles;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ProblemCase &c, std::ostream *os) { *os << c.name; }

class SolverProblems : public testing::TestWithParam<ProblemCase> {};

// Each case names all three files explicitly, so the text and binary suffixes are chosen by the
// case rather than by the defaults.
TEST_P(SolverProblems, SolutionHasASmallResidual) {
  const ProblemCase &c = GetParam();
  Workspace ws;
  const DenseData b = rightHandSides(c.a.n, 2, c.rhsType);
  const std::string aName = c.textFiles ? "a.sma" : "a.smb";
  const std::string bName = c.textFiles ? "b.dma" : "b.dmb";
  const std::string xName = c.textFiles ? "x.dma" : "x.dmb";
  ws.put(aName, c.textFiles ? sparseFileText(c.a) : sparseFileBinary(c.a));
  ws.put(bName, c.textFiles ? denseFileText(b) : denseFileBinary(b));
  std::vector<std::string> args{"solver", nArg(c.a.n), "-a=" + aName, "-b=" + bName,
                                "-x=" + xName};
  args.insert(args.end(), c.options.begin(), c.options.end());

  const ProgramResult r = ws.run(args);
  // ASSERT stops the case before it reads a solution file that a failed run would not have
  // written. The solver's output is printed to explain the failure.
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const DenseData x = ws.dense(xName);
  // The solution is written with the matrix's entry type, so a complex system yields a complex x.
  EXPECT_EQ(x.type, c.a.type);
  // A text solution keeps 8 significant digits.
  EXPECT_LT(solutionResidual(c.a, x, b), c.textFiles ? 1e-7 : 1e-12);
}

// The name field becomes the test name, which is why each is written with only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SolverProblems,
    testing::Values(ProblemCase{"symmetric_text_files", gridLaplacian(4, 4), {}, 1, true},
                    ProblemCase{"nonsymmetric", nonsymmetricBanded(25), {"-s=2"}, 1, false},
                    ProblemCase{"nonsymmetric_pivoting", nonsymmetricBanded(25), {"-s=2", "-f=0.1"},
                                1, false},
                    ProblemCase{"complex_symmetric", complexSymmetric(14), {}, 2, false},
                    ProblemCase{"complex_text_files", complexSymmetric(9), {}, 2, true},
                    ProblemCase{"hermitian", complexHermitian(16), {"-s=1"}, 2, false},
                    // A real Hermitian matrix is symmetric, and solved as such.
                    ProblemCase{"real_hermitian_flag", gridLaplacian(4, 4), {"-s=1"}, 1, false},
                    // Zero pivots need pivoting; the tolerance is taken as its absolute value
                    // and capped at 1.
                    ProblemCase{"indefinite_tolerance_capped", zeroDiagonalPairs(6), {"-f=5"}, 1,
                                false},
                    ProblemCase{"indefinite_tolerance_negative", zeroDiagonalPairs(6), {"-f=-0.25"},
                                1, false}),
    [](const testing::TestParamInfo<ProblemCase> &info) { return std::string(info.param.name); });

// Mode 0 in one workspace serves as the reference for mode 1 followed by mode 2 in another.
TEST(SolverRun, FactorThenSolveGivesTheFullAnalysisSolution) {
  const TripletMatrix a = gridLaplacian(7, 4);
  const DenseData b = rightHandSides(a.n, 2, 1);

  Workspace full;
  full.put("k.smb", sparseFileBinary(a));
  full.put("f.dmb", denseFileBinary(b));
  // Only the status of the reference run is checked here; its output is compared in the first
  // test.
  ASSERT_EQ(full.run({"solver", nArg(a.n)}).status, 1);

  Workspace split;
  split.put("k.smb", sparseFileBinary(a));
  // Mode 1 factors and writes the factorization under the default name k.fmb. No right hand side
  // exists yet, so this run cannot depend on one.
  const ProgramResult factor = split.run({"solver", nArg(a.n), "-m=1"});
  EXPECT_EQ(Report_maskTimes(factor.out),
            std::string(bannerLines) +
                "CPU T : Sparse Matrix A : 'k.smb' read. (Type=REAL, Size=1 K)\n"
                "CPU T : total factor time\n"
                "CPU T : Factorization completed.\n"
                "CPU T : Factorization File : 'k.fmb' written.\n"
                "CPU T : Free solver workspace\n"
                "CPU T : Total solver time.\n");
  EXPECT_EQ(factor.status, 1);
  // Factoring alone produces no solution file.
  EXPECT_FALSE(fileExists(split.dir.file("x.dmb")));

  // The solve needs neither A nor anything but the factorization file.
  std::remove(split.dir.file("k.smb").c_str());
  // The right hand side appears only now, after the matrix file is gone.
  split.put("f.dmb", denseFileBinary(b));
  const ProgramResult solve = split.run({"solver", nArg(a.n), "-m=2"});
  EXPECT_EQ(Report_maskTimes(solve.out),
            std::string(bannerLines) +
                "CPU T : Right Hand Side Matrix : 'f.dmb' read. (Type=REAL, Size=0 K)\n"
                "CPU T : Factorization File : 'k.fmb' read.\n"
                "CPU T : Solve completed.\n"
                "CPU T : Solution Matrix : 'x.dmb' written. (Type=REAL)\n"
                "CPU T : Free solver workspace\n"
                "CPU T : Total solver time.\n");
  EXPECT_EQ(solve.status, 1);

  const DenseData x0 = full.dense("x.dmb");
  const DenseData x2 = split.dense("x.dmb");
  EXPECT_LT(solutionResidual(a, x2, b), 1e-13);
  ASSERT_EQ(x2.values.size(), x0.values.size());
  // The split path must agree with the full run entry by entry, within EXPECT_DOUBLE_EQ's few
  // units in the last place. A small residual alone is not enough.
  for (size_t k = 0; k < x0.values.size(); ++k) EXPECT_DOUBLE_EQ(x2.values[k], x0.values[k]);
}

// Mode 1 on a complex matrix, then mode 2 with complex right hand sides read from the file it
// wrote.
TEST(SolverRun, ComplexFactorizationFileSolvesComplexRightHandSides) {
  const TripletMatrix a = complexSymmetric(11);
  const DenseData b = rightHandSides(a.n, 2, 2);
  Workspace ws;
  ws.put("k.smb", sparseFileBinary(a));
  ASSERT_EQ(ws.run({"solver", nArg(a.n), "-m=1"}).status, 1);
  ws.put("f.dmb", denseFileBinary(b));
  const ProgramResult r = ws.run({"solver", nArg(a.n), "-m=2"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // Only the type tag of the written line is searched for, since the file name is already covered
  // elsewhere.
  EXPECT_NE(r.out.find("' written. (Type=COMPLEX)\n"), std::string::npos);
  const DenseData x = ws.dense("x.dmb");
  EXPECT_EQ(x.type, 2);
  EXPECT_LT(solutionResidual(a, x, b), 1e-13);
}

// -z names the factorization file. Mode 0 then writes it under that name instead of k.fmb, and a
// later mode 2 run finds it by the same option.
TEST(SolverRun, NamedFactorizationFileServesALaterSolve) {
  const TripletMatrix a = nonsymmetricBanded(18);
  const DenseData b = rightHandSides(a.n, 1, 1);
  Workspace ws;
  ws.put("k.smb", sparseFileBinary(a));
  ws.put("f.dmb", denseFileBinary(b));
  const ProgramResult full = ws.run({"solver", nArg(a.n), "-s=2", "-f=0.5", "-z=lu.factors"});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(Report_maskTimes(full.out).find("CPU T : Factorization File : 'lu.factors' written.\n"),
            std::string::npos);
  EXPECT_FALSE(fileExists(ws.dir.file("k.fmb")));

  // Mode 2 gets no matrix and no -s, only the named file, and -x sends the solution to y.dmb.
  const ProgramResult solve = ws.run({"solver", nArg(a.n), "-m=2", "-z=lu.factors", "-x=y.dmb"});
  EXPECT_EQ(solve.status, 1) << solve.out << solve.err;
  EXPECT_LT(solutionResidual(a, ws.dense("y.dmb"), b), 1e-13);
}

// Factorizations of one front, or without a block off the diagonal, which
// the sparse library's own reader could not set up: written, read back and
// solved like any other.
TEST(SolverRun, FactorizationsOfTinySystemsReadBack) {
  // A tiny system with the symmetry option used when factoring it.
  struct Case {
    const char *name;
    TripletMatrix a;
    const char *symmetry;
  };
  TripletMatrix one(1, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  one.add(0, 0, 4.0);
  TripletMatrix diag(3, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  TripletMatrix diagN(3, SPOOLES_REAL, SPOOLES_NONSYMMETRIC);
  TripletMatrix full(3, SPOOLES_REAL, SPOOLES_NONSYMMETRIC);
  for (int i = 0; i < 3; ++i) {
    diag.add(i, i, 4.0 + i);
    diagN.add(i, i, 4.0 + i);
    // Diagonal entries are 5. Off the diagonal, entry (i,j) is 1 + i - 0.5*j, so (1,0) is 2.0
    // while (0,1) is 0.5, which makes the matrix nonsymmetric.
    for (int j = 0; j < 3; ++j) full.add(i, j, i == j ? 5.0 : 1.0 + i - 0.5 * j);
  }
  // The symmetry option is given only to the factoring run. The solving run passes just -n and
  // -m=2.
  const Case cases[] = {{"1 x 1", one, "-s=0"},
                        {"diag(4,5,6)", diag, "-s=0"},
                        {"diag(4,5,6), nonsymmetric", diagN, "-s=2"},
                        {"3 x 3 nonsymmetric", full, "-s=2"}};
  for (const Case &c : cases) {
    // Labels any failure with the case that produced it, since all four cases run in one test.
    SCOPED_TRACE(c.name);
    const DenseData b = rightHandSides(c.a.n, 1, 1);
    Workspace ws;
    ws.put("k.smb", sparseFileBinary(c.a));
    const ProgramResult factor = ws.run({"solver", nArg(c.a.n), "-m=1", c.symmetry});
    ASSERT_EQ(factor.status, 1) << factor.err;
    ws.put("f.dmb", denseFileBinary(b));
    const ProgramResult solve = ws.run({"solver", nArg(c.a.n), "-m=2"});
    ASSERT_EQ(solve.status, 1) << solve.out << solve.err;
    EXPECT_EQ(solve.err, "");
    // The bound is tighter than elsewhere because these systems are tiny and well conditioned.
    EXPECT_LT(solutionResidual(c.a, ws.dense("x.dmb"), b), 1e-14);
  }
}

// At -v=-1 only the banner and the "Factorization completed" line disappear; every other step
// still reports.
TEST(SolverRun, QuietLevelDropsBannerAndFactorizationLineOnly) {
  const TripletMatrix a = gridLaplacian(3, 3);
  Workspace ws;
  ws.put("k.smb", sparseFileBinary(a));
  ws.put("f.dmb", denseFileBinary(rightHandSides(a.n, 1, 1)));
  // -z makes the full run write k.fmb, so that the factorization file line can be shown to survive
  // the quiet level.
  const ProgramResult r = ws.run({"solver", nArg(a.n), "-v=-1", "-z=k.fmb"});
  EXPECT_EQ(Report_maskTimes(r.out),
            "CPU T : Sparse Matrix A : 'k.smb' read. (Type=REAL, Size=0 K)\n"
            "CPU T : Right Hand Side Matrix : 'f.dmb' read. (Type=REAL, Size=0 K)\n"
            "CPU T : total factor time\n"
            "CPU T : Factorization File : 'k.fmb' written.\n"
            "CPU T : Solve completed.\n"
            "CPU T : Solution Matrix : 'x.dmb' written. (Type=REAL)\n"
            "CPU T : Free solver workspace\n"
            "CPU T : Total solver time.\n");
  EXPECT_EQ(r.status, 1);
}

// At -v=1 the parsed input is echoed between the banner and the first load. facFile prints as
// (null) because no -z was given.
TEST(SolverRun, StatisticsLevelPrintsTheSummaryBeforeTheLoads) {
  const TripletMatrix a = complexSymmetric(5);
  Workspace ws;
  ws.put("k.smb", sparseFileBinary(a));
  ws.put("f.dmb", denseFileBinary(rightHandSides(a.n, 1, 2)));
  const ProgramResult r = ws.run({"solver", nArg(a.n), "-v=1", "-p=0.5"});
  const std::string expected =
      std::string(bannerLines) +
      "\n solver input :\n msglvl       = 1\n mode         = 0\n nrow         = 5\n"
      " type         = 1\n symmetryflag = 0\n mtxFile      = k.smb\n rhsFile      = f.dmb\n"
      " solFile      = x.dmb\n facFile      = (null)\n patch        = 0.5\n\n"
      "CPU T : Sparse Matrix A : 'k.smb' read. (Type=COMPLEX, Size=0 K)\n";
  // Only the prefix is compared, since the lines after the loads are not fixed here.
  EXPECT_EQ(Report_maskTimes(r.out).substr(0, expected.size()), expected);
  EXPECT_EQ(r.status, 1);
}

// Without pivoting or a patch, zero pivots make the factorization fail.
TEST(SolverRun, FailedFactorizationLeavesItsCodeInTheErrorFile) {
  const TripletMatrix a = zeroDiagonalPairs(4);  // zero pivots and no pivoting
  Workspace ws;
  ws.put("k.smb", sparseFileBinary(a));
  ws.put("f.dmb", denseFileBinary(rightHandSides(a.n, 1, 1)));
  // -z is given so the test can show that no factorization file is written after a failure.
  const ProgramResult r = ws.run({"solver", nArg(a.n), "-z=k.fmb"});
  EXPECT_EQ(r.status, 255);
  const std::string out = Report_maskTimes(r.out);
  const std::string failed = "ERROR : Factorization failed : [0,";
  const size_t at = out.rfind(failed);
  ASSERT_NE(at, std::string::npos) << r.out;
  // Takes what lies between "[0," and the closing "].\n". For example, output ending in "[0,3].\n"
  // yields the code "3".
  const std::string code = out.substr(at + failed.size(), out.size() - at - failed.size() - 3);
  EXPECT_EQ(out.substr(out.size() - 3), "].\n");
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
  // The error file holds exactly the code from the message, followed by a newline.
  EXPECT_EQ(readFileBytes(ws.dir.file("factor.err")), code + "\n");
  EXPECT_EQ(out.find("Factorization completed"), std::string::npos);
  EXPECT_FALSE(fileExists(ws.dir.file("k.fmb")));
  EXPECT_FALSE(fileExists(ws.dir.file("x.dmb")));
}

// The same matrix that fails above factors once -p gives a patch value, and no error file is
// written.
TEST(SolverRun, PatchValueLetsTheFactorizationGoOn) {
  const TripletMatrix a = zeroDiagonalPairs(4);
  Workspace ws;
  ws.put("k.smb", sparseFileBinary(a));
  ws.put("f.dmb", denseFileBinary(rightHandSides(a.n, 1, 1)));
  const ProgramResult r = ws.run({"solver", nArg(a.n), "-p=1e-6"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_FALSE(fileExists(ws.dir.file("factor.err")));
}

// A diagonal system of order 15000, with entries cycling through 2 to 8 (2.0 + i % 7). The order
// is passed literally as -n=15000.
TEST(SolverRun, LargestAcceptedSystemSolves) {
  TripletMatrix a(15000, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < a.n; ++i) a.entries.push_back({i, i, 2.0 + i % 7, 0.0});
  const DenseData b = rightHandSides(a.n, 1, 1);
  Workspace ws;
  ws.put("k.smb", sparseFileBinary(a));
  ws.put("f.dmb", denseFileBinary(b));
  const ProgramResult r = ws.run({"solver", "-n=15000"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_LT(solutionResidual(a, ws.dense("x.dmb"), b), 1e-14);
}

// A real factorization file meets a complex right hand side.
TEST(SolverRun, SolveOnlyRefusesARightHandSideOfAnotherTypeThanTheFile) {
  const TripletMatrix a = gridLaplacian(2, 2);
  Workspace ws;
  ws.put("k.smb", sparseFileBinary(a));
  ASSERT_EQ(ws.run({"solver", "-n=4", "-m=1"}).status, 1);
  ws.put("f.dmb", denseFileBinary(rightHandSides(4, 1, 2)));
  const ProgramResult r = ws.run({"solver", "-n=4", "-m=2"});
  EXPECT_EQ(r.status, 255);
  // The refusal comes right after the factorization file's read line on standard output, and no
  // solve follows it.
  EXPECT_NE(Report_maskTimes(r.out).find(
                "CPU T : Factorization File : 'k.fmb' read.\n"
                "ERROR : Right Hand Side Matrix : entry type COMPLEX, but the factorization is "
                "REAL.\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fileExists(ws.dir.file("x.dmb")));
}

// Mode 2 with no factorization file: the only message goes to standard error, and the run stops
// with status 255.
TEST(SolverRun, SolveOnlyWithoutFactorizationFileFails) {
  Workspace ws;
  ws.put("f.dmb", denseFileBinary(rightHandSides(4, 1, 1)));
  const ProgramResult r = ws.run({"solver", "-n=4", "-m=2"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "ERROR : Cannot open file k.fmb.\n");
  EXPECT_EQ(r.out.find("Solve completed"), std::string::npos);
}

// The read line becomes the error line on standard output, and the library's reader adds its own
// message on standard error.
TEST(SolverRun, MissingMatrixFileFailsAfterItsReadLine) {
  Workspace ws;
  const ProgramResult r = ws.run({"solver", "-n=4", "-a=none.smb"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, std::string(bannerLines) +
                       "ERROR : Reading Sparse Matrix A : 'none.smb' failed [0].\n");
  EXPECT_EQ(r.err, "Error in InpMtx_readFromSMFile : unable to open file none.smb.\n");
}

}  // namespace

namespace {

// The bundled example, as the README's run command solves it.
TEST(SolverExample, BundledCantileverSolvesWithASmallResidual) {
  // Rebuilds the model in memory to obtain K and the load for judging the residual. The solver
  // itself reads the bundled files from the source tree.
  const CantileverProblem p = Cantilever_build(CantileverModel{});
  TripletMatrix k(p.neq, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (const SparseTriplet &t : p.stiffness) k.add(t.row, t.column, t.value);
  DenseData f;
  f.nrow = p.neq;
  f.ncol = 1;
  f.values = p.load;

  const std::string example = std::string(ZENDROVA_SOURCE_DIR) + "/examples/cantilever/";
  Workspace ws;
  const ProgramResult r = ws.run({"solver", "-a=" + example + "k.smb", "-b=" + example + "f.dmb",
                                  "-x=x.dmb", nArg(p.neq)});
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  // The bound is looser than for the grid problems; the test holds only this bound for this
  // system.
  EXPECT_LT(solutionResidual(k, ws.dense("x.dmb"), f), 1e-9);
}

// The bundled example's factorization file with one word changed, with its
// check and without it, and another file given as one: refused, with the
// walk's line and then the read's own, status 255 and no solution.
TEST(SolverExample, DamagedFactorizationFilesAreRefused) {
  const std::string example = std::string(ZENDROVA_SOURCE_DIR) + "/examples/cantilever/";
  // The order comes from the rebuilt model, so -n matches the bundled files.
  const int n = Cantilever_build(CantileverModel{}).neq;
  Workspace ws;
  ASSERT_EQ(ws.run({"solver", "-a=" + example + "k.smb", nArg(n), "-m=1", "-z=k.fmb"}).status, 1);
  const std::string whole = readFileBytes(ws.dir.file("k.fmb"));
  ASSERT_GT(whole.size(), 200u);
  // The file minus its last 16 bytes, which the test treats as its check. Changing records then
  // tests the checks on the contents alone.
  const std::string records = whole.substr(0, whole.size() - 16);

  struct Change {
    size_t offset;
    int32_t value;
  };
  // Each change writes one 32-bit word at a byte offset. Four spot changes come first, then every
  // word from offset 56 to 120 is set to each of 0 to 3: 17 offsets × 4 values, 72 changes in all.
  std::vector<Change> changes = {{0, 0}, {48, 1}, {12, 3}, {56, -1}};
  for (size_t offset = 56; offset <= 120; offset += 4) {
    for (int32_t v = 0; v <= 3; ++v) changes.push_back({offset, v});
  }
  auto expectRefused = [&](const std::string &file) {
    std::remove(ws.dir.file("x.dmb").c_str());
    const ProgramResult r = ws.run({"solver", "-b=" + example + "f.dmb", "-x=x.dmb", nArg(n),
                                    "-m=2", "-z=" + file});
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_FALSE(fileExists(ws.dir.file("x.dmb")));
    const std::string last = "ERROR : Reading file " + file + ".\n";
    ASSERT_GT(r.err.size(), last.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
    EXPECT_EQ(r.err.compare(0, 14 + file.size(), "ERROR : File " + file + " "), 0) << r.err;
  };
  for (const bool withCheck : {true, false}) {
    // With the check, the first few stand for all: any change fails it.
    const size_t count = withCheck ? 4 : changes.size();
    for (size_t i = 0; i < count; ++i) {
      const Change &c = changes[i];
      // Without the check, the changed copy starts from the truncated records.
      std::string changed = withCheck ? whole : records;
      int32_t old;
      // memcpy reads and writes the word in host byte order without needing the offset to be
      // aligned for int32_t.
      memcpy(&old, &changed[c.offset], 4);
      // A change that leaves the word as it was would not damage the file, so it is skipped.
      if (old == c.value) continue;
      memcpy(&changed[c.offset], &c.value, 4);
      SCOPED_TRACE(std::to_string(c.offset) + " = " + std::to_string(c.value) +
                   (withCheck ? ", with check" : ", without check"));
      ws.put("c.fmb", changed);
      expectRefused("c.fmb");
    }
  }
  // A sparse matrix file is not a factorization.
  expectRefused(example + "k.smb");
}

}  // namespace
