#include "frontend/factorization_file.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/factorization.h"
#include "frontend/factorization_walk.h"
#include "support/child_process.h"
#include "support/le_bytes.h"
#include "support/solver_problem.h"
#include "support/report_lines.h"
#include "support/run_program.h"
#include "support/solver_runs.h"
#include "support/sparse_reference.h"

namespace {

// Standard output and error of one call.
struct Captured {
  int result = 0;
  std::string out;
  std::string err;
};

template <typename F>
Captured capture(F call) {
  Captured c;
  fflush(stdout);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  c.result = call();
  fflush(stdout);
  fflush(stderr);
  c.err = testing::internal::GetCapturedStderr();
  c.out = testing::internal::GetCapturedStdout();
  return c;
}

std::string fileLineRest(const std::string &name, const char *verb) {
  return " : Factorization File : '" + name + "' " + verb + ".\n";
}

// Little-endian int32 record: size, then the entries.
std::string ivRecord(const int *entries, int size) {
  LeBytes b;
  b.i32(size);
  for (int k = 0; k < size; ++k) b.i32(entries[k]);
  return b.str();
}

// The check the file ends with, composed by hand: the tag, then the XXH3
// hash of the records, little-endian.
std::string checkFor(const std::string &records) {
  const uint64_t h = XXH3_64bits(records.data(), records.size());
  std::string bytes("XXH3-64", 8);
  for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<char>((h >> (8 * b)) & 0xFF));
  return bytes;
}

const size_t checkSize = 16;

// A 2-D grid problem of nx x ny equations in the requested kind; `seed`
// varies the values but not the pattern.
TripletMatrix gridProblem(int nx, int ny, int type, int symmetry, unsigned seed = 0) {
  TripletMatrix a(nx * ny, type, symmetry);
  const std::vector<double> jitter = sampleValues(4 * a.n, seed + 1);
  const double s = seed == 0 ? 0.0 : 0.2;
  for (int i = 0; i < a.n; ++i) {
    const double im = (type == SPOOLES_COMPLEX && symmetry != SPOOLES_HERMITIAN) ? s * jitter[4 * i + 3] : 0.0;
    a.add(i, i, (i % 5 == 2 && symmetry == SPOOLES_NONSYMMETRIC && seed == 0) ? 0.0 : 4.5 + s * jitter[4 * i], im);
    const bool east = (i % nx) + 1 < nx;
    const bool north = i + nx < a.n;
    if (east) a.add(i, i + 1, -1.0 + s * jitter[4 * i + 1], type == SPOOLES_COMPLEX ? 0.4 : 0.0);
    if (north) a.add(i, i + nx, -1.2 + s * jitter[4 * i + 2], type == SPOOLES_COMPLEX ? -0.3 : 0.0);
    if (symmetry == SPOOLES_NONSYMMETRIC) {
      if (east) a.add(i + 1, i, -0.6 + s * jitter[4 * i + 3]);
      if (north) a.add(i + nx, i, -0.9);
    }
  }
  return a;
}

// Matrices whose factorization has one front or no off-diagonal block.
TripletMatrix oneByOne() {
  TripletMatrix a(1, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  a.add(0, 0, 4.0);
  return a;
}

TripletMatrix diagonal456(int symmetry) {
  TripletMatrix a(3, SPOOLES_REAL, symmetry);
  for (int i = 0; i < 3; ++i) a.add(i, i, 4.0 + i);
  return a;
}

TripletMatrix full3(int type, int symmetry) {
  TripletMatrix a(3, type, symmetry);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (symmetry != SPOOLES_NONSYMMETRIC && j < i) continue;
      a.add(i, j, i == j ? 6.0 + i : 1.0 + 0.5 * i - 0.25 * j,
            type == SPOOLES_COMPLEX && i != j ? 0.5 : 0.0);
    }
  }
  return a;
}

// Sets up and factors a, writes its factorization file and returns its bytes.
std::string factorizationBytes(const TripletMatrix &a, double pivotTolerance, const std::string &name) {
  InpMtx *A = makeInpMtx(a);
  SolverContext ctx{};
  SolverContext_setupFromMatrix(&ctx, a.n, a.type, a.symmetry, A);
  int error = -1;
  const Captured c = capture([&] {
    if (SolverContext_factorMatrix(&ctx, A, &error, pivotTolerance, 0.0) != 1) return 0;
    return FactorizationFile_write(&ctx, name.c_str());
  });
  EXPECT_EQ(c.result, 1) << c.err;
  SolverContext_free(&ctx);
  InpMtx_free(A);
  return readFileBytes(name);
}

// Reads bytes as a factorization of a.n equations and solves for b on it;
// empty when the file is refused.
struct ReadOutcome {
  int result = 0;
  std::string err;
  std::vector<double> x;
};

// From memory, or (asStream) as a stream that holds the bytes.
ReadOutcome readAndSolve(const std::string &bytes, int n, const std::vector<double> &b, int ncol,
                         bool asStream = false) {
  ReadOutcome o;
  SolverContext ctx{};
  const Captured c = capture([&] {
    if (!asStream) {
      return FactorizationFile_readBytes(&ctx, reinterpret_cast<const unsigned char *>(bytes.data()),
                                         bytes.size(), n, "f");
    }
    FILE *in = bytes.empty() ? fopen("/dev/null", "rb")
                             : fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
    const int read = FactorizationFile_readStream(&ctx, in, n, "f");
    fclose(in);
    return read;
  });
  o.result = c.result;
  o.err = c.err;
  if (o.result == 1) o.x = solveOnContext(&ctx, b, ncol);
  SolverContext_free(&ctx);
  return o;
}

class FactorizationFile : public testing::Test {
 protected:
  void TearDown() override {
    SolverContext_free(&factored_);
    if (A_ != nullptr) InpMtx_free(A_);
    A_ = nullptr;
  }
  // Sets up and factors a into factored_.
  void factor(const TripletMatrix &a, double pivotTolerance) {
    A_ = makeInpMtx(a);
    SolverContext_setupFromMatrix(&factored_, a.n, a.type, a.symmetry, A_);
    int error = -1;
    const Captured c = capture(
        [&] { return SolverContext_factorMatrix(&factored_, A_, &error, pivotTolerance, 0.0); });
    ASSERT_EQ(c.result, 1);
  }

  TempDir dir_;
  SolverContext factored_{};
  InpMtx *A_ = nullptr;
};

// Every kind of factorization the solver mode makes reads back and solves
// bit for bit as the factored context does, with its check and without
// it, including those with one front or no block off the diagonal, which
// the library's own reader cannot set up.
TEST_F(FactorizationFile, EveryKindRoundTripsBitForBit) {
  struct Case {
    const char *name;
    TripletMatrix a;
    double pivotTolerance;
  };
  const std::vector<Case> cases = {
      {"real symmetric", gridProblem(7, 6, SPOOLES_REAL, SPOOLES_SYMMETRIC), 0.0},
      {"real symmetric, pivoting", gridProblem(7, 6, SPOOLES_REAL, SPOOLES_SYMMETRIC), 0.1},
      {"real nonsymmetric", gridProblem(7, 6, SPOOLES_REAL, SPOOLES_NONSYMMETRIC, 3), 0.0},
      {"real nonsymmetric, pivoting", gridProblem(7, 6, SPOOLES_REAL, SPOOLES_NONSYMMETRIC), 0.1},
      {"complex symmetric", gridProblem(5, 4, SPOOLES_COMPLEX, SPOOLES_SYMMETRIC), 0.0},
      {"complex symmetric, pivoting", gridProblem(7, 6, SPOOLES_COMPLEX, SPOOLES_SYMMETRIC), 0.5},
      {"complex Hermitian", gridProblem(7, 6, SPOOLES_COMPLEX, SPOOLES_HERMITIAN), 0.0},
      {"complex Hermitian, pivoting", gridProblem(6, 5, SPOOLES_COMPLEX, SPOOLES_HERMITIAN), 0.5},
      {"complex nonsymmetric, pivoting", gridProblem(5, 5, SPOOLES_COMPLEX, SPOOLES_NONSYMMETRIC), 0.1},
      {"1 x 1", oneByOne(), 0.0},
      {"1 x 1, pivoting", oneByOne(), 0.1},
      {"diagonal", diagonal456(SPOOLES_SYMMETRIC), 0.0},
      {"diagonal, nonsymmetric", diagonal456(SPOOLES_NONSYMMETRIC), 0.0},
      {"diagonal, nonsymmetric, pivoting", diagonal456(SPOOLES_NONSYMMETRIC), 0.5},
      {"3 x 3 full, nonsymmetric", full3(SPOOLES_REAL, SPOOLES_NONSYMMETRIC), 0.0},
      {"3 x 3 full, symmetric, pivoting", full3(SPOOLES_REAL, SPOOLES_SYMMETRIC), 0.5},
      {"3 x 3 full, complex Hermitian", full3(SPOOLES_COMPLEX, SPOOLES_HERMITIAN), 0.0},
      {"2 x 2 pivots", zeroDiagonalPairs(4), 0.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    factored_ = SolverContext{};
    factor(c.a, c.pivotTolerance);
    const int ncol = 2;
    const int width = (c.a.type == SPOOLES_COMPLEX) ? 2 : 1;
    const std::vector<double> b = sampleValues(width * c.a.n * ncol, 5);
    const std::vector<double> direct = solveOnContext(&factored_, b, ncol);
    EXPECT_LT(relativeResidual(c.a, direct, b, ncol), 1e-10);

    const std::string name = dir_.file("any name.bin");
    const Captured written = capture([&] { return FactorizationFile_write(&factored_, name.c_str()); });
    EXPECT_EQ(written.result, 1);
    EXPECT_TRUE(matchesCpuLine(written.out, fileLineRest(name, "written"))) << written.out;
    EXPECT_EQ(written.err, "");

    // The header of the front matrix record, the two permutations, the check.
    const std::string bytes = readFileBytes(name);
    const int pivoting = (c.pivotTolerance != 0.0) ? 1 : 0;
    ASSERT_GT(bytes.size(), 40u + checkSize);
    EXPECT_EQ(leInt32At(bytes, 0), factored_.frontETree->nfront);
    EXPECT_EQ(leInt32At(bytes, 4), c.a.n);
    EXPECT_EQ(leInt32At(bytes, 8), c.a.type);
    EXPECT_EQ(leInt32At(bytes, 12), c.a.symmetry);
    EXPECT_EQ(leInt32At(bytes, 16), pivoting);
    EXPECT_EQ(leInt32At(bytes, 20), 0);  // dense fronts
    EXPECT_EQ(leInt32At(bytes, 24), 2);  // post-processed
    const std::string records = bytes.substr(0, bytes.size() - checkSize);
    const std::string tail = ivRecord(IV_entries(factored_.oldToNewIV), c.a.n) +
                             ivRecord(IV_entries(factored_.newToOldIV), c.a.n);
    ASSERT_GE(records.size(), tail.size());
    EXPECT_EQ(records.substr(records.size() - tail.size()), tail);
    EXPECT_EQ(bytes.substr(records.size()), checkFor(records));

    // With the check, without it, and with bytes after the records (never read).
    for (const std::string &content : {bytes, records, records + "trailing bytes"}) {
      writeFileBytes(name, content);
      SolverContext read{};
      const Captured r = capture([&] { return FactorizationFile_read(&read, name.c_str(), c.a.n); });
      EXPECT_EQ(r.result, 1);
      EXPECT_TRUE(matchesCpuLine(r.out, fileLineRest(name, "read"))) << r.out;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(read.neqns, c.a.n);
      EXPECT_EQ(read.type, c.a.type);  // a complex factorization solves as complex
      EXPECT_EQ(read.symmetryflag, 0);
      EXPECT_EQ(read.pencil, nullptr);
      EXPECT_EQ(read.frontETree, nullptr);
      EXPECT_EQ(read.symbfacIVL, nullptr);
      EXPECT_EQ(read.patchinfo, nullptr);
      if (r.result == 1) {
        const std::vector<double> again = solveOnContext(&read, b, ncol);
        ASSERT_EQ(again.size(), direct.size());
        EXPECT_EQ(0, memcmp(again.data(), direct.data(), direct.size() * sizeof(double)));
      }
      SolverContext_free(&read);
      // The same bytes as a stream.
      const ReadOutcome streamed = readAndSolve(content, c.a.n, b, ncol, true);
      EXPECT_EQ(streamed.result, 1) << streamed.err;
      ASSERT_EQ(streamed.x.size(), direct.size());
      EXPECT_EQ(0, memcmp(streamed.x.data(), direct.data(), direct.size() * sizeof(double)));
    }
  }
}

TEST_F(FactorizationFile, MissingFileIsRefusedWithItsLine) {
  const std::string name = dir_.file("none.fmb");
  SolverContext ctx{};
  const Captured c = capture([&] { return FactorizationFile_read(&ctx, name.c_str(), 10); });
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "ERROR : Cannot open file " + name + ".\n");
  EXPECT_EQ(SolverContext_free(&ctx), 0);  // releases what the read made

  const std::string nowhere = dir_.file("no such dir/k.fmb");
  const Captured w = capture([&] { return FactorizationFile_write(&ctx, nowhere.c_str()); });
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(w.out, "");
  EXPECT_EQ(w.err, "ERROR : Cannot open file " + nowhere + ".\n");
}

// The first line of a refusal names the file; the second is the read's own.
void expectRefusal(const std::string &err, const std::string &name) {
  const std::string first = "ERROR : File " + name + " is not a factorization file: ";
  const std::string last = "ERROR : Reading file " + name + ".\n";
  EXPECT_EQ(err.compare(0, first.size(), first), 0) << err;
  ASSERT_GT(err.size(), last.size());
  EXPECT_EQ(err.substr(err.size() - last.size()), last) << err;
  EXPECT_EQ(err.find('\n'), err.size() - last.size() - 1) << err;  // two lines
}

TEST_F(FactorizationFile, EveryCutOfTheRecordsIsRefusedWithTwoLines) {
  const TripletMatrix a = gridProblem(4, 3, SPOOLES_REAL, SPOOLES_NONSYMMETRIC);
  const std::string whole = factorizationBytes(a, 0.1, dir_.file("k.fmb"));
  const std::string records = whole.substr(0, whole.size() - checkSize);
  const std::vector<double> b = sampleValues(a.n, 3);
  for (size_t size = 0; size < records.size(); ++size) {
    SCOPED_TRACE(size);
    const ReadOutcome o = readAndSolve(records.substr(0, size), a.n, b, 1);
    ASSERT_EQ(o.result, 0);
    expectRefusal(o.err, "f");
    // With the check of the whole file still at the end.
    const ReadOutcome c = readAndSolve(records.substr(0, size) + whole.substr(records.size()), a.n, b, 1);
    ASSERT_EQ(c.result, 0);
    EXPECT_NE(c.err.find("does not match its check"), std::string::npos) << c.err;
    // As streams, walked before the check is seen: refused all the same.
    for (const std::string &cut : {records.substr(0, size), records.substr(0, size) + whole.substr(records.size())}) {
      const ReadOutcome streamed = readAndSolve(cut, a.n, b, 1, true);
      ASSERT_EQ(streamed.result, 0);
      expectRefusal(streamed.err, "f");
    }
  }
  // From a file on disk: the same lines, and what the read made is released silently.
  const std::string name = dir_.file("cut.fmb");
  writeFileBytes(name, records.substr(0, 100));
  SolverContext ctx{};
  const Captured r = capture([&] { return FactorizationFile_read(&ctx, name.c_str(), a.n); });
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.out, "");
  expectRefusal(r.err, name);
  const Captured freed = capture([&] { return SolverContext_free(&ctx); });
  EXPECT_EQ(freed.err, "");
}

// A file that cannot be mapped, such as a pipe, is read into memory instead.
TEST_F(FactorizationFile, PipeIsReadLikeAFile) {
  const TripletMatrix a = gridProblem(4, 3, SPOOLES_REAL, SPOOLES_NONSYMMETRIC);
  const std::string bytes = factorizationBytes(a, 0.1, dir_.file("k.fmb"));
  ASSERT_LT(bytes.size(), 65536u);  // fits the pipe's buffer
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fds[1]);
  const std::string name = "/dev/fd/" + std::to_string(fds[0]);
  SolverContext ctx{};
  const Captured r = capture([&] { return FactorizationFile_read(&ctx, name.c_str(), a.n); });
  close(fds[0]);
  EXPECT_EQ(r.result, 1) << r.err;
  const std::vector<double> b = sampleValues(a.n, 6);
  if (r.result == 1) {
    EXPECT_LT(relativeResidual(a, solveOnContext(&ctx, b, 1), b, 1), 1e-12);
  }
  SolverContext_free(&ctx);
}

// A file of several MiB through a pipe, fed in pieces of odd sizes: the
// room it is read into grows many times on the way (and moves), and the
// factorization read solves the system.
TEST_F(FactorizationFile, LongPipeIsReadWhileItsRoomGrows) {
  const TripletMatrix a = gridProblem(70, 70, SPOOLES_COMPLEX, SPOOLES_NONSYMMETRIC);
  const std::string bytes = factorizationBytes(a, 0.1, dir_.file("k.fmb"));
  ASSERT_GT(bytes.size(), 4u << 20);
  Pipe feed;
  ChildProcess writer([&] {
    close(feed.readEnd());
    for (size_t done = 0, piece = 1000; done < bytes.size(); done += piece, piece += 4099) {
      if (!feed.send(bytes.data() + done, std::min(piece, bytes.size() - done))) return 1;
    }
    return 0;
  });
  feed.closeWriteEnd();
  const std::string name = "/dev/fd/" + std::to_string(feed.readEnd());
  SolverContext ctx{};
  const Captured r = capture([&] { return FactorizationFile_read(&ctx, name.c_str(), a.n); });
  EXPECT_EQ(r.result, 1) << r.err;
  const std::vector<double> b = sampleValues(2 * a.n, 8);
  if (r.result == 1) {
    EXPECT_LT(relativeResidual(a, solveOnContext(&ctx, b, 1), b, 1), 1e-10);
  }
  SolverContext_free(&ctx);
  EXPECT_EQ(writer.wait(), 0);
}

// The densest factorization of n equations (complex, nonsymmetric, every
// entry of the matrix stored, with pivoting) takes at most half of the
// largest file of n equations: bytes after its records are read up to that
// size, and one byte more is refused at that byte, from memory, from a
// file and from a pipe that never ends.
TEST_F(FactorizationFile, LongerThanAnyFactorizationOfItsSizeIsRefused) {
  const int n = 30;
  TripletMatrix a(n, SPOOLES_COMPLEX, SPOOLES_NONSYMMETRIC);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      a.add(i, j, i == j ? 2.0 : 1.0 / (1.0 + i + 2.0 * j), 0.1 * ((i + j) % 3));
    }
  }
  const std::string whole = factorizationBytes(a, 0.1, dir_.file("k.fmb"));
  const size_t largest = FactorizationWalk_largestFile(n);
  // Every complex entry of the dense factor takes 16 bytes.
  EXPECT_GE(whole.size(), 16u * n * n);
  EXPECT_LE(2 * whole.size(), largest);

  const std::string records = whole.substr(0, whole.size() - checkSize);
  const std::string longest = records + std::string(largest - records.size(), '\7');
  const std::vector<double> b = sampleValues(2 * n, 5);
  const ReadOutcome read = readAndSolve(longest, n, b, 1);
  ASSERT_EQ(read.result, 1) << read.err;
  EXPECT_LT(relativeResidual(a, read.x, b, 1), 1e-10);
  auto refusal = [&](const std::string &name) {
    return "ERROR : File " + name + " is not a factorization file: file too large for 30 equations at byte " +
           std::to_string(largest) + ".\nERROR : Reading file " + name + ".\n";
  };
  const ReadOutcome refused = readAndSolve(longest + '\7', n, b, 1);
  EXPECT_EQ(refused.result, 0);
  EXPECT_EQ(refused.err, refusal("f"));

  const std::string name = dir_.file("long.fmb");
  writeFileBytes(name, longest + '\7');
  SolverContext fromFile{};
  const Captured file = capture([&] { return FactorizationFile_read(&fromFile, name.c_str(), n); });
  SolverContext_free(&fromFile);
  EXPECT_EQ(file.result, 0);
  EXPECT_EQ(file.err, refusal(name));

  Pipe endless;
  ChildProcess writer([&] {
    signal(SIGPIPE, SIG_IGN);
    close(endless.readEnd());
    if (!endless.send(whole.data(), whole.size())) return 0;
    const std::string more(4096, '\7');
    while (endless.send(more.data(), more.size())) {
    }
    return 0;
  });
  endless.closeWriteEnd();
  const std::string pipeName = "/dev/fd/" + std::to_string(endless.readEnd());
  SolverContext fromPipe{};
  const Captured piped =
      capture([&] { return FactorizationFile_read(&fromPipe, pipeName.c_str(), n); });
  SolverContext_free(&fromPipe);
  EXPECT_EQ(piped.result, 0);
  EXPECT_EQ(piped.err, refusal(pipeName));
}

// The number of equations in the header is compared first: a file of
// another number is refused with it, also where the file is longer than
// any factorization of n equations (n of 1 and 2), from a file, from
// memory and from a stream.
TEST_F(FactorizationFile, OtherNumberOfEquationsIsRefused) {
  const TripletMatrix a = gridProblem(5, 5, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  const std::string name = dir_.file("k.fmb");
  const std::string bytes = factorizationBytes(a, 0.0, name);
  ASSERT_GT(bytes.size(), FactorizationWalk_largestFile(2));
  const std::vector<double> b = sampleValues(a.n, 2);
  for (const int n : {a.n - 1, a.n + 1, 1, 2}) {
    SCOPED_TRACE(n);
    SolverContext ctx{};
    const Captured c = capture([&] { return FactorizationFile_read(&ctx, name.c_str(), n); });
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "ERROR : File " + name + " holds a factorization of 25 equations, not " +
                         std::to_string(n) + ".\n");
    SolverContext_free(&ctx);
    for (const bool asStream : {false, true}) {
      const ReadOutcome o = readAndSolve(bytes, n, b, 1, asStream);
      EXPECT_EQ(o.result, 0);
      EXPECT_EQ(o.err, "ERROR : File f holds a factorization of 25 equations, not " +
                           std::to_string(n) + ".\n");
    }
  }
}

// A stream is walked as it arrives: one that goes wrong in its front tree
// and then goes on without end is refused at the tree, having been read
// little further, where the largest file of its equations is 180 MB.
TEST_F(FactorizationFile, StreamIsReadLittleFurtherThanItsFirstWrongField) {
  const TripletMatrix a = gridProblem(30, 30, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  std::string bytes = factorizationBytes(a, 0.0, dir_.file("k.fmb"));
  ASSERT_GT(FactorizationWalk_largestFile(a.n), 150u << 20);
  // The parent of the first front (after the header and the tree's four sizes).
  const size_t parent = 40 + 16;
  const int32_t above = a.n;
  memcpy(&bytes[parent], &above, 4);
  Pipe endless;
  Pipe written;
  ChildProcess writer([&] {
    signal(SIGPIPE, SIG_IGN);
    close(endless.readEnd());
    long long sent = 0;
    if (endless.send(bytes.data(), bytes.size())) {
      sent = static_cast<long long>(bytes.size());
      const std::string more(4096, '\0');
      while (endless.send(more.data(), more.size())) sent += static_cast<long long>(more.size());
    }
    written.send(&sent, sizeof sent);
    return 0;
  });
  endless.closeWriteEnd();
  written.closeWriteEnd();
  const std::string name = "/dev/fd/" + std::to_string(endless.readEnd());
  SolverContext ctx{};
  const Captured c = capture([&] { return FactorizationFile_read(&ctx, name.c_str(), a.n); });
  SolverContext_free(&ctx);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.err, "ERROR : File " + name +
                       " is not a factorization file: front tree: parent out of order at byte " +
                       std::to_string(parent) + ".\nERROR : Reading file " + name + ".\n");
  // The reader's end goes with it, and the writer learns how much went in.
  endless.closeReadEnd();
  long long sent = 0;
  ASSERT_TRUE(written.receive(&sent, sizeof sent));
  EXPECT_LT(sent, 8LL << 20);
}

TEST_F(FactorizationFile, ChangedValueIsCaughtByTheCheckOnly) {
  const TripletMatrix a = gridProblem(4, 4, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  const std::string whole = factorizationBytes(a, 0.0, dir_.file("k.fmb"));
  const TripletMatrix other = gridProblem(4, 4, SPOOLES_REAL, SPOOLES_SYMMETRIC, 7);
  const std::string otherWhole = factorizationBytes(other, 0.0, dir_.file("other.fmb"));
  ASSERT_EQ(whole.size(), otherWhole.size());
  // The first byte where the values differ: a factor entry.
  size_t at = 0;
  while (whole[at] == otherWhole[at]) ++at;
  std::string changed = whole;
  changed[at] = static_cast<char>(changed[at] ^ 0x40);
  const std::vector<double> b = sampleValues(a.n, 4);
  const ReadOutcome refused = readAndSolve(changed, a.n, b, 1);
  EXPECT_EQ(refused.result, 0);
  EXPECT_EQ(refused.err, "ERROR : File f is not a factorization file: content does not match its check at byte " +
                             std::to_string(whole.size() - checkSize) + ".\nERROR : Reading file f.\n");
  // Without the check the structure is sound, and the value is taken as it is.
  const ReadOutcome taken = readAndSolve(changed.substr(0, changed.size() - checkSize), a.n, b, 1);
  EXPECT_EQ(taken.result, 1);
}

TEST_F(FactorizationFile, FailedWriteSaysSoOnceAndLeavesNoFile) {
  factor(gridProblem(12, 12, SPOOLES_REAL, SPOOLES_NONSYMMETRIC), 0.1);
  if (access("/dev/full", W_OK) == 0) {
    const Captured c = capture([&] { return FactorizationFile_write(&factored_, "/dev/full"); });
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "ERROR : Writing file /dev/full.\n");
    EXPECT_EQ(access("/dev/full", W_OK), 0);  // a device is never removed
  }
  // A file size limit cuts a regular file short: the partial file goes.
  const std::string name = dir_.file("k.fmb");
  fflush(stdout);
  fflush(stderr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    freopen("/dev/null", "w", stdout);
    const int r = FactorizationFile_write(&factored_, name.c_str());
    _exit(r == 0 && !fileExists(name) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- every word of a small file replaced in turn

// Outcomes a child reports, one byte per replaced value.
const char refusedRun = 'r';
const char solvedRun = 's';  // residual below 1e-10
const char wrongRun = 'w';

// Runs body in a child process, so that neither a crash nor a stop of the
// library can end the test, with a time limit against loops. The child
// writes its outcomes to a pipe; returns them, and in *ended how the child
// ended ("" when it finished).
std::string inChild(const std::function<void(int fd)> &body, std::string *ended) {
  int fds[2];
  if (pipe(fds) != 0) {
    *ended = "no pipe";
    return "";
  }
  fflush(stdout);
  fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    alarm(120);
    body(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ended->clear();
  if (WIFSIGNALED(status)) {
    *ended = "signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    *ended = "status " + std::to_string(WEXITSTATUS(status));
  }
  return got;
}

const int32_t replacements[] = {0, 1, -1, 3, 0x40000000};
const size_t perWord = sizeof replacements / sizeof replacements[0];

// Replaces each 32-bit word of file in turn with each of the values and
// reads and solves the result; every run must refuse the file or solve
// correctly, except that a replaced factor value (a word of `values`) may
// give any solution when the file has no check. The runs go in child
// processes, many to a child; after a child that did not finish, the next
// one starts at the word after the one it was on.
void replaceEveryWord(const TripletMatrix &a, const std::string &file, const std::vector<bool> &values,
                      bool withCheck) {
  const int ncol = 1;
  const int width = a.type == SPOOLES_COMPLEX ? 2 : 1;
  const std::vector<double> b = sampleValues(width * a.n * ncol, 9);
  const size_t words = file.size() / 4;
  std::string outcomes;
  while (outcomes.size() < words * perWord) {
    const size_t first = outcomes.size() / perWord;
    std::string ended;
    const std::string got = inChild(
        [&](int fd) {
          // The library's lines of a refusal go nowhere.
          if (freopen("/dev/null", "w", stderr) == nullptr) _exit(4);
          for (size_t word = first; word < words; ++word) {
            for (const int32_t v : replacements) {
              std::string changed = file;
              memcpy(&changed[4 * word], &v, 4);
              SolverContext ctx{};
              char outcome = refusedRun;
              if (FactorizationFile_readBytes(&ctx, reinterpret_cast<const unsigned char *>(changed.data()),
                                              changed.size(), a.n, "f") == 1) {
                const std::vector<double> x = solveOnContext(&ctx, b, ncol);
                outcome = relativeResidual(a, x, b, ncol) < 1e-10 ? solvedRun : wrongRun;
              }
              SolverContext_free(&ctx);
              if (write(fd, &outcome, 1) != 1) _exit(3);
            }
          }
        },
        &ended);
    outcomes += got;
    if (outcomes.size() < words * perWord) {
      const size_t word = outcomes.size() / perWord;
      ADD_FAILURE() << "run ended by " << (ended.empty() ? "nothing" : ended) << ", word " << word
                    << " at byte " << 4 * word << " set to " << replacements[outcomes.size() % perWord];
      outcomes.resize(word * perWord);
      outcomes.append(perWord, '!');
    }
  }
  int refused = 0, solved = 0;
  for (size_t k = 0; k < outcomes.size(); ++k) {
    const size_t word = k / perWord;
    const bool changedValue = !withCheck && values[word];
    if (outcomes[k] == wrongRun && !changedValue) {
      ADD_FAILURE() << "wrong solution, word " << word << " at byte " << 4 * word << " set to "
                    << replacements[k % perWord];
    }
    refused += outcomes[k] == refusedRun;
    solved += outcomes[k] == solvedRun;
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(solved, 0);  // the values each word already had, and the fields nothing reads
}

TEST_F(FactorizationFile, EveryWordReplacedIsRefusedOrSolvesCorrectly) {
  struct Case {
    const char *name;
    int nx, ny, type, symmetry;
    double pivotTolerance;
  };
  const Case cases[] = {
      {"real nonsymmetric, pivoting", 3, 3, SPOOLES_REAL, SPOOLES_NONSYMMETRIC, 0.1},
      {"complex symmetric", 3, 2, SPOOLES_COMPLEX, SPOOLES_SYMMETRIC, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TripletMatrix a = gridProblem(c.nx, c.ny, c.type, c.symmetry, 1);
    const std::string whole = factorizationBytes(a, c.pivotTolerance, dir_.file("a.fmb"));
    // The same pattern with other values: the words that differ hold factor values.
    const std::string other = factorizationBytes(gridProblem(c.nx, c.ny, c.type, c.symmetry, 2),
                                                 c.pivotTolerance, dir_.file("b.fmb"));
    ASSERT_EQ(whole.size(), other.size());
    std::vector<bool> values(whole.size() / 4, false);
    // Symmetric or Hermitian is a property of complex values too: the
    // header's flag alone tells them apart.
    if (c.type == SPOOLES_COMPLEX) values[3] = true;
    for (size_t w = 0; w < values.size(); ++w) {
      if (memcmp(&whole[4 * w], &other[4 * w], 4) != 0) {
        // A double spans two words, and either half may happen to agree.
        for (size_t v = w == 0 ? 0 : w - 1; v <= w + 1 && v < values.size(); ++v) values[v] = true;
      }
    }
    const std::string records = whole.substr(0, whole.size() - checkSize);
    replaceEveryWord(a, records, values, false);
    replaceEveryWord(a, whole, values, true);
  }
}

}  // namespace
