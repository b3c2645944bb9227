// The files the two modes write replace the earlier ones only when
// complete: failed writes (a file-size limit, a full file system), a run
// killed in the middle of a write, and solve-only runs reading the
// factorization file while another run replaces it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/bind_mount.h"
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

}  // namespace
