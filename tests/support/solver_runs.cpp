/*
 * Runs the library end to end for tests. factorAndSolve builds an InpMtx from the triplets, sets
 * up a context from it and factors it while capturing standard output, and solves only when the
 * factorization result is 1. solveOnContext wraps the right-hand sides and a zeroed solution in
 * dense matrices, then calls permuteRows with flag 0 before the solve and with flag 1 after it, so
 * the caller works in input order throughout.
 */
#include "support/solver_runs.h"

#include <stdio.h>

#include <gtest/gtest.h>

#include "engine/factorization.h"

std::vector<double> solveOnContext(SolverContext *ctx, const std::vector<double> &b, int ncol) {
  DenseMtx *B = makeDenseMtx(ctx->type, ctx->neqns, ncol, b);
  // The solution matrix starts zeroed and has exactly as many doubles as b.
  DenseMtx *X = makeDenseMtx(ctx->type, ctx->neqns, ncol, std::vector<double>(b.size(), 0.0));
  SolverContext_permuteRows(ctx, B, 0);
  SolverContext_solve(ctx, X, B);
  SolverContext_permuteRows(ctx, X, 1);
  std::vector<double> x = denseEntries(X);
  DenseMtx_free(X);
  DenseMtx_free(B);
  return x;
}

MatrixRun factorAndSolve(const TripletMatrix &a, const std::vector<double> &b, int ncol,
                         double pivotTolerance, double patchValue) {
  MatrixRun run;
  InpMtx *A = makeInpMtx(a);
  SolverContext ctx{};
  SolverContext_setupFromMatrix(&ctx, a.n, a.type, a.symmetry, A);
  // Flushing before the capture starts and again before it is read keeps earlier buffered text out
  // of run.out and puts all the factorization's printed text into it.
  fflush(stdout);
  testing::internal::CaptureStdout();
  run.factored = SolverContext_factorMatrix(&ctx, A, &run.error, pivotTolerance, patchValue);
  fflush(stdout);
  run.out = testing::internal::GetCapturedStdout();
  // Any other result leaves run.x empty, and the context and InpMtx are freed in either case.
  if (run.factored == 1) {
    run.x = solveOnContext(&ctx, b, ncol);
  }
  SolverContext_free(&ctx);
  InpMtx_free(A);
  return run;
}
