#ifndef ZENDROVA_ENGINE_SOLVER_HANDLE_H
#define ZENDROVA_ENGINE_SOLVER_HANDLE_H

#include "engine/factorization.h"
#include "engine/solver_context.h"

// A kind word (1 is the only kind) followed by a context held by value. The
// eigen side reaches a context only through a handle.
struct SolverHandle {
  int kind;
  SolverContext context;
};

// The one way to clear a handle: kind 0 and an empty context. A cleared
// handle is refused by every operation but the set-ups.
void SolverHandle_clear(SolverHandle *handle);

// Set-ups: clear the whole handle, set its kind to 1 (their int argument is
// not examined) and set the context up over a pencil or three matrices.
int SolverHandle_setupPencil(SolverHandle *handle, int unused, int neqns, int symmetryflag,
                             InpMtx *K, InpMtx *M);
int SolverHandle_setupThreeMatrices(SolverHandle *handle, int unused, int neqns, int symmetryflag,
                                    InpMtx *K, InpMtx *M, InpMtx *C);

// Every other operation refuses a kind other than 1: factorizations, solve
// and free with -1, inertia and row permutation with 0 (the matrix stays as
// it is).
int SolverHandle_factorPencil(SolverHandle *handle, double shift, double pivotTolerance,
                              double patchValue);
// The factorization every eigen run uses at a shift or bound
// (SolverContext_factorAtShift): a zero pivot of the plain factorization
// of a regular K - shift M is taken by pivoting, not failed; reported as
// the pencil factorization, or silent for a count beyond the report.
int SolverHandle_factorAtShift(SolverHandle *handle, double shift, double pivotTolerance,
                               double patchValue, FactorReport report);

// The number of negative pivots of K - shift M, factored silently (as
// SolverHandle_factorAtShift with FactorReport_silent, without a patch
// value): for vibration and the simple problem the number of eigenvalues
// below the shift, for buckling those between 0 and the shift. The handle
// holds that factorization afterwards. -1 where the pencil is singular at
// the shift.
int SolverHandle_countBelow(SolverHandle *handle, double shift);
int SolverHandle_factorDynamic(SolverHandle *handle, double a, double b, double pivotTolerance,
                               double patchValue);
int SolverHandle_solve(SolverHandle *handle, DenseMtx *sol, DenseMtx *rhs);
int SolverHandle_inertia(SolverHandle *handle);
int SolverHandle_permuteRows(SolverHandle *handle, DenseMtx *mtx, int flag);
int SolverHandle_free(SolverHandle *handle);

// 1 when the last factorization had a patch value in effect, so that it
// may have patched pivots; 0 otherwise and for a handle of another kind.
int SolverHandle_mayPatchPivots(const SolverHandle *handle);

// The rows (in the handle's equation order) whose pivots the last
// factorization patched, as many as it returns; rows receives them (null
// when none). 0 without a patch value in effect, when none was patched and
// for a handle of another kind. The pencil that factorization inverts
// differs from the given one in the diagonal entries of these rows alone.
int SolverHandle_patchedRows(const SolverHandle *handle, const int **rows);

#endif
