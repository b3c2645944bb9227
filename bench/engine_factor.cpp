// Sparse direct solve of a 3-D elasticity problem near the equation limit:
// a cantilever block of 8-node bricks, 3 unknowns per node. Times the
// ordering, the symbolic factorization, the numeric factorization and the
// solve, first as bare library calls and then through the solver context,
// and prints the size of the factor.
//
//   bench_engine_factor [nx ny nz [repeats]]    (default 19 15 15 3: 14592 unknowns)

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "cantilever.h"
#include "engine/factorization.h"
#include "engine/solver_context.h"
#include "platform/run_clock.h"

namespace {

// Phase durations in seconds. contextRun leaves symbolic at zero, because the context's set-up
// does ordering and symbolic work in one call, so its ordering field holds both.
struct Times {
  double ordering = 0.0;
  double symbolic = 0.0;
  double factor = 0.0;
  double solve = 0.0;
};

// The library's own sequence, call for call what the context does, with a
// clock reading between the phases.
Times libraryRun(const CantileverProblem &p, std::vector<double> *x, int *nentries) {
  Times t;
  InpMtx *A = SparseTriplets_toInpMtx(p.stiffness);
  const int n = p.neq;

  // The graph is built from the full adjacency of A, both triangles. The ordering parameters come
  // from the context's own function, so this run orders with the same settings as contextRun.
  double start = RunClock_seconds();
  IVL *adjacency = InpMtx_fullAdjacency(A);
  Graph *graph = Graph_new();
  Graph_init2(graph, 0, n, 0, IVL_tsize(adjacency), n, IVL_tsize(adjacency), adjacency, NULL, NULL);
  const OrderingParameters op = SolverContext_orderingParameters(n);
  ETree *tree = orderViaBestOfNDandMS(graph, op.maxdomainsize, op.maxzeros, op.maxsize, op.seed, 0,
                                      stdout);
  t.ordering = RunClock_seconds() - start;

  start = RunClock_seconds();
  // The symbolic factor is built in the original numbering. It is then renumbered with oldToNew
  // and sorted, and the tree's vertices are permuted the same way, so the tree, the factor and the
  // matrix below all use the new numbering.
  IVL *symbfac = SymbFac_initFromGraph(tree, graph);
  IV *oldToNew = ETree_oldToNewVtxPerm(tree);
  IV *newToOld = ETree_newToOldVtxPerm(tree);
  IVL_overwrite(symbfac, oldToNew);
  IVL_sortUp(symbfac);
  ETree_permuteVertices(tree, oldToNew);
  // Nothing after this point uses the graph.
  Graph_free(graph);
  t.symbolic = RunClock_seconds() - start;

  start = RunClock_seconds();
  // Permuting rows and columns can move entries below the diagonal, so A is mapped back to the
  // upper triangle. It is then rearranged into chevron coordinates and vector storage before it is
  // handed to the factorization.
  InpMtx_permute(A, IV_entries(oldToNew), IV_entries(oldToNew));
  InpMtx_mapToUpperTriangle(A);
  InpMtx_changeCoordType(A, INPMTX_BY_CHEVRONS);
  InpMtx_changeStorageMode(A, INPMTX_BY_VECTORS);
  SubMtxManager *manager = SubMtxManager_new();
  SubMtxManager_init(manager, NO_LOCK, 0);
  FrontMtx *front = FrontMtx_new();
  FrontMtx_init(front, tree, symbfac, SPOOLES_REAL, SPOOLES_SYMMETRIC, FRONTMTX_DENSE_FRONTS,
                SPOOLES_NO_PIVOTING, NO_LOCK, 0, NULL, manager, 0, stdout);
  ChvManager *chv = ChvManager_new();
  ChvManager_init(chv, NO_LOCK, 1);
  int error = -1;
  // The factorization fills these statistics; the benchmark never reads them.
  int counters[6] = {};
  double timings[9] = {};
  // error stays negative on success. A failure is reported only after every object is freed, so a
  // failed run is still timed as a factorization.
  FrontMtx_factorInpMtx(front, A, 10.0, 0.0, chv, &error, timings, counters, 0, stdout);
  ChvManager_free(chv);
  FrontMtx_postProcess(front, 0, stdout);
  t.factor = RunClock_seconds() - start;
  *nentries = front->nentD + front->nentU;

  // B and X are built before the clock starts, so the solve time covers only the two permutations
  // and the solve.
  DenseMtx *B = Vector_toDenseMtx(p.load);
  DenseMtx *X = Vector_toDenseMtx(std::vector<double>(n, 0.0));
  start = RunClock_seconds();
  // The load goes into the new numbering. The solution comes back through newToOld, so x is in the
  // original order and can be compared with contextRun's result.
  DenseMtx_permuteRows(B, oldToNew);
  double solveTimings[10] = {};
  FrontMtx_solve(front, X, B, manager, solveTimings, 0, stdout);
  DenseMtx_permuteRows(X, newToOld);
  t.solve = RunClock_seconds() - start;
  x->assign(DenseMtx_entries(X), DenseMtx_entries(X) + n);

  DenseMtx_free(X);
  DenseMtx_free(B);
  FrontMtx_free(front);
  SubMtxManager_free(manager);
  IVL_free(symbfac);
  ETree_free(tree);
  IV_free(oldToNew);
  IV_free(newToOld);
  InpMtx_free(A);
  // A value of zero or more names the front where the factorization stopped.
  if (error >= 0) {
    fprintf(stderr, "library factorization failed at front %d\n", error);
    exit(1);
  }
  return t;
}

// The same through the context: set-up (ordering and symbolic together),
// factorization, and the solve with its two row permutations.
Times contextRun(const CantileverProblem &p, std::vector<double> *x) {
  Times t;
  InpMtx *A = SparseTriplets_toInpMtx(p.stiffness);
  SolverContext ctx{};
  double start = RunClock_seconds();
  // All set-up time is stored as ordering. main compares it with the library's ordering plus
  // symbolic.
  SolverContext_setupFromMatrix(&ctx, p.neq, SPOOLES_REAL, SPOOLES_SYMMETRIC, A);
  t.ordering = RunClock_seconds() - start;

  start = RunClock_seconds();
  int error = -1;
  // Any return other than 1 ends the program.
  if (SolverContext_factorMatrix(&ctx, A, &error, 0.0, 0.0) != 1) {
    fprintf(stderr, "factorization failed at front %d\n", error);
    exit(1);
  }
  t.factor = RunClock_seconds() - start;

  DenseMtx *B = Vector_toDenseMtx(p.load);
  DenseMtx *X = Vector_toDenseMtx(std::vector<double>(p.neq, 0.0));
  start = RunClock_seconds();
  // The flag 0 permutes into the factor's numbering and 1 permutes back, the same as the two
  // library permutations.
  SolverContext_permuteRows(&ctx, B, 0);
  SolverContext_solve(&ctx, X, B);
  SolverContext_permuteRows(&ctx, X, 1);
  t.solve = RunClock_seconds() - start;
  x->assign(DenseMtx_entries(X), DenseMtx_entries(X) + p.neq);

  DenseMtx_free(X);
  DenseMtx_free(B);
  SolverContext_free(&ctx);
  InpMtx_free(A);
  return t;
}

// ||K x - f|| / ||f|| with the stored upper triangle mirrored.
double residual(const CantileverProblem &p, const std::vector<double> &x) {
  // Only the upper triangle is stored, so each off-diagonal entry is applied twice. For example, a
  // triplet (0, 2, v) adds v·x[2] to r[0] and v·x[0] to r[2].
  std::vector<double> r(p.neq, 0.0);
  for (const SparseTriplet &t : p.stiffness) {
    r[t.row] += t.value * x[t.column];
    if (t.row != t.column) r[t.column] += t.value * x[t.row];
  }
  double rr = 0.0;
  double ff = 0.0;
  for (int i = 0; i < p.neq; ++i) {
    rr += (r[i] - p.load[i]) * (r[i] - p.load[i]);
    ff += p.load[i] * p.load[i];
  }
  // A zero load makes ff zero, and the result is then not finite.
  return sqrt(rr / ff);
}

// Takes the least value of one field over all runs. runs must not be empty because front() is
// read; main keeps repeats at 1 or more.
double best(const std::vector<Times> &runs, double Times::*field) {
  double b = runs.front().*field;
  for (const Times &t : runs) b = std::min(b, t.*field);
  return b;
}

}  // namespace

int main(int argc, char **argv) {
  CantileverModel model;
  model.nx = 19;
  model.ny = 15;
  model.nz = 15;
  model.length = 1.9;
  model.width = 1.5;
  model.height = 1.5;
  int repeats = 3;
  // All three sizes must be given together. atoi yields 0 for text that is not a number, and a
  // problem with no equations prints the usage message.
  if (argc >= 4) {
    model.nx = atoi(argv[1]);
    model.ny = atoi(argv[2]);
    model.nz = atoi(argv[3]);
  }
  if (argc >= 5) repeats = std::max(1, atoi(argv[4]));

  const CantileverProblem p = Cantilever_build(model);
  if (p.neq == 0) {
    fprintf(stderr, "usage: %s [nx ny nz [repeats]]\n", argv[0]);
    return 1;
  }
  printf("problem : %d x %d x %d bricks, %d unknowns, %zu stored entries (upper triangle)\n",
         model.nx, model.ny, model.nz, p.neq, p.stiffness.size());

  std::vector<Times> library;
  std::vector<Times> context;
  std::vector<double> xLibrary;
  std::vector<double> xContext;
  int nentries = 0;
  // Library and context runs alternate within each repeat. xLibrary, xContext and nentries are
  // overwritten each time, so the last run's values are the ones reported.
  for (int r = 0; r < repeats; ++r) {
    library.push_back(libraryRun(p, &xLibrary, &nentries));
    context.push_back(contextRun(p, &xContext));
  }
  // Each entry takes 8 bytes and 1 MB here is 1048576 bytes. For example, 1048576 entries print as
  // 8.0 MB.
  printf("factor  : %d entries (D and U), %.1f MB\n", nentries, nentries * 8.0 / 1048576.0);
  printf("residual: library %.2e, context %.2e\n", residual(p, xLibrary), residual(p, xContext));
  printf("\nbest of %d, seconds        library   context\n", repeats);
  // The library column adds the best ordering and the best symbolic times, which may come from
  // different repeats.
  printf("ordering + symbolic       %8.3f  %8.3f   (ordering %.3f, symbolic %.3f)\n",
         best(library, &Times::ordering) + best(library, &Times::symbolic),
         best(context, &Times::ordering), best(library, &Times::ordering),
         best(library, &Times::symbolic));
  printf("numeric factorization     %8.3f  %8.3f\n", best(library, &Times::factor),
         best(context, &Times::factor));
  printf("solve (with permutations) %8.3f  %8.3f\n", best(library, &Times::solve),
         best(context, &Times::solve));
  return 0;
}
