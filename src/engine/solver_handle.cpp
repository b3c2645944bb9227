/*
 * Wraps a SolverContext in a handle whose kind word gates every call. The two set-ups clear the
 * whole handle, mark it kind 1 and then set the context up over a pencil or over three matrices.
 * Each later factorization, solve, inertia, row permutation and free forwards to the context only
 * when the kind is 1. countBelow factors silently at the shift and then reads the inertia, so the
 * handle keeps that factorization afterwards. The patch queries read the context's patch record to
 * report the rows whose pivots were patched.
 */
#include "engine/solver_handle.h"

#include "engine/factorization.h"
#include "engine/three_matrix.h"

namespace {

const int kSolverKind = 1;

// Only prepare sets kind 1; a cleared handle has kind 0.
bool isSolver(const SolverHandle *handle) { return handle->kind == kSolverKind; }

// Clears the handle and marks it as a solver before a set-up.
SolverContext *prepare(SolverHandle *handle) {
  // The handle is cleared before the kind is set, so the set-up starts from a value-initialized
  // context.
  SolverHandle_clear(handle);
  handle->kind = kSolverKind;
  return &handle->context;
}

}  // namespace

// Value-initialization sets kind to 0.
void SolverHandle_clear(SolverHandle *handle) { *handle = SolverHandle{}; }

int SolverHandle_setupPencil(SolverHandle *handle, int /*unused*/, int neqns, int symmetryflag,
                             InpMtx *K, InpMtx *M) {
  return SolverContext_setupFromPencil(prepare(handle), neqns, symmetryflag, K, M);
}

int SolverHandle_setupThreeMatrices(SolverHandle *handle, int /*unused*/, int neqns,
                                    int symmetryflag, InpMtx *K, InpMtx *M, InpMtx *C) {
  return SolverContext_setupFromThreeMatrices(prepare(handle), neqns, symmetryflag, K, M, C);
}

int SolverHandle_factorPencil(SolverHandle *handle, double shift, double pivotTolerance,
                              double patchValue) {
  if (!isSolver(handle)) {
    return -1;
  }
  return SolverContext_factorPencil(&handle->context, shift, pivotTolerance, patchValue);
}

int SolverHandle_factorAtShift(SolverHandle *handle, double shift, double pivotTolerance,
                               double patchValue, FactorReport report) {
  if (!isSolver(handle)) {
    return -1;
  }
  return SolverContext_factorAtShift(&handle->context, shift, pivotTolerance, patchValue, report);
}

int SolverHandle_countBelow(SolverHandle *handle, double shift) {
  // A nonzero result, including -1 for a handle of another kind, returns -1 before any inertia is
  // read.
  if (SolverHandle_factorAtShift(handle, shift, 0.0, 0.0, FactorReport_silent) != 0) {
    return -1;
  }
  return SolverContext_inertia(&handle->context);
}

int SolverHandle_factorDynamic(SolverHandle *handle, double a, double b, double pivotTolerance,
                               double patchValue) {
  if (!isSolver(handle)) {
    return -1;
  }
  return SolverContext_factorDynamic(&handle->context, a, b, pivotTolerance, patchValue);
}

int SolverHandle_solve(SolverHandle *handle, DenseMtx *sol, DenseMtx *rhs) {
  if (!isSolver(handle)) {
    return -1;
  }
  return SolverContext_solve(&handle->context, sol, rhs);
}

int SolverHandle_inertia(SolverHandle *handle) {
  if (!isSolver(handle)) {
    // For a handle of another kind this returns 0, which cannot be told apart from a count of
    // zero.
    return 0;
  }
  return SolverContext_inertia(&handle->context);
}

int SolverHandle_permuteRows(SolverHandle *handle, DenseMtx *mtx, int flag) {
  if (isSolver(handle)) {
    SolverContext_permuteRows(&handle->context, mtx, flag);
  }
  // The result is 0 whether or not rows were permuted.
  return 0;
}

int SolverHandle_free(SolverHandle *handle) {
  if (!isSolver(handle)) {
    return -1;
  }
  return SolverContext_free(&handle->context);
}

int SolverHandle_mayPatchPivots(const SolverHandle *handle) {
  // The null test comes first, so isSolver is never reached with a null handle.
  return handle != nullptr && isSolver(handle) && handle->context.patchinfo != nullptr ? 1 : 0;
}

int SolverHandle_patchedRows(const SolverHandle *handle, const int **rows) {
  *rows = nullptr;
  // rows is already null, so every 0 return leaves it null.
  if (SolverHandle_mayPatchPivots(handle) == 0) {
    return 0;
  }
  IV *patched = handle->context.patchinfo->fudgeIV;
  // A patch record with no IV, or with an empty one, counts as nothing patched.
  if (patched == nullptr || IV_size(patched) <= 0) {
    return 0;
  }
  *rows = IV_entries(patched);
  return IV_size(patched);
}
