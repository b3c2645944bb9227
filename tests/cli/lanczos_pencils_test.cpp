// Whole "lanczos" runs over pencils whose mass or geometric matrix is
// singular, shifts far from the values sought, repeated eigenvalues and an
// indefinite simple problem. Each run is judged against the pencil's finite
// eigenvalues from a dense solve made here (or their analytic values), and
// each written vector by its residual computed here from x.dmb.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cantilever.h"
#include "support/eigen_reference.h"
#include "support/lanczos_judge.h"
#include "support/run_program.h"
#include "support/solver_problem.h"
#include "support/workspace.h"

namespace {

// A chain of n unknowns, tridiag(-1, d, -1); with cut >= 0 the spring
// between unknowns cut and cut + 1 (counted from 0) is left out.
TripletMatrix chain(int n, double d, int cut = -1) {
  TripletMatrix a(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < n; ++i) {
    a.add(i, i, d);
    if (i + 1 < n && i != cut) {
      a.add(i, i + 1, -1.0);
    }
  }
  return a;
}

// Adds the symmetric block s [[a, b], [b, a]] on unknowns i and i + 1
// (counted from 1, as the files count them).
void addPair(TripletMatrix *m, int i, double s, double a, double b) {
  m->add(i - 1, i - 1, s * a);
  m->add(i - 1, i, s * b);
  m->add(i, i, s * a);
}

// Adds s on the diagonal of each of the unknowns (counted from 1).
void addDiagonal(TripletMatrix *m, const std::vector<int> &unknowns, double s) {
  for (int i : unknowns) {
    m->add(i - 1, i - 1, s);
  }
}

TripletMatrix empty(int n) { return TripletMatrix(n, SPOOLES_REAL, SPOOLES_SYMMETRIC); }

// The four corners of the cantilever's tip: unknowns 529-531, 538-540,
// 565-567 and 574-576 of its files.
const std::vector<int> tipCorners = {529, 530, 531, 538, 539, 540,
                                     565, 566, 567, 574, 575, 576};

// One brick of the cantilever's mesh, alone: its mass matrix, and the
// cantilever's equation for each of its 24 unknowns, the brick taken as the
// one at the tip's corner at y = z = 0.
CantileverModel tipBrickModel() {
  CantileverModel brick;
  const CantileverModel beam;
  brick.nx = brick.ny = brick.nz = 1;
  brick.length = beam.length / beam.nx;
  brick.width = beam.width / beam.ny;
  brick.height = beam.height / beam.nz;
  brick.fixEnd = 0;
  return brick;
}

CantileverProblem tipBrick() { return Cantilever_build(tipBrickModel()); }

std::vector<int> tipBrickEquations() {
  const CantileverModel brick = tipBrickModel();
  const CantileverModel beam;
  std::vector<int> equations(24);
  for (int i = 0; i <= 1; ++i) {
    for (int j = 0; j <= 1; ++j) {
      for (int k = 0; k <= 1; ++k) {
        for (int d = 0; d < 3; ++d) {
          equations[Cantilever_equation(brick, i, j, k, d)] =
              Cantilever_equation(beam, beam.nx - 1 + i, j, k, d);
        }
      }
    }
  }
  return equations;
}

std::map<std::string, EigenPencil> buildPencils() {
  std::map<std::string, EigenPencil> pencils;
  const TripletMatrix beam = Eigen_cantileverStiffness();
  const int nb = beam.n;
  const TripletMatrix bar = chain(30, 2.05);

  // Vibration. 1.0 on each unknown of the tip's corners, and nothing else:
  // twelve finite eigenvalues.
  TripletMatrix m = empty(nb);
  addDiagonal(&m, tipCorners, 1.0);
  pencils["tip_masses"] = EigenPencil_fromDenseSolve(1, beam, m);
  // Point masses on four unknowns of a chain.
  m = empty(30);
  addDiagonal(&m, {3}, 1.0);
  addDiagonal(&m, {10}, 2.0);
  addDiagonal(&m, {17}, 0.5);
  addDiagonal(&m, {26}, 1.5);
  pencils["chain_point_masses"] = EigenPencil_fromDenseSolve(1, bar, m);
  // Masses shared by two unknowns, m/4 [[1, 1], [1, 1]], and one point mass.
  m = empty(30);
  addPair(&m, 4, 1.0, 1.0, 1.0);
  addPair(&m, 11, 2.0, 1.0, 1.0);
  addDiagonal(&m, {21}, 1.5);
  pencils["shared_masses"] = EigenPencil_fromDenseSolve(1, bar, m);
  // The consistent mass h/6 [[2, 1], [1, 2]] of six bar elements over
  // unknowns 9 to 15, the rest of the chain massless: seven finite values.
  m = empty(30);
  for (int i = 9; i < 15; ++i) {
    addPair(&m, i, 1.0 / 6.0, 2.0, 1.0);
  }
  pencils["partial_consistent_mass"] = EigenPencil_fromDenseSolve(1, bar, m);
  // The consistent mass of the one brick at a corner of the tip (its eight
  // nodes, 24 unknowns), the rest of the beam massless.
  m = empty(nb);
  const std::vector<int> brick = tipBrickEquations();
  for (const SparseTriplet &t : tipBrick().mass) {
    const int r = brick[t.row], c = brick[t.column];
    m.add(std::min(r, c), std::max(r, c), t.value);
  }
  pencils["tip_brick_mass"] = EigenPencil_fromDenseSolve(1, beam, m);

  // Buckling, K x = lambda G x. -1.0 on unknowns 574 and 576 of the
  // cantilever: rank 2, two negative load factors.
  TripletMatrix g = empty(nb);
  addDiagonal(&g, {574, 576}, -1.0);
  pencils["tip_buckling"] = EigenPencil_fromDenseSolve(2, beam, g);
  // A diagonal G of rank 3 on a chain.
  g = empty(30);
  addDiagonal(&g, {7}, -1.0);
  addDiagonal(&g, {15}, -0.5);
  addDiagonal(&g, {24}, -2.0);
  pencils["chain_buckling_diagonal"] = EigenPencil_fromDenseSolve(2, bar, g);
  // The geometric stiffness p [[1, -1], [-1, 1]] of four bar elements: one
  // alone, two in a row and one in tension: rank 4, a positive load factor
  // among three negative ones.
  g = empty(30);
  addPair(&g, 5, -1.0, 1.0, -1.0);
  addPair(&g, 13, -0.5, 1.0, -1.0);
  addPair(&g, 14, -0.5, 1.0, -1.0);
  addPair(&g, 23, 0.8, 1.0, -1.0);
  pencils["chain_buckling_elements"] = EigenPencil_fromDenseSolve(2, bar, g);

  // Repeated eigenvalues. A chain of 30 held at its middle (no spring
  // between unknowns 15 and 16), unit masses and 2.0 more on unknowns 5 and
  // 26, placed symmetrically: every eigenvalue occurs twice.
  std::vector<double> masses(30, 1.0);
  masses[4] = masses[25] = 3.0;
  pencils["held_chain_symmetric_masses"] =
      EigenPencil_fromDenseSolve(1, chain(30, 2.05, 14), diagonal(masses));
  // The bundled cantilever with its own mass: its square section gives
  // pairs of equal eigenvalues.
  pencils["cantilever"] = EigenPencil_fromDenseSolve(1, beam, Eigen_cantileverMass());

  // tridiag(-1, 4, -1) of 40: eigenvalues 4 - 2 cos(k pi / 41), as the
  // simple problem, with M = I in a file, and with G = I.
  const TripletMatrix stiff = chain(40, 4.0);
  EigenPencil far;
  far.K = stiff;
  far.B = identity(40);
  for (int k = 1; k <= 40; ++k) {
    far.finite.push_back(2.0 + Eigen_chainEigenvalue(k, 40));
  }
  for (int type : {1, 2, 3}) {
    far.type = type;
    pencils["far_shift_t" + std::to_string(type)] = far;
  }

  // The simple problem [[-1.25, 0.56], [0.56, -1.25]]: -1.81 and -0.69.
  EigenPencil small;
  small.type = 3;
  small.K = empty(2);
  small.K.add(0, 0, -1.25);
  small.K.add(0, 1, 0.56);
  small.K.add(1, 1, -1.25);
  small.B = identity(2);
  small.finite = DenseEigen_solveGeneralized(small.K, nullptr).values;
  pencils["two_by_two"] = small;
  return pencils;
}

const EigenPencil &pencil(const std::string &name) {
  static const std::map<std::string, EigenPencil> pencils = buildPencils();
  return pencils.at(name);
}

// One run: a pencil and the options after "-n" and "-t".
struct PencilCase {
  std::string name;
  std::string pencil;
  std::vector<std::string> options;
};

void PrintTo(const PencilCase &c, std::ostream *os) { *os << c.name; }

class LanczosPencil : public testing::TestWithParam<PencilCase> {};

// Status 0; the table, e.dmb and x.dmb hold exactly the eigenpairs sought,
// ascending, each value within 1e-6 of the reference and within its
// RESIDUE; each vector's residual meets the run's accuracy, and it is
// normalised as -o asks; copies of a repeated value are independent. With
// a range, the count line gives the finite eigenvalues in it.
TEST_P(LanczosPencil, ListsTheEigenpairsSought) {
  const PencilCase &c = GetParam();
  Lanczos_runAndJudge(pencil(c.pencil), c.options);
}

// A pencil under each of its bounds, each with each number wanted.
struct PencilRows {
  const char *pencil;
  std::vector<std::pair<const char *, std::vector<std::string>>> bounds;  // label, options
  std::vector<int> wanted;
};

std::vector<PencilCase> table() {
  const PencilRows rows[] = {
      // Twelve finite eigenvalues, three pairs among them.
      {"tip_masses",
       {{"no_bound", {}},
        {"l_above_0", {"-l=1e7"}},
        {"l_below_0", {"-l=-100"}},
        {"l_far_below", {"-l=-1e8"}},
        {"range", {"-l=1e7", "-u=2e9"}},
        {"range_from_0", {"-u=1e9"}}},
       {6, 12, 30}},
      {"chain_point_masses",
       {{"no_bound", {}},
        {"l_above_0", {"-l=0.3"}},
        {"l_far_below", {"-l=-100"}},
        {"range", {"-l=0.3", "-u=0.9"}},
        {"range_from_0", {"-u=0.5"}}},
       {2, 4, 8}},
      {"shared_masses",
       {{"no_bound", {}},
        {"l_above_0", {"-l=0.1"}},
        {"l_far_below", {"-l=-100"}},
        {"range", {"-l=0.05", "-u=0.2"}},
        {"range_above", {"-l=0.1", "-u=0.5"}},
        {"range_from_0", {"-u=0.2"}}},
       {1, 2, 3, 6}},
      // 24 finite eigenvalues.
      {"tip_brick_mass",
       {{"no_bound", {}},
        {"l_above_0", {"-l=1e8"}},
        {"l_far_below", {"-l=-1e9"}},
        {"range", {"-l=1e8", "-u=5e11"}},
        {"range_from_0", {"-u=1e10"}}},
       {4, 24, 30}},
      {"partial_consistent_mass",
       {{"no_bound", {}},
        {"l_above_0", {"-l=1"}},
        {"l_far_below", {"-l=-100"}},
        {"range", {"-l=1", "-u=8"}},
        {"range_from_0", {"-u=2"}}},
       {3, 7, 12}},
      // Buckling: G of rank 2, 3 and 4, -q above the rank.
      {"tip_buckling",
       {{"no_bound", {}},
        {"l_above_0", {"-l=1"}},
        {"l_far_below", {"-l=-1e10"}},
        {"range_below_0", {"-l=-1e9", "-u=-1e6"}},
        {"range_around_0", {"-l=-1e8", "-u=1e8"}}},
       {1, 2, 4}},
      {"chain_buckling_diagonal",
       {{"no_bound", {}},
        {"l_below_0", {"-l=-0.5"}},
        {"l_far_below", {"-l=-100"}},
        {"range_below_0", {"-l=-0.8", "-u=-0.1"}}},
       {1, 3, 5}},
      {"chain_buckling_elements",
       {{"no_bound", {}},
        {"l_above_0", {"-l=1"}},
        {"l_far_below", {"-l=-100"}},
        {"range_around_0", {"-l=-2.2", "-u=2"}}},
       {2, 4, 6}},
      // Every eigenvalue twice: both copies within a range.
      {"held_chain_symmetric_masses",
       {{"range", {"-l=0.1", "-u=0.6"}}, {"range_from_0", {"-u=0.3"}}},
       {3, 5, 6, 8}},
      {"cantilever", {{"range_from_0", {"-u=1e7"}}, {"range", {"-l=1e5", "-u=2e7"}}}, {4, 5, 8}},
      // A shift far below the values sought, for each problem type.
      {"far_shift_t1", {{"range", {"-l=-1e6", "-u=1e6"}}}, {3}},
      {"far_shift_t2", {{"range", {"-l=-1e6", "-u=1e6"}}}, {3}},
      {"far_shift_t3", {{"range", {"-l=-1e6", "-u=1e6"}}}, {3}},
      // Values on both sides of the shift: listed ascending.
      {"two_by_two", {{"l_below_0", {"-l=-1.1"}}}, {1, 2}},
      // The normalisations, by the largest entry and by sqrt(lambda) (not
      // for a negative lambda).
      {"tip_masses", {{"largest_entry_1", {"-o=2"}}, {"by_sqrt_lambda", {"-o=1"}}}, {12}},
      {"shared_masses", {{"by_sqrt_lambda", {"-o=1"}}}, {3}},
      {"tip_buckling", {{"largest_entry_1", {"-o=2"}}}, {4}},
      {"chain_buckling_elements", {{"by_sqrt_lambda", {"-o=1"}}}, {6}},
  };
  std::vector<PencilCase> cases;
  for (const PencilRows &row : rows) {
    for (const auto &bound : row.bounds) {
      for (int wanted : row.wanted) {
        PencilCase c;
        c.pencil = row.pencil;
        c.name = std::string(row.pencil) + "_" + bound.first + "_q" + std::to_string(wanted);
        c.options = bound.second;
        c.options.push_back("-q=" + std::to_string(wanted));
        cases.push_back(c);
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, LanczosPencil, testing::ValuesIn(table()),
                         [](const testing::TestParamInfo<PencilCase> &info) {
                           return info.param.name;
                         });

}  // namespace
