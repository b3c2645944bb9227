#ifndef ZENDROVA_ENGINE_LANCZOS_DRIVER_H
#define ZENDROVA_ENGINE_LANCZOS_DRIVER_H

#include "engine/solver_handle.h"

// An upper eigenvalue bound of this or more means there is none.
constexpr double Lanczos_noUpperBound = 1e29;

// Shift-invert Lanczos for K x = lambda M x over the handle's factorization
// of K - lower M (simple problem: K - lower I). problemType 1 vibration,
// 2 buckling, 3 simple. Lists and hands back as many eigenpairs as NEV asks
// and as exist where it looks, each as often as it occurs: not above upper
// (while lower < upper) and, when it seeks those just above the shift, not
// below lower. It seeks those just above the shift when lower > 0
// and, for buckling and the simple problem, whenever a range is in force
// (upper below Lanczos_noUpperBound and above lower); otherwise those
// nearest the shift on either side.
// When the iteration's Krylov space is exhausted before the subspace is
// full (the library's INFO -9999 after at least one vector), the space is
// invariant: its eigenpairs are exact and are listed as converged ones.
// Every pair listed passes the pair check of engine/eigenpair_check
// (its residual against the pencil, measured so that scaling one unknown's
// entries changes no verdict; B = M, the second matrix, or I); a pair with
// B x at rounding level (an infinite eigenvalue) never does. The driver
// shows that none nearer than the farthest listed is missing: the negative
// pivots of K - s B at the window's ends (silent factorizations of the
// handle, which is left factored elsewhere) against the pairs it holds
// there; inRange (the number of eigenvalues the inertias put in the range,
// 0 when none was counted) serves where the list meets it. Where the
// library's pairs miss the check, are fewer than asked or the count shows
// more, the driver looks further: a Rayleigh-Ritz step on the library's
// space purified by the operator, and searches on the operator deflated of
// the pairs found, within subspaceRequest where one is given, at lower or
// at a nearer shift of its own where lower lies far below the values
// sought. Pairs that already pass are listed unchanged, and a run whose
// pairs all pass and agree with the count is listed as the library left
// it. What cannot be delivered is reported in
// one "WARNING : ..." line before the table. Where the factorization
// patched pivots (a patch value in effect), the pairs are checked against
// the pencil it inverts: the given one with the patched rows' diagonal as
// it chose them. One equation is listed only where its value is finite and
// within the bounds.
// Returns 0 after a run, -1 when its work arrays cannot be allocated, when a
// solve fails (its line printed, the iteration abandoned), when the eigen
// solve of an exhausted basis fails (its line printed) or when the
// iteration or its post-processing ends with any other negative INFO
// (nothing is then handed back).
int Lanczos_solve(InpMtx *K, InpMtx *M, SolverHandle *handle, int problemType, int N, int NEV,
                  int subspaceRequest, double lower, double upper, DenseMtx **eigenvalues,
                  DenseMtx **eigenvectors, int *count, double tolerance, int inRange = 0);

#endif
