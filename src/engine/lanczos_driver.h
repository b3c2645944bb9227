#ifndef ZENDROVA_ENGINE_LANCZOS_DRIVER_H
#define ZENDROVA_ENGINE_LANCZOS_DRIVER_H

#include "engine/solver_handle.h"

// An upper eigenvalue bound of this or more means there is none.
constexpr double Lanczos_noUpperBound = 1e29;

// Shift-invert Lanczos for K x = lambda M x over the handle's factorization
// of K - lower M (simple problem: K - lower I). problemType 1 vibration,
// 2 buckling, 3 simple. Lists and hands back the converged eigenvalues not
// above upper (while lower < upper) and, when it seeks those just above the
// shift, not below lower. It seeks those just above the shift when lower > 0
// and, for buckling and the simple problem, whenever a range is in force
// (upper below Lanczos_noUpperBound and above lower); otherwise those
// nearest the shift on either side.
// When the iteration's Krylov space is exhausted before the subspace is
// full (the library's INFO -9999 after at least one vector), the space is
// invariant: its eigenpairs are exact and are listed as converged ones.
// Returns 0 after a run, -1 when its work arrays cannot be allocated, when a
// solve inside the iteration fails (its line printed, the iteration
// abandoned) or when the iteration or its post-processing ends with any
// other negative INFO (nothing is then handed back).
int Lanczos_solve(InpMtx *K, InpMtx *M, SolverHandle *handle, int problemType, int N, int NEV,
                  int subspaceRequest, double lower, double upper, DenseMtx **eigenvalues,
                  DenseMtx **eigenvectors, int *count, double tolerance, int inRange = 0);

#endif
