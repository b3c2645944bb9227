// Whole "lanczos" runs with a patch value (-p). Every listed pair is
// checked against the pencil the factorization inverts: the given one where
// no pivot was patched, and where one was, the given one with the patched
// diagonal entry. Each run is judged against a dense solve of that pencil
// made here, each vector from x.dmb by its componentwise backward error.

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "support/eigen_reference.h"
#include "support/lanczos_report.h"
#include "support/run_program.h"
#include "support/workspace.h"

namespace {

// tridiag(-1, 3, -1) of 40 with masses 1/4 [[1, 1], [1, 1]] shared by
// unknowns 4-5, 18-19, 31-32 and 33-34 and 1.0 on 10 and 26 (counted from
// 1): six finite eigenvalues, the rest infinite.
void sharedMasses(TripletMatrix *K, TripletMatrix *M) {
  *K = TripletMatrix(40, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  *M = TripletMatrix(40, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < 40; ++i) {
    K->add(i, i, 3.0);
    if (i + 1 < 40) {
      K->add(i, i + 1, -1.0);
    }
  }
  for (int first : {4, 18, 31, 33}) {
    M->add(first - 1, first - 1, 0.25);
    M->add(first - 1, first, 0.25);
    M->add(first, first, 0.25);
  }
  M->add(9, 9, 1.0);
  M->add(25, 25, 1.0);
}

struct PatchCase {
  const char *name;
  TripletMatrix K;          // the given stiffness
  TripletMatrix M;
  TripletMatrix inverted;   // the stiffness of the pencil the factorization inverts
  std::vector<std::string> options;
  int listed;
};

std::vector<PatchCase> cases() {
  std::vector<PatchCase> rows;
  PatchCase shared;
  shared.name = "shared masses, no pivot patched";
  sharedMasses(&shared.K, &shared.M);
  shared.inverted = shared.K;
  for (int q : {3, 5}) {
    shared.options = {"-q=" + std::to_string(q), "-p=1e-8"};
    shared.listed = q;
    rows.push_back(shared);
  }
  // diag(1, 2, 3, 4, 5, 0, 7, 8): the zero pivot is patched to the patch
  // value (its row has no other entry to scale it), and the pencil inverted
  // has 1e-8 there.
  PatchCase zero;
  zero.name = "a zero pivot patched";
  zero.K = diagonal({1, 2, 3, 4, 5, 0, 7, 8});
  zero.M = identity(8);
  zero.inverted = diagonal({1, 2, 3, 4, 5, 1e-8, 7, 8});
  zero.options = {"-q=3", "-p=1e-8"};
  zero.listed = 3;
  rows.push_back(zero);
  return rows;
}

TEST(LanczosPatchValue, ListsOnlyPairsOfThePencilTheFactorizationInverts) {
  for (const PatchCase &c : cases()) {
    SCOPED_TRACE(std::string(c.name) + " " + c.options[0]);
    const int n = c.K.n;
    Workspace ws;
    ws.put("k.smb", c.K);
    ws.put("m.smb", c.M);
    std::vector<std::string> args = {"lanczos", "-n=" + std::to_string(n)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramResult r = ws.run(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
    const std::vector<double> want = Eigen_finiteEigenvalues(c.inverted, c.M);
    ASSERT_EQ(static_cast<int>(Report_tableRows(r.out).size()), c.listed) << r.out;
    const DenseData e = ws.dense("e.dmb");
    const DenseData x = ws.dense("x.dmb");
    ASSERT_EQ(e.nrow, c.listed);
    ASSERT_EQ(x.ncol, c.listed);
    for (int k = 0; k < c.listed; ++k) {
      EXPECT_NEAR(e.values[k], want[k], 1e-6 * fabs(want[k])) << "row " << k + 1 << r.out;
      const double *column = &x.values[static_cast<size_t>(k) * n];
      EXPECT_LE(Eigen_componentwiseBackwardError(c.inverted, &c.M, e.values[k], column), 1e-6)
          << "row " << k + 1;
    }
  }
}

}  // namespace
