#ifndef ZENDROVA_TESTS_SUPPORT_SOLVER_RUNS_H
#define ZENDROVA_TESTS_SUPPORT_SOLVER_RUNS_H

#include <string>
#include <vector>

#include "engine/solver_context.h"
#include "support/sparse_reference.h"

// What one set-up, factorization and solve of a matrix gave.
struct MatrixRun {
  int factored = 0;       // result of the matrix factorization
  int error = -1;         // the library's error code
  std::string out;        // standard output of the factorization
  std::vector<double> x;  // solution in the input order (empty unless factored)
};

// Sets a context up from a, factors it, and solves for ncol right-hand sides b
// (column by column, input order) with the row permutations around the solve,
// as the solver mode does.
MatrixRun factorAndSolve(const TripletMatrix &a, const std::vector<double> &b, int ncol,
                         double pivotTolerance, double patchValue);

// Solves for b (input order) on a factored context: permute, solve, permute back.
std::vector<double> solveOnContext(SolverContext *ctx, const std::vector<double> &b, int ncol);

#endif
