#ifndef ZENDROVA_ENGINE_LANCZOS_DRIVER_H
#define ZENDROVA_ENGINE_LANCZOS_DRIVER_H

#include "engine/solver_handle.h"

// Shift-invert Lanczos for K x = lambda M x over the handle's factorization
// of K - lower M (simple problem: K - lower I). problemType 1 vibration,
// 2 buckling, 3 simple. Lists and hands back the converged eigenvalues not
// above upper (while lower < upper) and, when lower > 0, not below lower.
// Returns 0 after a run, -1 when its work arrays cannot be allocated, when a
// solve inside the iteration fails (its line printed, the iteration
// abandoned) or when the iteration or its post-processing ends with a
// negative INFO (nothing is then handed back).
int Lanczos_solve(InpMtx *K, InpMtx *M, SolverHandle *handle, int problemType, int N, int NEV,
                  int subspaceRequest, double lower, double upper, DenseMtx **eigenvalues,
                  DenseMtx **eigenvectors, int *count, double tolerance);

#endif
