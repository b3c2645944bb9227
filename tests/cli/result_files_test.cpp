// The files the two modes write replace the earlier ones only when
// complete: failed writes (a file-size limit, a full file system), a run
// killed in the middle of a write, and solve-only runs reading the
// factorization file while another run replaces it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/bind_mount.h"
#include "support/child_process.h"
#include "support/eigen_reference.h"
#include "support/file_systems.h"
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

// Names at and near the longest a file system takes (255 bytes).
const std::string name250 = std::string(246, 'n') + ".dmb";
const std::string name255 = std::string(251, 'n') + ".dmb";

INSTANTIATE_TEST_SUITE_P(
    LongNames, FailedWrites,
    testing::Values(
        FailedWrite{"solution_name_of_250", {"-x=" + name250}, false, 4096, {name250}, dmbFailed,
                    "ERROR : Writing Solution Matrix : '" + name250 + "' failed [-2].\n", {"written"}},
        FailedWrite{"solution_name_of_255", {"-x=" + name255}, false, 4096, {name255}, dmbFailed,
                    "ERROR : Writing Solution Matrix : '" + name255 + "' failed [-2].\n", {"written"}},
        FailedWrite{"factorization_file_name_of_255", {"-m=1", "-z=" + name255}, false, 4096,
                    {name255}, "ERROR : Writing file " + name255 + ".\n", "", {"Factorization File"}},
        FailedWrite{"eigenvectors_name_of_255", {"-w=1e-10", "-e=" + name250, "-x=" + name255}, true,
                    4096, {name250, name255}, dmbFailed,
                    "ERROR : Writing Eigenvectors : '" + name255 + "' failed [-2].\n", {"written"}}),
    [](const testing::TestParamInfo<FailedWrite> &info) { return std::string(info.param.name); });

TEST(ResultFiles, LongestNamesAreWrittenWhole) {
  Workspace ws;
  const SolverSetup s;
  s.put(ws);
  ASSERT_EQ(ws.run({"solver", nArg(600), "-x=" + name255}).status, 1);
  EXPECT_LT(solutionResidual(s.a, ws.dense(name255), s.b), 1e-12);
  const LanczosSetup l;
  ws.put("kl.smb", l.K);
  ws.put("ml.smb", l.M);
  const ProgramResult r = ws.run({"lanczos", nArg(l.n), "-a=kl.smb", "-b=ml.smb", "-w=1e-10",
                                  "-e=" + name250, "-x=" + name255});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const DenseData e = ws.dense(name250);
  ASSERT_EQ(e.values.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(e.values[k], 3.0 * Eigen_chainEigenvalue(k + 1, l.n), 1e-8);
  }
  EXPECT_EQ(ws.dense(name255).ncol, 4);
  EXPECT_EQ(filesIn(ws.dir.path()),
            (std::set<std::string>{"k.smb", "f.dmb", "kl.smb", "ml.smb", name250, name255}));
}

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

// Rewrites file in place again and again until the stop file appears (or
// after 2000 rewrites): over its bytes without truncating it, a piece at
// a time, and as cp does (truncated, then written); with the contents
// given in turn, each left in place a while (so that runs meet whole
// files as well as files in the middle of a rewrite). 0 when every write
// went through.
int rewriteInPlace(const std::string &file, const std::vector<std::string> &contents,
                   const std::string &stop) {
  for (int k = 0; k < 2000 && !fileExists(stop); ++k) {
    const std::string &bytes = contents[static_cast<size_t>(k) % contents.size()];
    const int fd = open(file.c_str(), O_WRONLY | (k % 2 == 0 ? 0 : O_TRUNC));
    if (fd < 0) return 1;
    for (size_t done = 0; done < bytes.size();) {
      const size_t piece = std::min<size_t>(4096, bytes.size() - done);
      const ssize_t n = write(fd, bytes.data() + done, piece);
      if (n <= 0) return 2;
      done += static_cast<size_t>(n);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

// Solve-only runs while another program rewrites their factorization file
// in place, with the factorization of another matrix of the same pattern
// (a file of the same length: its bytes are overwritten one piece at a
// time, so a run may meet a mix of the two), or with garbage: each run
// solves one of the two systems correctly or is refused in one line, and
// none ends by a signal.
TEST(ResultFiles, SolveOnlyRunsBesideAnInPlaceRewriteOfTheirFactorizationFile) {
  SolverSetup first;
  first.a = gridLaplacian(50, 40);
  first.b = rightHandSides(first.a.n, 2, 1);
  SolverSetup second = first;
  second.a = Eigen_scaled(first.a, 3.0);
  std::vector<std::string> contents;
  for (const SolverSetup *s : {&first, &second}) {
    Workspace factoring;
    s->put(factoring);
    ASSERT_EQ(factoring.run({"solver", nArg(s->a.n), "-m=1"}).status, 1);
    contents.push_back(readFileBytes(factoring.dir.file("k.fmb")));
  }
  ASSERT_EQ(contents[0].size(), contents[1].size());
  ASSERT_NE(contents[0], contents[1]);
  contents.push_back(std::string(contents[0].size() / 2, '\0'));
  contents.push_back(contents[1].substr(0, contents[1].size() / 3));

  Workspace ws;
  first.put(ws);
  ws.put("k.fmb", contents[0]);
  TempDir control;
  const std::string stop = control.file("stop");
  ChildProcess rewriter([&] { return rewriteInPlace(ws.dir.file("k.fmb"), contents, stop); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int runs = 0, solved = 0, refused = 0;
  for (; runs < 150 && std::chrono::steady_clock::now() < deadline; ++runs) {
    unlink(ws.dir.file("x.dmb").c_str());
    const ProgramResult r = ws.run({"solver", nArg(first.a.n), "-m=2"});
    ASSERT_EQ(r.signal, 0) << "run " << runs;
    if (r.status == 255) {
      ++refused;
      EXPECT_NE(r.err, "") << "run " << runs;
      EXPECT_FALSE(fileExists(ws.dir.file("x.dmb"))) << "run " << runs;
      continue;
    }
    ASSERT_EQ(r.status, 1) << "run " << runs << "\n" << r.out << r.err;
    ++solved;
    const DenseData x = ws.dense("x.dmb");
    const double residual =
        std::min(solutionResidual(first.a, x, first.b), solutionResidual(second.a, x, first.b));
    EXPECT_LT(residual, 1e-12) << "run " << runs;
  }
  writeFileBytes(stop, "");
  EXPECT_EQ(rewriter.wait(), 0);
  EXPECT_GE(runs, 10);
  EXPECT_EQ(solved + refused, runs);
  EXPECT_GT(solved, 0);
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

// Result files behind descriptor 3 (as a shell's "3> >(gzip > k.fmb.gz)"
// gives it), named /dev/fd/3 or through a link to it: the pipe receives
// byte for byte what a run into a regular file writes there.
struct DescriptorCase {
  const char *name;
  bool lanczos;
  std::vector<std::string> regular;  // after the mode word, -n and the inputs
  std::string file;                  // the regular file those write
  std::vector<std::string> piped;    // the same run with that file behind descriptor 3
};
void PrintTo(const DescriptorCase &c, std::ostream *os) { *os << c.name; }

class ResultFilesBehindADescriptor : public testing::TestWithParam<DescriptorCase> {};

TEST_P(ResultFilesBehindADescriptor, ReceiveWhatARegularFileReceives) {
  const DescriptorCase &c = GetParam();
  Workspace ws;
  const SolverSetup s;
  const LanczosSetup l;
  c.lanczos ? l.put(ws) : s.put(ws);
  for (const char *link : {"piped.dmb", "piped.dma", "piped.fmb"}) {
    ASSERT_EQ(symlink("/dev/fd/3", ws.dir.file(link).c_str()), 0);
  }
  std::vector<std::string> args{c.lanczos ? "lanczos" : "solver", nArg(600)};
  if (c.lanczos) args.push_back("-w=1e-10");
  std::vector<std::string> regular = args;
  regular.insert(regular.end(), c.regular.begin(), c.regular.end());
  const ProgramResult first = ws.run(regular);
  ASSERT_EQ(first.status, c.lanczos ? 0 : 1) << first.out << first.err;
  const std::string expected = readFileBytes(ws.dir.file(c.file));
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(unlink(ws.dir.file(c.file).c_str()), 0);
  const std::set<std::string> before = filesIn(ws.dir.path());

  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::string received;
  std::thread host([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
  });
  std::vector<std::string> piped = args;
  piped.insert(piped.end(), c.piped.begin(), c.piped.end());
  const ProgramResult r = ws.run(piped, {}, fds[1]);
  close(fds[1]);
  host.join();
  close(fds[0]);
  EXPECT_EQ(r.status, first.status) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(received == expected) << received.size() << " bytes, not " << expected.size();
  EXPECT_EQ(filesIn(ws.dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultFilesBehindADescriptor,
    testing::Values(
        DescriptorCase{"factorization_file", false, {"-m=1", "-z=k.fmb"}, "k.fmb", {"-m=1", "-z=/dev/fd/3"}},
        DescriptorCase{"factorization_file_through_a_link", false, {"-m=1", "-z=k.fmb"}, "k.fmb",
                       {"-m=1", "-z=piped.fmb"}},
        DescriptorCase{"factorization_file_in_full_analysis", false, {"-z=k.fmb", "-x=x.dmb"}, "k.fmb",
                       {"-z=/dev/fd/3", "-x=x.dmb"}},
        DescriptorCase{"solution_through_a_link", false, {"-x=x.dmb"}, "x.dmb", {"-x=piped.dmb"}},
        DescriptorCase{"solution_text_through_a_link", false, {"-x=x.dma"}, "x.dma", {"-x=piped.dma"}},
        DescriptorCase{"eigenvectors_through_a_link", true, {"-e=e.dmb", "-x=x.dmb"}, "x.dmb",
                       {"-e=e.dmb", "-x=piped.dmb"}},
        DescriptorCase{"eigenvalues_through_a_link", true, {"-e=e.dma", "-x=x.dmb"}, "e.dma",
                       {"-e=piped.dma", "-x=x.dmb"}}),
    [](const testing::TestParamInfo<DescriptorCase> &info) { return std::string(info.param.name); });

// A sticky directory, as /tmp is, holding writable files of the directory's
// owner and files of the user who runs: the run, by that user, writes the
// owner's files in place (no rename may replace them) and replaces its own,
// and a lanczos run writes both its files.
TEST(ResultFiles, StickyDirectoryWithFilesOfTwoOwners) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "files of two owners can only be made as root";
  }
  const uid_t user = 65534;
  Workspace ws;
  ASSERT_EQ(chmod(ws.dir.path().c_str(), 01777), 0);
  const SolverSetup s;
  const LanczosSetup l;
  s.put(ws);
  ws.put("kl.smb", l.K);
  ws.put("ml.smb", l.M);
  // The directory owner's files, then the user's.
  const std::vector<std::string> names = {"x.dmb", "v.dmb", "own.dmb", "e.dmb"};
  auto usersFile = [](const std::string &name) { return name == "own.dmb" || name == "e.dmb"; };
  std::map<std::string, ino_t> inodes;
  for (const std::string &name : names) {
    ws.put(name, earlierDense(false, 3));
    ASSERT_EQ(chmod(ws.dir.file(name).c_str(), 0666), 0);
    if (usersFile(name)) {
      ASSERT_EQ(chown(ws.dir.file(name).c_str(), user, user), 0);
    }
    struct stat st;
    ASSERT_EQ(stat(ws.dir.file(name).c_str(), &st), 0);
    inodes[name] = st.st_ino;
  }
  // 0 when every run went through; otherwise the number of the run that did not.
  ChildProcess child([&] {
    if (setgid(user) != 0 || setuid(user) != 0) return 9;
    if (ws.run({"solver", nArg(600), "-x=x.dmb"}).status != 1) return 1;
    if (ws.run({"solver", nArg(600), "-x=own.dmb"}).status != 1) return 2;
    if (ws.run({"lanczos", nArg(l.n), "-a=kl.smb", "-b=ml.smb", "-w=1e-10", "-e=e.dmb", "-x=v.dmb"})
            .status != 0) return 3;
    return 0;
  });
  EXPECT_EQ(child.wait(), 0);
  for (const std::string &name : names) {
    struct stat st;
    ASSERT_EQ(stat(ws.dir.file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_ino == inodes[name], !usersFile(name)) << name;
    EXPECT_EQ(st.st_uid, usersFile(name) ? user : 0u) << name;
  }
  EXPECT_LT(solutionResidual(s.a, ws.dense("x.dmb"), s.b), 1e-12);
  EXPECT_LT(solutionResidual(s.a, ws.dense("own.dmb"), s.b), 1e-12);
  const DenseData e = ws.dense("e.dmb");
  ASSERT_EQ(e.values.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(e.values[k], 3.0 * Eigen_chainEigenvalue(k + 1, l.n), 1e-8);
  }
  EXPECT_EQ(ws.dense("v.dmb").ncol, 4);
  for (const std::string &name : filesIn(ws.dir.path())) {
    EXPECT_NE(name[0], '.') << name;
  }
}

// A result file that is a bind mount (a host file mounted into a
// container) is written in place; two directories that are bind mounts of
// each other are one directory, so two outputs in them are one file.
TEST(ResultFiles, BindMountedFilesAndDirectories) {
  Workspace ws;
  const SolverSetup s;
  const LanczosSetup l;
  s.put(ws);
  ws.put("kl.smb", l.K);
  ws.put("ml.smb", l.M);
  TempDir host;
  writeFileBytes(host.file("x.dmb"), earlierDense(false, 3));
  writeFileBytes(host.file("e.dma"), earlierDense(true, 3));
  ws.put("x.dmb", "under the mount");
  ws.put("e.dma", "under the mount");
  ASSERT_EQ(mkdir(ws.dir.file("b1").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(ws.dir.file("b2").c_str(), 0755), 0);
  BindMount solution(host.file("x.dmb"), ws.dir.file("x.dmb"));
  if (!solution.mounted()) {
    GTEST_SKIP() << solution.why();
  }
  BindMount eigenvalues(host.file("e.dma"), ws.dir.file("e.dma"));
  BindMount directory(ws.dir.file("b1"), ws.dir.file("b2"));
  ASSERT_TRUE(eigenvalues.mounted() && directory.mounted());

  ProgramResult r = ws.run({"solver", nArg(600)});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  DenseData x;
  ASSERT_TRUE(parseDenseBinary(readFileBytes(host.file("x.dmb")), &x));
  EXPECT_LT(solutionResidual(s.a, x, s.b), 1e-12);

  r = ws.run({"lanczos", nArg(l.n), "-a=kl.smb", "-b=ml.smb", "-w=1e-10", "-e=e.dma", "-x=v.dmb"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  DenseData e;
  ASSERT_TRUE(parseDenseText(readFileBytes(host.file("e.dma")), &e));
  ASSERT_EQ(e.values.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(e.values[k], 3.0 * Eigen_chainEigenvalue(k + 1, l.n), 1e-8);
  }
  EXPECT_EQ(ws.dense("v.dmb").ncol, 4);
  EXPECT_EQ(filesIn(host.path()), (std::set<std::string>{"x.dmb", "e.dma"}));

  r = ws.run({"solver", nArg(600), "-x=b1/r.dmb", "-z=b2/r.dmb"});
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_NE(r.out.find("ERROR : -z and -x name the same file 'b2/r.dmb'.\n"), std::string::npos) << r.out;
  r = ws.run({"lanczos", nArg(l.n), "-a=kl.smb", "-b=ml.smb", "-e=b1/r.dma", "-x=b2/r.dma"});
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("ERROR : -e and -x name the same file 'b1/r.dma'.\n", 0), 0u) << r.err;
  EXPECT_EQ(filesIn(ws.dir.file("b1")), std::set<std::string>{});
}

// The eigenvalues of the chain that LanczosSetup holds, checked against
// the analytic values, and its four eigenvectors.
void expectChainResults(const std::string &values, const std::string &vectors) {
  DenseData e;
  ASSERT_TRUE(parseDenseBinary(readFileBytes(values), &e));
  ASSERT_EQ(e.values.size(), 4u);
  const LanczosSetup l;
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(e.values[k], 3.0 * Eigen_chainEigenvalue(k + 1, l.n), 1e-8);
  }
  DenseData x;
  ASSERT_TRUE(parseDenseBinary(readFileBytes(vectors), &x));
  EXPECT_EQ(x.ncol, 4);
}

// The two eigen files where the file system keeps no earlier file by an
// exchange or a hard link (exFAT, FAT, many FUSE and network mounts): the
// pair is replaced together or not at all. When the eigenvector file
// cannot be put in place, both earlier files are there byte for byte (a
// new eigenvalue file is gone) and nothing else is left; when it can,
// both are new. On a file system of refusals preloaded into the run, and
// on a real exFAT through FUSE where one can be mounted.
struct PairRun {
  bool earlierValues;   // e.dmb present before the run
  bool vectorsFail;     // the rename that puts x.dmb in place fails
};

void runPairWithoutExchangeOrLinks(const std::string &out, const char *refused) {
  const Workspace ws;
  const LanczosSetup l;
  l.put(ws);
  const std::string e = out + "/e.dmb";
  const std::string x = out + "/x.dmb";
  for (const PairRun c : {PairRun{true, true}, PairRun{false, true}, PairRun{true, false},
                          PairRun{false, false}}) {
    SCOPED_TRACE(std::string(c.earlierValues ? "earlier eigenvalues" : "no earlier eigenvalues") +
                 (c.vectorsFail ? ", eigenvectors not put in place" : ""));
    unlink(e.c_str());
    const std::string earlierValues = earlierDense(false, 3);
    const std::string earlierVectors = earlierDense(false, 4);
    if (c.earlierValues) writeFileBytes(e, earlierValues);
    writeFileBytes(x, earlierVectors);
    ProgramResult r;
    {
      const RefusedRenames refusals(std::string(refused) + (c.vectorsFail ? " onto:x.dmb:EIO" : ""),
                                    true);
      r = ws.run({"lanczos", nArg(l.n), "-w=1e-10", "-e=" + e, "-x=" + x});
    }
    std::set<std::string> expected{"x.dmb"};
    if (c.earlierValues || !c.vectorsFail) expected.insert("e.dmb");
    EXPECT_EQ(filesIn(out), expected);
    EXPECT_EQ(filesIn(ws.dir.path()), (std::set<std::string>{"k.smb", "m.smb"}));
    if (!c.vectorsFail) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.err, "");
      expectChainResults(e, x);
      continue;
    }
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_EQ(r.err, "Error in DenseMtx_writeToDMFile : unable to write file " + x + ".\n");
    EXPECT_NE(r.out.find("ERROR : Writing Eigenvectors : '" + x + "' failed [-2].\n"),
              std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
    EXPECT_EQ(readFileBytes(x), earlierVectors);
    if (c.earlierValues) {
      EXPECT_EQ(readFileBytes(e), earlierValues);
    } else {
      EXPECT_FALSE(fileExists(e));
    }
  }
}

TEST(ResultFiles, EigenPairWhereNeitherAnExchangeNorALinkKeepsTheEarlierFile) {
  const TempDir out;
  runPairWithoutExchangeOrLinks(out.path(), "exchange link");
}

TEST(ResultFiles, EigenPairOnExfat) {
  const ExfatMount exfat("16M");
  if (!exfat.mounted()) {
    GTEST_SKIP() << exfat.why();
  }
  // exFAT itself refuses the exchange and the link; only the second rename
  // is made to fail.
  runPairWithoutExchangeOrLinks(exfat.path(), "");
}

// The pair where a target refuses the rename at the commit (EBUSY: it
// became a mount point) and the copy in place runs out of room
// (full:NAME:BYTES stops the writes into the target there), and where the
// rename of x.dmb fails (EIO) and putting the earlier e.dmb back fails too.
// Afterwards each of the four files (earlier and new e.dmb and x.dmb) is
// whole in its target or under a name the error line gives; only where
// both earlier files are back in place are the new ones gone, and nothing
// else is left. A target that holds neither file whole holds a part.
enum class Holds { earlier, fresh, part };

struct PairFailure {
  const char *name;
  std::string refused;    // REFUSED_RENAMES
  int earlierValuesRows;  // rows of the earlier e.dmb: 12 + 8 rows bytes; 0 none
  bool valuesFail;        // the error line is e.dmb's (else x.dmb's)
  Holds e;                // what e.dmb holds after the run
  Holds x;                // what x.dmb holds after the run
};
void PrintTo(const PairFailure &c, std::ostream *os) { *os << c.name; }

class EigenPairCommitFailures : public testing::TestWithParam<PairFailure> {};

// The name a sentence of the error line gives ("" where it has none),
// read up to the sentence's end.
std::string keptName(const std::string &line, const std::string &sentence) {
  const size_t at = line.find(sentence);
  if (at == std::string::npos) return "";
  const size_t from = at + sentence.size();
  size_t end = line.find(". The ", from);
  if (end == std::string::npos) end = line.rfind(".\n");
  return end == std::string::npos || end < from ? "" : line.substr(from, end - from);
}

// Whether the bytes are the chain's four eigenvalues, checked against the
// analytic ones.
bool chainValues(const std::string &bytes) {
  DenseData e;
  if (!parseDenseBinary(bytes, &e) || e.values.size() != 4u) return false;
  const LanczosSetup l;
  for (int k = 0; k < 4; ++k) {
    if (std::fabs(e.values[k] - 3.0 * Eigen_chainEigenvalue(k + 1, l.n)) > 1e-8) return false;
  }
  return true;
}

// Whether the bytes are the chain's four eigenvectors, each checked by its
// residual against the analytic eigenvalue.
bool chainVectors(const std::string &bytes) {
  DenseData x;
  const LanczosSetup l;
  if (!parseDenseBinary(bytes, &x) || x.nrow != l.n || x.ncol != 4) return false;
  for (int k = 0; k < 4; ++k) {
    const double lambda = 3.0 * Eigen_chainEigenvalue(k + 1, l.n);
    if (!(Eigen_relativeResidual(l.K, nullptr, lambda, x.values.data() + k * l.n) < 1e-6)) {
      return false;
    }
  }
  return true;
}

// Whether the bytes are the beginning of one of the two files, short of its end.
bool partOf(const std::string &bytes, const std::string &one, const std::string &other) {
  for (const std::string *whole : {&one, &other}) {
    if (bytes.size() < whole->size() && whole->compare(0, bytes.size(), bytes) == 0) return true;
  }
  return false;
}

// What a target of the pair holds after the run: its earlier bytes (or,
// where it had none, no file), the whole new file, or the beginning of
// either (the new one kept under newName).
void expectTarget(Holds holds, const std::string &target, bool existed, const std::string &earlier,
                  const std::string &newName, bool (*whole)(const std::string &)) {
  SCOPED_TRACE(target);
  switch (holds) {
    case Holds::earlier:
      if (existed) {
        EXPECT_EQ(readFileBytes(target), earlier);
      } else {
        EXPECT_FALSE(fileExists(target));
      }
      break;
    case Holds::fresh:
      EXPECT_TRUE(whole(readFileBytes(target)));
      break;
    case Holds::part:
      EXPECT_TRUE(partOf(readFileBytes(target), readFileBytes(newName), earlier));
      break;
  }
}

TEST_P(EigenPairCommitFailures, KeepEveryFileWholeInPlaceOrNamed) {
  const PairFailure &c = GetParam();
  const Workspace ws;
  const LanczosSetup l;
  l.put(ws);
  const TempDir out;
  const std::string e = out.file("e.dmb");
  const std::string x = out.file("x.dmb");
  const std::string earlierValues = c.earlierValuesRows > 0 ? earlierDense(false, c.earlierValuesRows) : "";
  const std::string earlierVectors = earlierDense(false, 4);
  if (c.earlierValuesRows > 0) writeFileBytes(e, earlierValues);
  writeFileBytes(x, earlierVectors);
  ProgramResult r;
  {
    const RefusedRenames refusals(c.refused, true);
    r = ws.run({"lanczos", nArg(l.n), "-w=1e-10", "-e=" + e, "-x=" + x});
  }
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_EQ(r.signal, 0);
  const std::string failed = c.valuesFail ? e : x;
  const std::string other = c.valuesFail ? x : e;
  EXPECT_NE(r.out.find(std::string("ERROR : Writing ") + (c.valuesFail ? "Eigenvalues" : "Eigenvectors") +
                       " : '" + failed + "' failed [-2].\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;

  // The names the line gives, and the line rebuilt from them.
  const std::string newOwn = keptName(r.err, " The whole new file is kept as ");
  const std::string earlierOwn = keptName(r.err, " The earlier file is kept as ");
  const std::string newOther = keptName(r.err, " The whole new file " + other + " is kept as ");
  const std::string earlierOther = keptName(r.err, " The earlier file " + other + " is kept as ");
  std::string line = "Error in DenseMtx_writeToDMFile : unable to write file " + failed + ".";
  if (!newOwn.empty()) line += " The whole new file is kept as " + newOwn + ".";
  if (!earlierOwn.empty()) line += " The earlier file is kept as " + earlierOwn + ".";
  if (!newOther.empty()) line += " The whole new file " + other + " is kept as " + newOther + ".";
  if (!earlierOther.empty()) line += " The earlier file " + other + " is kept as " + earlierOther + ".";
  EXPECT_EQ(r.err, line + "\n");
  const std::string newE = c.valuesFail ? newOwn : newOther;
  const std::string earlierE = c.valuesFail ? earlierOwn : earlierOther;
  const std::string newX = c.valuesFail ? newOther : newOwn;
  const std::string earlierX = c.valuesFail ? earlierOther : earlierOwn;

  // Clean: both earlier files in place and nothing else. Otherwise every
  // file not in its target is named, and only those.
  const bool clean = c.e == Holds::earlier && c.x == Holds::earlier;
  std::set<std::string> expected{"x.dmb"};
  if (c.earlierValuesRows > 0 || c.e != Holds::earlier) expected.insert("e.dmb");
  for (const std::string *named : {&newE, &earlierE, &newX, &earlierX}) {
    if (!named->empty()) {
      EXPECT_EQ(named->rfind(out.path() + "/.", 0), 0u) << *named;
      expected.insert(named->substr(named->rfind('/') + 1));
    }
  }
  EXPECT_EQ(filesIn(out.path()), expected);

  const bool hadEarlierValues = c.earlierValuesRows > 0;
  EXPECT_EQ(earlierE.empty(), c.e == Holds::earlier || !hadEarlierValues);
  EXPECT_EQ(earlierX.empty(), c.x == Holds::earlier);
  EXPECT_EQ(newE.empty(), clean || c.e == Holds::fresh);
  EXPECT_EQ(newX.empty(), clean || c.x == Holds::fresh);
  if (!earlierE.empty()) {
    EXPECT_EQ(readFileBytes(earlierE), earlierValues);
  }
  if (!earlierX.empty()) {
    EXPECT_EQ(readFileBytes(earlierX), earlierVectors);
  }
  if (!newE.empty()) {
    EXPECT_TRUE(chainValues(readFileBytes(newE)));
  }
  if (!newX.empty()) {
    EXPECT_TRUE(chainVectors(readFileBytes(newX)));
  }

  expectTarget(c.e, e, hadEarlierValues, earlierValues, newE, chainValues);
  expectTarget(c.x, x, true, earlierVectors, newX, chainVectors);
}

// The earlier e.dmb of 3 rows is 36 bytes, of 10 rows 92; the new one 44.
// The earlier x.dmb is 44 bytes, the new one 19212.
INSTANTIATE_TEST_SUITE_P(
    Cases, EigenPairCommitFailures,
    testing::Values(
        // e.dmb refuses the rename: its copy in place stops at byte 40, the
        // earlier file's copy back fits; at byte 16 neither fits.
        PairFailure{"values_copy_cut_short_put_back", "onto:e.dmb:EBUSY full:e.dmb:40", 3, true,
                    Holds::earlier, Holds::earlier},
        PairFailure{"values_copy_cut_short", "onto:e.dmb:EBUSY full:e.dmb:16", 3, true,
                    Holds::part, Holds::earlier},
        PairFailure{"values_copy_cut_short_links_refused", "link onto:e.dmb:EBUSY full:e.dmb:16", 3,
                    true, Holds::part, Holds::earlier},
        // x.dmb refuses the rename: the same for its copy; e.dmb goes back
        // only where x.dmb holds its earlier file again.
        PairFailure{"vectors_copy_cut_short_put_back", "onto:x.dmb:EBUSY full:x.dmb:64", 3, false,
                    Holds::earlier, Holds::earlier},
        PairFailure{"vectors_copy_cut_short", "onto:x.dmb:EBUSY full:x.dmb:16", 3, false,
                    Holds::fresh, Holds::part},
        PairFailure{"vectors_copy_cut_short_no_earlier_values", "onto:x.dmb:EBUSY full:x.dmb:16", 0,
                    false, Holds::fresh, Holds::part},
        PairFailure{"vectors_copy_cut_short_without_exchange_or_links",
                    "exchange link onto:x.dmb:EBUSY full:x.dmb:16", 3, false, Holds::fresh,
                    Holds::part},
        // Both refuse the rename: e.dmb copied in place, then x.dmb's copy
        // stops; e.dmb is copied back where x.dmb could be.
        PairFailure{"both_copied_vectors_cut_short_put_back",
                    "onto:e.dmb:EBUSY onto:x.dmb:EBUSY full:x.dmb:64", 3, false, Holds::earlier,
                    Holds::earlier},
        PairFailure{"both_copied_vectors_cut_short", "onto:e.dmb:EBUSY onto:x.dmb:EBUSY full:x.dmb:16",
                    3, false, Holds::fresh, Holds::part},
        // e.dmb copied in place, x.dmb's rename fails: the earlier e.dmb is
        // copied back; where that copy stops (the earlier file is the
        // larger), the new e.dmb is whole in its temporary.
        PairFailure{"values_copied_vectors_fail_put_back", "onto:e.dmb:EBUSY onto:x.dmb:EIO", 3,
                    false, Holds::earlier, Holds::earlier},
        PairFailure{"values_copied_vectors_fail_copy_back_cut_short",
                    "onto:e.dmb:EBUSY onto:x.dmb:EIO full:e.dmb:50", 10, false, Holds::part,
                    Holds::earlier},
        // x.dmb's rename fails and so does the rename that puts the earlier
        // e.dmb back (the second onto it), whichever way kept it.
        PairFailure{"vectors_fail_restore_fails_link", "onto:x.dmb:EIO onto:e.dmb:EIO:1", 3, false,
                    Holds::fresh, Holds::earlier},
        PairFailure{"vectors_fail_restore_fails_exchange", "link onto:x.dmb:EIO onto:e.dmb:EIO:1", 3,
                    false, Holds::fresh, Holds::earlier},
        PairFailure{"vectors_fail_restore_fails_copy", "exchange link onto:x.dmb:EIO onto:e.dmb:EIO:1",
                    3, false, Holds::fresh, Holds::earlier}),
    [](const testing::TestParamInfo<PairFailure> &info) { return std::string(info.param.name); });

// A result file in a directory that refuses renames (append-only: files
// may be added and written, none renamed or removed), on a small tmpfs,
// against the same run into a plain directory there. The append-only
// directory is written in place from the start, as a plain write would:
// nearly full, it gets as far as a plain write does; roomy, the run
// succeeds and leaves no temporary. The plain directory's run needs room
// for the temporary beside the earlier file.
struct NearlyFull {
  const char *name;
  int earlierPages;      // the earlier solution's size
  int freePages;         // left free before the run; -1 roomy
  bool plainWriteFits;   // whether a plain write of the new solution fits
  bool plainRunFits;     // whether the run into the plain directory fits
};
void PrintTo(const NearlyFull &c, std::ostream *os) { *os << c.name; }

class ResultFilesInAnAppendOnlyDirectory : public testing::TestWithParam<NearlyFull> {};

TEST_P(ResultFilesInAnAppendOnlyDirectory, GetAsFarAsAPlainWrite) {
  const NearlyFull &c = GetParam();
  const SmallTmpfs fs("512k");
  if (!fs.mounted()) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << fs.why();
  }
  const Workspace ws;
  const SolverSetup s;  // a solution of 9612 bytes: three pages
  s.put(ws);
  ASSERT_EQ(ws.run({"solver", nArg(600)}).status, 1);
  const std::string solution = readFileBytes(ws.dir.file("x.dmb"));
  ASSERT_EQ(solution.size(), 9612u);
  const std::string earlier(static_cast<size_t>(c.earlierPages) * 4096, 'e');
  for (const char *sub : {"plain", "log"}) {
    ASSERT_EQ(mkdir(fs.dir().file(sub).c_str(), 0755), 0);
    writeFileBytes(fs.dir().file(sub) + "/x.dmb", earlier);
  }
  AppendOnlyDirectory appendOnly(fs.dir().file("log"));
  if (!appendOnly.set()) {
    GTEST_SKIP() << appendOnly.why();
  }
  if (c.freePages >= 0) {
    ASSERT_TRUE(fs.leaveFree("filler", c.freePages * 4096LL));
  }
  // What a plain write leaves, in a copy of the same state.
  const std::string plainWrite = fs.dir().file("plain/plain.dmb");
  writeFileBytes(fs.dir().file("plain/x.dmb"), "");  // its pages lent to the copy
  writeFileBytes(plainWrite, earlier);
  ASSERT_EQ(fs.freeBytes(), c.freePages >= 0 ? c.freePages * 4096LL : fs.freeBytes());
  FILE *stream = fopen(plainWrite.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  const bool fits = fwrite(solution.data(), 1, solution.size(), stream) == solution.size() &&
                    fflush(stream) == 0;
  fclose(stream);
  const std::string plainWritten = readFileBytes(plainWrite);
  EXPECT_EQ(fits, c.plainWriteFits);
  ASSERT_EQ(unlink(plainWrite.c_str()), 0);
  writeFileBytes(fs.dir().file("plain/x.dmb"), earlier);

  const std::string logged = fs.dir().file("log/x.dmb");
  const ProgramResult r = ws.run({"solver", nArg(600), "-x=" + logged});
  EXPECT_EQ(readFileBytes(logged), plainWritten);
  EXPECT_EQ(filesIn(fs.dir().file("log")), std::set<std::string>{"x.dmb"});
  if (c.plainWriteFits) {
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(readFileBytes(logged) == solution);
  } else {
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_EQ(r.err, dmbFailed);
    EXPECT_NE(r.out.find("ERROR : Writing Solution Matrix : '" + logged + "' failed [-2].\n"),
              std::string::npos) << r.out;
  }

  const std::string plain = fs.dir().file("plain/x.dmb");
  const ProgramResult p = ws.run({"solver", nArg(600), "-x=" + plain});
  EXPECT_EQ(p.status, c.plainRunFits ? 1 : 255) << p.out << p.err;
  EXPECT_TRUE(readFileBytes(plain) == (c.plainRunFits ? solution : earlier));
  EXPECT_EQ(filesIn(fs.dir().file("plain")), std::set<std::string>{"x.dmb"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultFilesInAnAppendOnlyDirectory,
    testing::Values(
        // Room for the new solution where the earlier one was, not beside it.
        NearlyFull{"nearly_full", 3, 1, true, false},
        // Too little even for a plain write: both get as far as two pages.
        NearlyFull{"too_full", 1, 1, false, false},
        NearlyFull{"roomy", 3, -1, true, true}),
    [](const testing::TestParamInfo<NearlyFull> &info) { return std::string(info.param.name); });

// The lanczos pair in a directory that refuses renames: both written in
// place, nothing else made.
TEST(ResultFiles, EigenPairInAnAppendOnlyDirectory) {
  const Workspace ws;
  const LanczosSetup l;
  l.put(ws);
  const TempDir out;
  writeFileBytes(out.file("e.dmb"), earlierDense(false, 3));
  AppendOnlyDirectory appendOnly(out.path());
  if (!appendOnly.set()) {
    GTEST_SKIP() << appendOnly.why();
  }
  const ProgramResult r =
      ws.run({"lanczos", nArg(l.n), "-w=1e-10", "-e=" + out.file("e.dmb"), "-x=" + out.file("x.dmb")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  expectChainResults(out.file("e.dmb"), out.file("x.dmb"));
  EXPECT_EQ(filesIn(out.path()), (std::set<std::string>{"e.dmb", "x.dmb"}));
}

// A rename still refused when the run puts its result in place (as if the
// file had become another mount since the open) puts the bytes into the
// file in place. Roomy, the file is the new result and no temporary stays.
// Where the file system fills up during that copy, the file holds part of
// the result, the temporary holds all of it and stays, and the error line
// names it: the solution's, and the factorization file's.
TEST(ResultFiles, CopyInPlaceThatCannotFinishKeepsTheWholeResultNamed) {
  const SmallTmpfs fs("512k");
  if (!fs.mounted()) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << fs.why();
  }
  const Workspace ws;
  const SolverSetup s;
  s.put(ws);
  struct Result {
    const char *name;
    std::vector<std::string> args;  // besides the result's own option
    const char *option;
    std::string errorLine;          // the first part, up to the kept name
    std::string outLine;            // a line of standard output, "" for none
  };
  const std::vector<Result> results = {
      {"x.dmb", {}, "-x=", "Error in DenseMtx_writeToDMFile : unable to write file ",
       "ERROR : Writing Solution Matrix : '"},
      {"k.fmb", {"-m=1"}, "-z=", "ERROR : Writing file ", ""},
  };
  for (const Result &result : results) {
    SCOPED_TRACE(result.name);
    for (const std::string &name : filesIn(fs.dir().path())) {
      unlink(fs.dir().file(name).c_str());
    }
    std::vector<std::string> plain = {"solver", nArg(600)};
    plain.insert(plain.end(), result.args.begin(), result.args.end());
    ASSERT_EQ(ws.run(plain).status, 1);
    const std::string whole = readFileBytes(ws.dir.file(result.name));
    ASSERT_GT(whole.size(), 2u * 4096u);
    const long long pages = (static_cast<long long>(whole.size()) + 4095) / 4096;
    const std::string target = fs.dir().file(result.name);
    for (const bool roomy : {true, false}) {
      SCOPED_TRACE(roomy ? "roomy" : "full during the copy");
      unlink(fs.dir().file("filler").c_str());
      writeFileBytes(target, earlierDense(false, 3));  // one page
      // Full: the temporary's pages and one more; with the earlier page
      // freed, the copy then finds two.
      ASSERT_TRUE(roomy || fs.leaveFree("filler", (pages + 1) * 4096));
      std::vector<std::string> args = plain;
      args.push_back(result.option + target);
      ProgramResult r;
      {
        const RefusedRenames refusals(std::string("onto:") + result.name + ":EXDEV", true);
        r = ws.run(args);
      }
      std::set<std::string> stray;
      for (const std::string &name : filesIn(fs.dir().path())) {
        if (name != result.name && name != "filler") stray.insert(name);
      }
      if (roomy) {
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(readFileBytes(target) == whole);
        EXPECT_EQ(stray, std::set<std::string>{});
        continue;
      }
      EXPECT_EQ(r.status, 255) << r.out << r.err;
      ASSERT_EQ(stray.size(), 1u);
      const std::string kept = fs.dir().file(*stray.begin());
      EXPECT_EQ(stray.begin()->rfind("." + std::string(result.name) + ".", 0), 0u)
          << *stray.begin();
      EXPECT_EQ(r.err, result.errorLine + target + ". The whole new file is kept as " + kept +
                           ".\n");
      if (!result.outLine.empty()) {
        EXPECT_NE(r.out.find(result.outLine + target + "' failed [-2].\n"), std::string::npos)
            << r.out;
      }
      EXPECT_TRUE(readFileBytes(kept) == whole);
      const std::string part = readFileBytes(target);
      EXPECT_LT(part.size(), whole.size());
      EXPECT_EQ(whole.compare(0, part.size(), part), 0);
    }
  }
}

}  // namespace
