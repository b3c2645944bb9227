#include "frontend/factorization_file.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/factorization.h"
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

int32_t int32At(const std::string &bytes, size_t index) {
  int32_t v;
  memcpy(&v, bytes.data() + 4 * index, 4);
  return v;
}

// Little-endian int32 record: size, then the entries.
std::string ivRecord(const int *entries, int size) {
  std::string bytes;
  auto put = [&](int32_t v) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * b)) & 0xFF));
  };
  put(size);
  for (int k = 0; k < size; ++k) put(entries[k]);
  return bytes;
}

// A 2-D grid problem of nx x ny equations in the requested kind.
TripletMatrix gridProblem(int nx, int ny, int type, int symmetry) {
  TripletMatrix a(nx * ny, type, symmetry);
  for (int i = 0; i < a.n; ++i) {
    a.add(i, i, (i % 5 == 2 && symmetry == SPOOLES_NONSYMMETRIC) ? 0.0 : 4.5, 0.0);
    const bool east = (i % nx) + 1 < nx;
    const bool north = i + nx < a.n;
    if (east) a.add(i, i + 1, -1.0, type == SPOOLES_COMPLEX ? 0.4 : 0.0);
    if (north) a.add(i, i + nx, -1.2, type == SPOOLES_COMPLEX ? -0.3 : 0.0);
    if (symmetry == SPOOLES_NONSYMMETRIC) {
      if (east) a.add(i + 1, i, -0.6);
      if (north) a.add(i + nx, i, -0.9);
    }
  }
  return a;
}

class FactorizationFile : public testing::Test {
 protected:
  void TearDown() override {
    SolverContext_free(&factored_);
    if (A_ != nullptr) InpMtx_free(A_);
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

TEST_F(FactorizationFile, RoundTripSolvesBitForBit) {
  struct Case {
    const char *name;
    TripletMatrix a;
    double pivotTolerance;
  };
  const std::vector<Case> cases = {
      {"real symmetric", gridProblem(7, 6, SPOOLES_REAL, SPOOLES_SYMMETRIC), 0.0},
      {"real symmetric, pivoting", gridProblem(7, 6, SPOOLES_REAL, SPOOLES_SYMMETRIC), 0.1},
      {"real nonsymmetric, pivoting", gridProblem(7, 6, SPOOLES_REAL, SPOOLES_NONSYMMETRIC), 0.1},
      {"complex Hermitian", gridProblem(7, 6, SPOOLES_COMPLEX, SPOOLES_HERMITIAN), 0.0},
      {"complex symmetric, pivoting", gridProblem(7, 6, SPOOLES_COMPLEX, SPOOLES_SYMMETRIC), 0.5},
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
    EXPECT_LT(relativeResidual(c.a, direct, b, ncol), 1e-12);

    const std::string name = dir_.file("any name.bin");
    const Captured written = capture([&] { return FactorizationFile_write(&factored_, name.c_str()); });
    EXPECT_EQ(written.result, 1);
    EXPECT_TRUE(matchesCpuLine(written.out, fileLineRest(name, "written"))) << written.out;
    EXPECT_EQ(written.err, "");

    // The header of the front matrix record, and the two permutations at the end.
    const std::string bytes = readFileBytes(name);
    const int pivoting = (c.pivotTolerance != 0.0) ? 1 : 0;
    ASSERT_GT(bytes.size(), 40u);
    EXPECT_EQ(int32At(bytes, 0), factored_.frontETree->nfront);
    EXPECT_EQ(int32At(bytes, 1), c.a.n);
    EXPECT_EQ(int32At(bytes, 2), c.a.type);
    EXPECT_EQ(int32At(bytes, 3), c.a.symmetry);
    EXPECT_EQ(int32At(bytes, 4), pivoting);
    EXPECT_EQ(int32At(bytes, 5), 0);  // dense fronts
    EXPECT_EQ(int32At(bytes, 6), 2);  // post-processed
    const std::string tail = ivRecord(IV_entries(factored_.oldToNewIV), c.a.n) +
                             ivRecord(IV_entries(factored_.newToOldIV), c.a.n);
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);

    // Bytes after the third record are never read.
    writeFileBytes(name, bytes + "trailing bytes");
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
    const std::vector<double> again = solveOnContext(&read, b, ncol);
    ASSERT_EQ(again.size(), direct.size());
    EXPECT_EQ(0, memcmp(again.data(), direct.data(), direct.size() * sizeof(double)));
    SolverContext_free(&read);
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

TEST_F(FactorizationFile, TruncatedFileGivesTheLibraryLineThenItsOwn) {
  const TripletMatrix a = gridProblem(6, 5, SPOOLES_REAL, SPOOLES_NONSYMMETRIC);
  factor(a, 0.1);
  const std::string name = dir_.file("k.fmb");
  capture([&] { return FactorizationFile_write(&factored_, name.c_str()); });
  const std::string whole = readFileBytes(name);
  const std::string ownLine = "ERROR : Reading file " + name + ".\n";
  // Cuts in the header, the tree, the symbolic factorization and both
  // permutations. (A cut inside the factor blocks makes the library drop the
  // block it was reading, a leak inside the library that this test leaves out.)
  const size_t permutations = 2 * 4 * static_cast<size_t>(a.n + 1);
  const std::vector<size_t> sizes = {0,   20,  39,  40,  41,  60,
                                     100, 160, 250, whole.size() - permutations + 2,
                                     whole.size() - permutations / 2, whole.size() - 1};
  for (const size_t size : sizes) {
    SCOPED_TRACE(size);
    writeFileBytes(name, whole.substr(0, size));
    SolverContext ctx{};
    const Captured c = capture([&] { return FactorizationFile_read(&ctx, name.c_str(), a.n); });
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.out, "");
    ASSERT_GT(c.err.size(), ownLine.size());  // the library's own line comes first
    EXPECT_EQ(c.err.substr(c.err.size() - ownLine.size()), ownLine);
    // The clean-up that follows releases what the read left, silently.
    const Captured freed = capture([&] { return SolverContext_free(&ctx); });
    EXPECT_EQ(freed.result, 0);
    EXPECT_EQ(freed.err, "");
  }
}

TEST_F(FactorizationFile, OtherNumberOfEquationsIsRefused) {
  const TripletMatrix a = gridProblem(5, 5, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  factor(a, 0.0);
  const std::string name = dir_.file("k.fmb");
  capture([&] { return FactorizationFile_write(&factored_, name.c_str()); });
  for (const int n : {a.n - 1, a.n + 1}) {
    SolverContext ctx{};
    const Captured c = capture([&] { return FactorizationFile_read(&ctx, name.c_str(), n); });
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "ERROR : File " + name + " holds a factorization of 25 equations, not " +
                         std::to_string(n) + ".\n");
    SolverContext_free(&ctx);
  }
}

TEST_F(FactorizationFile, FailedWriteSaysSo) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  factor(gridProblem(12, 12, SPOOLES_REAL, SPOOLES_NONSYMMETRIC), 0.1);
  const Captured c = capture([&] { return FactorizationFile_write(&factored_, "/dev/full"); });
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.out, "");
  const std::string ownLine = "ERROR : Writing file /dev/full.\n";
  ASSERT_GE(c.err.size(), ownLine.size());
  EXPECT_EQ(c.err.substr(c.err.size() - ownLine.size()), ownLine);
}

}  // namespace
