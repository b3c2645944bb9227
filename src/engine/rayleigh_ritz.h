#ifndef ZENDROVA_ENGINE_RAYLEIGH_RITZ_H
#define ZENDROVA_ENGINE_RAYLEIGH_RITZ_H

// Rayleigh-Ritz steps: the pairs of a pencil projected on a basis. One
// projection serves every basis the engine projects: the exhausted Krylov
// basis of an iteration that ended with INFO -9999, and the purified space
// of the library's vectors or of a further search. Inputs: the iteration
// record (operator, shift, what it seeks) and the basis. A failed solve
// with the factorization is returned as a LanczosFailure for the caller's
// stage to print; a failed dense solve is a result (its INFO), not a line.

#include <vector>

#include "engine/lanczos_internal.h"

// projected (m x m) := the symmetric part of left^T right, left and right
// N x m column major: the projection of an operator on a basis W with
// left = W (or B W) and right its image under the operator.
void RayleighRitz_project(const double *left, const double *right, int N, int m,
                          double *projected);

// The eigenpairs of a projected matrix A (m x m): A y = value Bp y with Bp
// the projected inner product (m x m, changed), or, with Bp null, over the
// orthonormal basis the columns of C (m x r) give: (C^T A C) y = value y,
// y of r entries (with C null too, r = m and A y = value y). Values
// ascending, vectors in Y's columns. The dense solver's INFO: 0 done.
int RayleighRitz_eigen(const double *A, double *Bp, int m, const double *C, int r, double *Y,
                       double *values);

// The library ends with INFO -9999 when its Krylov space is exhausted: a new
// start vector orthogonal to the k vectors built cannot be found, so those
// vectors, V's first k columns, B-orthonormal, span a space that OP maps
// into itself (a pencil with fewer finite eigenvalues than the subspace:
// point masses on a massless structure). The Ritz pairs of that space are
// then eigenpairs: with T = V^T B OP V and Vb = V^T B V, T y = theta Vb y
// gives lambda = lower + 1/theta and x = V y. They are chosen as the library
// would choose them (largest theta, or largest |theta|), at most NEV, into D
// in ascending order, their vectors into V's first columns (the other Ritz
// vectors after them, so that V's first k columns still span the space) and
// as error bound ||OP x - theta x||_B / theta^2, the library's bound on
// lambda. When the dense solve fails (Vb not positive definite) nothing is
// listed here (run->exhaustedStepFailed) and the repair takes the pairs from
// the purified basis.
LanczosFailure RayleighRitz_listExhaustedBasis(LanczosIteration *run, int k);

// The candidate eigenvectors of the purified space of W's columns (N x
// columns): Z = OP W. One application of the operator leaves no part in the
// null space of M (or of the geometric matrix) that the inner product
// cannot see, and that rounding can make as large as it likes in the
// iteration's own vectors. Z is made B-orthonormal through the eigen
// decomposition of Z^T B Z, which drops the directions B does not see; the
// space is projected on the operator (each Ritz vector purified once more,
// x = OP x / theta) and on the pencil itself, which keeps the values apart
// where the shift is far and the operator's values crowd together. The
// candidates, N entries each, nearest the shift first for each projection,
// are appended to candidates. Where a dense solve fails before any is
// found, denseInfo (when given) receives its INFO (-1: Z^T B Z has no
// positive value).
LanczosFailure RayleighRitz_purifiedCandidates(LanczosIteration *run, const double *W,
                                               int columns, std::vector<double> *candidates,
                                               int *denseInfo);

#endif
