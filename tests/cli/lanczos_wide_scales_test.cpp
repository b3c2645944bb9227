// Whole "lanczos" runs over pencils whose entries span many decades within
// one matrix (a large mass, a stiff spring, a penalty support) and over a
// free structure (a zero eigenvalue). Each listed value is judged against
// a dense solve made here (or a static condensation of the massless
// unknowns), each vector from x.dmb by its componentwise backward error,
// which does not change when one unknown's entries are scaled.

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/eigen_reference.h"
#include "support/lanczos_report.h"
#include "support/run_program.h"
#include "support/workspace.h"

namespace {

struct WidePencil {
  TripletMatrix K;
  TripletMatrix M;
  std::vector<double> values;  // the finite eigenvalues, ascending
};

// A chain of n unknowns, tridiag(-1, d, -1); free: the ends' diagonals 1,
// the others 2, so that every row sums to 0.
TripletMatrix chain(int n, double d, bool free = false) {
  TripletMatrix a(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < n; ++i) {
    a.add(i, i, free ? (i == 0 || i == n - 1 ? 1.0 : 2.0) : d);
    if (i + 1 < n) {
      a.add(i, i + 1, -1.0);
    }
  }
  return a;
}

// Solves the tridiagonal chain a x = e_k (a's diagonal and off-diagonal
// entries by position), for the static condensation below.
std::vector<double> chainColumnOfInverse(const std::vector<double> &diag, double off, int k) {
  const int n = static_cast<int>(diag.size());
  std::vector<double> c(n), d(n), x(n);
  for (int i = 0; i < n; ++i) {
    const double rhs = i == k ? 1.0 : 0.0;
    const double pivot = i == 0 ? diag[0] : diag[i] - off * c[i - 1];
    c[i] = off / pivot;
    d[i] = i == 0 ? rhs / pivot : (rhs - off * d[i - 1]) / pivot;
  }
  for (int i = n - 1; i >= 0; --i) {
    x[i] = i == n - 1 ? d[i] : d[i] - c[i] * x[i + 1];
  }
  return x;
}

std::map<std::string, WidePencil> buildPencils() {
  std::map<std::string, WidePencil> pencils;
  const TripletMatrix beam = Eigen_cantileverStiffness();
  const TripletMatrix mass = Eigen_cantileverMass();
  const int nb = beam.n;

  // The cantilever with 1e10 added to the mass of its last unknown (the
  // large-mass method of base excitation).
  WidePencil heavy;
  heavy.K = beam;
  heavy.M = mass;
  heavy.M.add(nb - 1, nb - 1, 1e10);
  heavy.values = DenseEigen_solveGeneralized(heavy.K, &heavy.M).values;
  pencils["cantilever_large_mass"] = heavy;

  // The cantilever with a penalty support, 1e20 on the diagonal of one
  // unknown of its tip. The dense solve is of the reversed pencil
  // M x = mu K x, whose largest mu (the lowest lambda) the penalty does not
  // blur: K's Cholesky factor takes it as it is.
  WidePencil penalty;
  penalty.K = beam;
  penalty.K.add(nb - 2, nb - 2, 1e20);
  penalty.M = mass;
  penalty.values = Eigen_finiteEigenvalues(penalty.K, penalty.M);
  pencils["cantilever_penalty"] = penalty;

  // tridiag(-1, 2, -1) of 10 with unit masses on unknowns 3 and 8 (counted
  // from 1) alone and a spring of 1e13 to ground at 8: two finite values,
  // from the stiffness condensed to the two masses, the inverse of the
  // flexibility block F = (K^-1) on them.
  WidePencil stiff;
  std::vector<double> diag(10, 2.0);
  diag[7] += 1e13;
  stiff.K = TripletMatrix(10, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < 10; ++i) {
    stiff.K.add(i, i, diag[i]);
    if (i + 1 < 10) {
      stiff.K.add(i, i + 1, -1.0);
    }
  }
  stiff.M = diagonal({0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0});
  const std::vector<double> f3 = chainColumnOfInverse(diag, -1.0, 2);
  const std::vector<double> f8 = chainColumnOfInverse(diag, -1.0, 7);
  TripletMatrix flexibility(2, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  flexibility.add(0, 0, f3[2]);
  flexibility.add(0, 1, f3[7]);
  flexibility.add(1, 1, f8[7]);
  for (double mu : DenseEigen_solveGeneralized(flexibility, nullptr).values) {
    stiff.values.push_back(1.0 / mu);
  }
  std::sort(stiff.values.begin(), stiff.values.end());
  pencils["chain_stiff_spring"] = stiff;

  // A free chain of 30 (every row of K sums to 0), M = I: 0 (the rigid-body
  // mode) and 2 - 2 cos(k pi / 30).
  WidePencil free;
  free.K = chain(30, 0.0, true);
  free.M = identity(30);
  for (int k = 0; k < 30; ++k) {
    free.values.push_back(2.0 - 2.0 * cos(k * M_PI / 30.0));
  }
  pencils["free_chain"] = free;
  return pencils;
}

const WidePencil &pencil(const std::string &name) {
  static const std::map<std::string, WidePencil> pencils = buildPencils();
  return pencils.at(name);
}

struct WideCase {
  std::string name;
  std::string pencil;
  std::vector<std::string> options;
  std::vector<int> listed;  // indices into the pencil's values, ascending
};

void PrintTo(const WideCase &c, std::ostream *os) { *os << c.name; }

class LanczosWideScales : public testing::TestWithParam<WideCase> {};

// Status 0, no warning; the table and e.dmb hold the values sought within
// 1e-6 of the reference (a zero one within 1e-9 of the largest listed);
// each vector's componentwise backward error is within the accuracy and it
// is M-normalised; copies of a repeated value are independent.
TEST_P(LanczosWideScales, ListsTheLowestModes) {
  const WideCase &c = GetParam();
  const WidePencil &p = pencil(c.pencil);
  const int n = p.K.n;
  Workspace ws;
  ws.put("k.smb", p.K);
  ws.put("m.smb", p.M);
  std::vector<std::string> args = {"lanczos", "-n=" + std::to_string(n)};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const ProgramResult r = ws.run(args);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  const std::vector<TableRow> rows = Report_tableRows(r.out);
  const int count = static_cast<int>(c.listed.size());
  ASSERT_EQ(static_cast<int>(rows.size()), count) << r.out;
  const DenseData e = ws.dense("e.dmb");
  const DenseData x = ws.dense("x.dmb");
  ASSERT_EQ(e.nrow, count);
  ASSERT_EQ(x.nrow, n);
  ASSERT_EQ(x.ncol, count);
  const double largest = fabs(p.values[c.listed.back()]);
  for (int k = 0; k < count; ++k) {
    const double want = p.values[c.listed[k]];
    SCOPED_TRACE("row " + std::to_string(k + 1) + ", want " + std::to_string(want));
    const double lambda = e.values[k];
    EXPECT_NEAR(lambda, want, 1e-6 * fabs(want) + 1e-9 * largest) << r.out;
    EXPECT_NEAR(rows[k].eigenvalue, lambda, 6e-7 * fabs(lambda) + 1e-12 * largest);
    const double *column = &x.values[static_cast<size_t>(k) * n];
    EXPECT_LE(Eigen_componentwiseBackwardError(p.K, &p.M, lambda, column), 1e-6);
    const double squared = Eigen_innerProduct(&p.M, n, column, column);
    EXPECT_NEAR(squared, 1.0, 1e-6);
    for (int j = 0; j < k; ++j) {
      const double *other = &x.values[static_cast<size_t>(j) * n];
      const double cosine = Eigen_innerProduct(&p.M, n, other, column) /
                            sqrt(squared * Eigen_innerProduct(&p.M, n, other, other));
      EXPECT_LT(fabs(cosine), 1e-3) << "against row " << j + 1;
    }
  }
}

std::vector<int> firstOf(int count) {
  std::vector<int> indices(count);
  for (int i = 0; i < count; ++i) {
    indices[i] = i;
  }
  return indices;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LanczosWideScales,
    testing::Values(WideCase{"cantilever_large_mass_q6", "cantilever_large_mass", {"-q=6"}, firstOf(6)},
                    WideCase{"cantilever_large_mass_q4", "cantilever_large_mass", {"-q=4"}, firstOf(4)},
                    WideCase{"cantilever_penalty_q6", "cantilever_penalty", {"-q=6"}, firstOf(6)},
                    WideCase{"chain_stiff_spring_q2", "chain_stiff_spring", {"-q=2"}, firstOf(2)},
                    WideCase{"chain_stiff_spring_q4", "chain_stiff_spring", {"-q=4"}, firstOf(2)},
                    WideCase{"free_chain_q3_below_0", "free_chain", {"-q=3", "-l=-0.5"}, firstOf(3)},
                    WideCase{"free_chain_q5_range", "free_chain", {"-q=5", "-l=-0.5", "-u=0.1"}, firstOf(4)}),
    [](const testing::TestParamInfo<WideCase> &info) { return info.param.name; });

}  // namespace
