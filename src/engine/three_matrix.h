#ifndef ZENDROVA_ENGINE_THREE_MATRIX_H
#define ZENDROVA_ENGINE_THREE_MATRIX_H

#include "engine/solver_context.h"

// Factorization of K + s C + s^2 M for a complex s = a + i b over the merged
// pattern of three sparse matrices of the same order (coordinate type rows,
// 0-based, real or complex each). K, M and C stay the caller's; the set-up
// leaves them in sorted storage and they must not change while the context
// is in use.

// Merges the three patterns into one complex pattern (owned by the context,
// released by SolverContext_free) and sets the context up over it.
// Result of SolverContext_setupFromMatrix: 1.
int SolverContext_setupFromThreeMatrices(SolverContext *ctx, int neqns, int symmetryflag, InpMtx *K,
                                         InpMtx *M, InpMtx *C);

// Fills the pattern with K + s C + s^2 M and factors a fresh copy of it, so
// that the context can be factored again at another s. 0 success, -1 failure
// (silent; no error file).
int SolverContext_factorDynamic(SolverContext *ctx, double a, double b, double pivotTolerance,
                                double patchValue);

#endif
