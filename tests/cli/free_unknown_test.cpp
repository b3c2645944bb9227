// A free unknown, an equation that no entry of the stiffness matrix touches,
// through the real binary in both modes: numbered first, in the middle and
// last, with and without a patch value. Patched runs are judged against the
// patched matrix the test builds itself; unpatched ones end with one error
// line, status 255 and no result file.

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/eigen_reference.h"
#include "support/refusal_table.h"
#include "support/run_program.h"
#include "support/solver_problem.h"
#include "support/workspace.h"

namespace {

const int n = 16;
const double patch = 1e-6;

enum class Run { solver, vibration, simple };

struct FreeUnknownCase {
  Run run;
  int free;  // the equation without entries, from 0
  bool patched;
};

void PrintTo(const FreeUnknownCase &c, std::ostream *os) {
  *os << (c.run == Run::solver ? "solver" : c.run == Run::vibration ? "vibration" : "simple")
      << "_free_" << c.free + 1 << (c.patched ? "_patched" : "_unpatched");
}

std::vector<FreeUnknownCase> allCases() {
  std::vector<FreeUnknownCase> cases;
  for (const Run run : {Run::solver, Run::vibration, Run::simple}) {
    for (const int free : {0, n / 2, n - 1}) {
      for (const bool patched : {false, true}) {
        cases.push_back({run, free, patched});
      }
    }
  }
  return cases;
}

// A mass on every equation, the free one included, with varied entries.
TripletMatrix mass() {
  std::vector<double> d(n);
  for (int i = 0; i < n; ++i) d[i] = 1.0 + 0.1 * i;
  return diagonal(d);
}

// The stiffness the factorization works on at shift 0: the free unknown's
// zero pivot replaced by the patch value (it has no couplings to scale it).
TripletMatrix patchedStiffness(int free) {
  TripletMatrix k = laplacian1DAround(n, free);
  k.add(free, free, patch);
  return k;
}

class FreeUnknown : public testing::TestWithParam<FreeUnknownCase> {};

TEST_P(FreeUnknown, IsPatchedWithAPatchValueAndFailsWithoutOne) {
  const FreeUnknownCase c = GetParam();
  Workspace ws;
  ws.put("k.smb", laplacian1DAround(n, c.free));
  const DenseData b = rightHandSides(n, 2, 1);
  std::vector<std::string> args;
  if (c.run == Run::solver) {
    ws.put("f.dmb", denseFileBinary(b));
    args = {"solver", "-n=16"};
  } else {
    ws.put("m.smb", mass());
    args = {"lanczos", "-n=16", "-w=1e-10"};
    if (c.run == Run::simple) args.push_back("-t=3");
  }
  if (c.patched) args.push_back("-p=1e-6");
  const ProgramResult r = ws.run(args);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, "");  // no library dump, no refusal on standard error
  const std::vector<std::string> errors = Refusal_errorLines(r.out);

  if (c.patched) {
    EXPECT_TRUE(errors.empty()) << r.out;
    EXPECT_FALSE(fileExists(ws.dir.file("factor.err")));
    const TripletMatrix k = patchedStiffness(c.free);
    if (c.run == Run::solver) {
      ASSERT_EQ(r.status, 1) << r.out;
      EXPECT_LT(solutionResidual(k, ws.dense("x.dmb"), b), 1e-12);
      return;
    }
    ASSERT_EQ(r.status, 0) << r.out;
    const TripletMatrix m = mass();
    const TripletMatrix *M = c.run == Run::vibration ? &m : nullptr;
    const DenseEigenpairs reference = DenseEigen_solveGeneralized(k, M);
    ASSERT_EQ(reference.info, 0);
    const DenseData e = ws.dense("e.dmb");
    const DenseData x = ws.dense("x.dmb");
    ASSERT_EQ(e.nrow, 4);
    ASSERT_EQ(x.nrow, n);
    ASSERT_EQ(x.ncol, 4);
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(e.values[j], reference.values[j], 1e-9 * std::max(1.0, reference.values[j]))
          << j;
      EXPECT_LT(Eigen_relativeResidual(k, M, e.values[j], &x.values[j * n]), 1e-8) << j;
    }
    return;
  }

  EXPECT_EQ(r.status, 255) << r.out;
  ASSERT_EQ(errors.size(), 1u) << r.out;
  for (const char *result : {"x.dmb", "e.dmb"}) {
    EXPECT_FALSE(fileExists(ws.dir.file(result))) << result;
  }
  // Only the stiffness reaches no further than the free unknown numbered
  // last: such a run is refused before the factorization.
  if (c.run != Run::vibration && c.free == n - 1) {
    EXPECT_EQ(errors[0],
              "ERROR : Sparse Matrix A : the largest index is 15, but the number of equations "
              "is 16.");
    EXPECT_FALSE(fileExists(ws.dir.file("factor.err")));
    return;
  }
  const std::string failed = c.run == Run::solver ? "ERROR : Factorization failed : [0,"
                                                  : "ERROR : Factorization failed [-1].";
  EXPECT_EQ(errors[0].substr(0, failed.size()), failed);
  EXPECT_TRUE(fileExists(ws.dir.file("factor.err")));
}

// In the simple problem a lower bound other than 0 shifts every pivot, the
// free unknown's too: numbered last it needs no patch value either, and its
// eigenvalue 0 lies below the range asked for.
TEST(FreeUnknownSimple, NeedsNoPatchValueUnderAShift) {
  for (const int free : {n / 2, n - 1}) {
    SCOPED_TRACE(free);
    Workspace ws;
    const TripletMatrix k = laplacian1DAround(n, free);
    ws.put("k.smb", k);
    const ProgramResult r = ws.run({"lanczos", "-n=16", "-t=3", "-l=0.01", "-w=1e-10"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fileExists(ws.dir.file("factor.err")));
    const DenseEigenpairs reference = DenseEigen_solveGeneralized(k, nullptr);
    ASSERT_EQ(reference.info, 0);
    ASSERT_NEAR(reference.values[0], 0.0, 1e-12);
    const DenseData e = ws.dense("e.dmb");
    const DenseData x = ws.dense("x.dmb");
    ASSERT_EQ(e.nrow, 4);
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(e.values[j], reference.values[j + 1], 1e-9) << j;
      EXPECT_LT(Eigen_relativeResidual(k, nullptr, e.values[j], &x.values[j * n]), 1e-8) << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeUnknown, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<FreeUnknownCase> &info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

}  // namespace
