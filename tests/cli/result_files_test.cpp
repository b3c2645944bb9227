// The files the two modes write replace the earlier ones only when
// complete: failed writes (a file-size limit, a full file system), a run
// killed in the middle of a write, and solve-only runs reading the
// factorization file while another run replaces it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/eigen_reference.h"
#include "support/run_program.h"
#include "support/solver_problem.h"
#include "support/workspace.h"

namespace {

std::string nArg(int n) { return "-n=" + std::to_string(n); }

// Earlier result files: sound dense files that no run of these tests makes.
std::string earlierDense(bool text, int nrow) {
  const DenseData d = rightHandSides(nrow, 1, 1);
  return text ? denseFileText(d) : denseFileBinary(d);
}

// A linear system large enough that its solution and factorization files
// pass a 4 KB limit, while the inputs are already on disk.
struct SolverSetup {
  TripletMatrix a = gridLaplacian(30, 20);
  DenseData b = rightHandSides(600, 2, 1);
  void put(const Workspace &ws) const {
    ws.put("k.smb", sparseFileBinary(a));
    ws.put("f.dmb", denseFileBinary(b));
  }
};

// A chain whose eigenvector file passes a 4 KB limit and whose eigenvalue
// file (4 values) does not.
struct LanczosSetup {
  int n = 600;
  TripletMatrix K = Eigen_scaled(laplacian1D(600), 3.0);
  TripletMatrix M = identity(600);
  void put(const Workspace &ws) const {
    ws.put("k.smb", K);
    ws.put("m.smb", M);
  }
};

struct FailedWrite {
  const char *name;
  std::vector<std::string> args;         // after the mode word and -n
  bool lanczos;
  long long limit;                       // bytes
  std::set<std::string> earlier;         // result files present before the run
  std::string err;                       // the whole of standard error
  std::string outLine;                   // the error line on standard output ("" none)
  std::vector<std::string> notWritten;   // report lines that must not appear
};
void PrintTo(const FailedWrite &c, std::ostream *os) { *os << c.name; }

class FailedWrites : public testing::TestWithParam<FailedWrite> {};

TEST_P(FailedWrites, LeaveTheEarlierFilesByteForByteAndNothingElse) {
  const FailedWrite &c = GetParam();
  Workspace ws;
  std::set<std::string> expected;
  if (c.lanczos) {
    const LanczosSetup s;
    s.put(ws);
    expected = {"k.smb", "m.smb"};
  } else {
    const SolverSetup s;
    s.put(ws);
    expected = {"k.smb", "f.dmb"};
  }
  std::vector<std::string> before;
  for (const std::string &name : c.earlier) {
    const bool text = name.size() > 4 && name.compare(name.size() - 4, 4, ".dma") == 0;
    before.push_back(earlierDense(text, 3 + static_cast<int>(before.size())));
    ws.put(name, before.back());
    expected.insert(name);
  }
  std::vector<std::string> args{c.lanczos ? "lanczos" : "solver", nArg(600)};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProgramResult r = ws.run(args, FileSizeLimit{c.limit, false});
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, c.err);
  if (!c.outLine.empty()) {
    EXPECT_NE(r.out.find(c.outLine), std::string::npos) << r.out;
  }
  for (const std::string &line : c.notWritten) {
    EXPECT_EQ(r.out.find(line), std::string::npos) << r.out;
  }
  size_t k = 0;
  for (const std::string &name : c.earlier) {
    EXPECT_EQ(readFileBytes(ws.dir.file(name)), before[k++]) << name;
  }
  EXPECT_EQ(filesIn(ws.dir.path()), expected);
}

const char *const dmbFailed = "Error in DenseMtx_writeToDMBFile : write failed.\n";
const char *const dmaFailed = "Error in DenseMtx_writeToDMAFile : write failed.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWrites,
    testing::Values(
        FailedWrite{"solution_binary", {}, false, 4096, {"x.dmb"}, dmbFailed,
                    "ERROR : Writing Solution Matrix : 'x.dmb' failed [-2].\n", {"written"}},
        FailedWrite{"solution_text", {"-x=x.dma"}, false, 4096, {"x.dma"}, dmaFailed,
                    "ERROR : Writing Solution Matrix : 'x.dma' failed [-2].\n", {"written"}},
        FailedWrite{"solution_new", {}, false, 4096, {}, dmbFailed,
                    "ERROR : Writing Solution Matrix : 'x.dmb' failed [-2].\n", {"written"}},
        FailedWrite{"factorization_file", {"-m=1", "-z=k.fmb"}, false, 4096, {"k.fmb"},
                    "ERROR : Writing file k.fmb.\n", "", {"Factorization File"}},
        FailedWrite{"factorization_file_in_full_analysis", {"-z=lu.fmb"}, false, 4096, {"lu.fmb", "x.dmb"},
                    "ERROR : Writing file lu.fmb.\n", "", {"Factorization File", "Solve"}},
        FailedWrite{"eigenvectors_binary", {"-w=1e-10"}, true, 4096, {"e.dmb", "x.dmb"}, dmbFailed,
                    "ERROR : Writing Eigenvectors : 'x.dmb' failed [-2].\n", {"written"}},
        FailedWrite{"eigenvectors_text", {"-w=1e-10", "-e=e.dma", "-x=x.dma"}, true, 4096,
                    {"e.dma", "x.dma"}, dmaFailed,
                    "ERROR : Writing Eigenvectors : 'x.dma' failed [-2].\n", {"written"}},
        FailedWrite{"eigenvalues_binary", {"-w=1e-10"}, true, 40, {"e.dmb", "x.dmb"}, dmbFailed,
                    "ERROR : Writing Eigenvalues : 'e.dmb' failed [-2].\n", {"written", "Eigenvectors"}},
        FailedWrite{"eigenvalues_text", {"-w=1e-10", "-e=e.dma", "-x=x.dma"}, true, 40,
                    {"e.dma", "x.dma"}, dmaFailed,
                    "ERROR : Writing Eigenvalues : 'e.dma' failed [-2].\n", {"written", "Eigenvectors"}}),
    [](const testing::TestParamInfo<FailedWrite> &info) { return std::string(info.param.name); });

// A small file system of its own, mounted for the test's life.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const char *size) {
    const std::string options = std::string("size=") + size;
    mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    error_ = errno;
  }
  ~SmallTmpfs() {
    if (mounted_) umount(dir_.path().c_str());
  }
  bool mounted() const { return mounted_; }
  const char *why() const { return strerror(error_); }
  const TempDir &dir() const { return dir_; }

 private:
  TempDir dir_;
  bool mounted_ = false;
  int error_ = 0;
};

TEST(ResultFiles, FullFileSystemLeavesTheEarlierSolution) {
  SmallTmpfs fs("300k");
  if (!fs.mounted()) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << fs.why();
  }
  Workspace ws;
  SolverSetup s;
  s.b = rightHandSides(600, 70, 1);  // a solution of 336 KB
  s.put(ws);
  const std::string earlier = earlierDense(false, 5);
  const std::string x = fs.dir().file("x.dmb");
  writeFileBytes(x, earlier);
  const ProgramResult r = ws.run({"solver", nArg(600), "-x=" + x});
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_EQ(r.err, dmbFailed);
  EXPECT_NE(r.out.find("ERROR : Writing Solution Matrix : '" + x + "' failed [-2].\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(readFileBytes(x), earlier);
  EXPECT_EQ(filesIn(fs.dir().path()), std::set<std::string>{"x.dmb"});
}

// The solve-only run of the setup's system: its status and the residual
// of its solution (x.dmb in the workspace).
double solveOnly(const Workspace &ws, const SolverSetup &s, const char *factorization,
                 std::string *trouble) {
  const ProgramResult r = ws.run({"solver", nArg(s.a.n), "-m=2", std::string("-z=") + factorization});
  if (r.status != 1 || r.signal != 0) {
    *trouble = "status " + std::to_string(r.status) + " signal " + std::to_string(r.signal) + "\n" +
               r.out + r.err;
    return 1.0;
  }
  return solutionResidual(s.a, ws.dense("x.dmb"), s.b);
}

TEST(ResultFiles, RunKilledWhileWritingLeavesTheEarlierFactorization) {
  Workspace ws;
  const SolverSetup s;
  s.put(ws);
  ASSERT_EQ(ws.run({"solver", nArg(600), "-m=1"}).status, 1);
  const std::string earlier = readFileBytes(ws.dir.file("k.fmb"));
  ASSERT_GT(earlier.size(), 4096u);
  const ProgramResult killed = ws.run({"solver", nArg(600), "-m=1"}, FileSizeLimit{4096, true});
  EXPECT_EQ(killed.signal, SIGXFSZ) << killed.out << killed.err;
  EXPECT_EQ(readFileBytes(ws.dir.file("k.fmb")), earlier);
  // What may stay behind is the killed run's temporary, named for the target.
  for (const std::string &name : filesIn(ws.dir.path())) {
    if (name != "k.smb" && name != "f.dmb" && name != "k.fmb") {
      EXPECT_EQ(name.rfind(".k.fmb.", 0), 0u) << name;
    }
  }
  std::string trouble;
  EXPECT_LT(solveOnly(ws, s, "k.fmb", &trouble), 1e-12) << trouble;
}

// One run rewrites the factorization file again and again while solve-only
// runs read it: each reads one whole file and solves.
TEST(ResultFiles, SolveOnlyRunsBesideARewriteOfTheirFactorizationFile) {
  Workspace ws;
  SolverSetup s;
  s.a = gridLaplacian(50, 40);
  s.b = rightHandSides(s.a.n, 2, 1);
  s.put(ws);
  ASSERT_EQ(ws.run({"solver", nArg(s.a.n), "-m=1"}).status, 1);
  TempDir control;
  const std::string stop = control.file("stop");
  // The rewriter ends at the stop file or after 200 runs; 0 if every run went through.
  ChildProcess rewriter([&] {
    for (int k = 0; k < 200 && !fileExists(stop); ++k) {
      if (ws.run({"solver", nArg(s.a.n), "-m=1"}).status != 1) return 1;
    }
    return 0;
  });
  Workspace reader;
  s.put(reader);
  const std::string shared = ws.dir.file("k.fmb");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int runs = 0;
  for (; runs < 40 && std::chrono::steady_clock::now() < deadline; ++runs) {
    std::string trouble;
    const double residual = solveOnly(reader, s, shared.c_str(), &trouble);
    ASSERT_LT(residual, 1e-12) << "run " << runs << ": " << trouble;
  }
  writeFileBytes(stop, "");
  EXPECT_EQ(rewriter.wait(), 0);
  EXPECT_GE(runs, 10);
  EXPECT_EQ(filesIn(ws.dir.path()), (std::set<std::string>{"k.smb", "f.dmb", "k.fmb"}));
}

// What a plain write keeps, through the real binary: the mode of an
// existing solution file, a symbolic link, a FIFO a host reads from.
TEST(ResultFiles, SolutionReplacementKeepsModeLinkAndFifo) {
  Workspace ws;
  const SolverSetup s;
  s.put(ws);
  ws.put("x.dmb", earlierDense(false, 3));
  ASSERT_EQ(chmod(ws.dir.file("x.dmb").c_str(), 0640), 0);
  ASSERT_EQ(ws.run({"solver", nArg(600)}).status, 1);
  struct stat st;
  ASSERT_EQ(lstat(ws.dir.file("x.dmb").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, static_cast<mode_t>(S_IFREG | 0640));
  EXPECT_LT(solutionResidual(s.a, ws.dense("x.dmb"), s.b), 1e-12);

  ASSERT_EQ(mkdir(ws.dir.file("out").c_str(), 0755), 0);
  ws.put("out/y.dma", earlierDense(true, 3));
  ASSERT_EQ(symlink("out/y.dma", ws.dir.file("y.dma").c_str()), 0);
  ASSERT_EQ(ws.run({"solver", nArg(600), "-x=y.dma"}).status, 1);
  ASSERT_EQ(lstat(ws.dir.file("y.dma").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_LT(solutionResidual(s.a, ws.dense("out/y.dma"), s.b), 1e-6);
  EXPECT_EQ(filesIn(ws.dir.file("out")), std::set<std::string>{"y.dma"});

  ASSERT_EQ(mkfifo(ws.dir.file("z.dmb").c_str(), 0600), 0);
  TempDir received;
  // The host side: reads the FIFO to its end and keeps what came.
  ChildProcess host([&] {
    writeFileBytes(received.file("z.dmb"), readFileBytes(ws.dir.file("z.dmb")));
    return 0;
  });
  ASSERT_EQ(ws.run({"solver", nArg(600), "-x=z.dmb"}).status, 1);
  EXPECT_EQ(host.wait(), 0);
  ASSERT_EQ(lstat(ws.dir.file("z.dmb").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  DenseData z;
  ASSERT_TRUE(parseDenseBinary(readFileBytes(received.file("z.dmb")), &z));
  EXPECT_LT(solutionResidual(s.a, z, s.b), 1e-12);
  EXPECT_EQ(filesIn(ws.dir.path()),
            (std::set<std::string>{"k.smb", "f.dmb", "x.dmb", "y.dma", "z.dmb", "out"}));
}

}  // namespace
