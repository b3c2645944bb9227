#ifndef ZENDROVA_ENGINE_LANCZOS_ITERATION_H
#define ZENDROVA_ENGINE_LANCZOS_ITERATION_H

// The library's implicitly restarted Lanczos iteration: its sizes and
// set-up, the reverse-communication loop that answers its requests with the
// operator, its report and its post-processing into eigenvalues (D) and
// eigenvectors (V's first columns). Inputs: an iteration record with the
// matrices, the handle's factorization of K - lower M, the bounds and the
// tolerance. Set-up prints its allocation failures itself (standard error);
// every other failure is returned as a LanczosFailure for the driver to
// print, and a quiet record (a further search) posts and prints nothing.

#include "engine/lanczos_internal.h"

// A new real dense matrix of nrow rows and ncol columns, column major.
DenseMtx *LanczosIteration_newColumns(int nrow, int ncol);

// A range is in force when the upper bound is given and lies above the lower.
bool LanczosIteration_rangeInForce(const LanczosIteration &run);

// Which eigenvalues the iteration seeks: those just above the shift ("LA")
// for a positive lower bound, and for a range in force, whose lowest values
// lie just above its lower bound; otherwise those nearest the shift on
// either side ("LM"). Vibration eigenvalues never lie below a lower bound
// of 0 or less, so there the nearest ones already are the lowest in range.
bool LanczosIteration_seeksAboveShift(const LanczosIteration &run);

// Sizes: NCV from the request, computed wide so that a huge request cannot
// overflow, and NEV cut below it. When NEV reaches NCV the subspace is all
// N equations: NEV becomes N - 1, the most the library takes, and D gets
// one more slot for the last eigenvalue (see the count). False when a single
// equation is left, which needs no iteration.
bool LanczosIteration_size(LanczosIteration *run, int NEV, int subspaceRequest);

// Set-up: the operand views, the clock, the work arrays and the library's
// parameters. -1 after its line (standard error) when SELECT, WORKL or
// RESID cannot be allocated.
int LanczosIteration_setUp(LanczosIteration *run);

// The loop: answers the library's requests until it ends the iteration,
// applying the deflation where the record has one. A failed solve ends it.
LanczosFailure LanczosIteration_run(LanczosIteration *run);

// Whether the iteration ended with its Krylov space exhausted (INFO -9999)
// after at least one vector: V's first IPARAM(5) columns then span a space
// the operator maps into itself.
bool LanczosIteration_exhausted(const LanczosIteration &run);

// The iteration report: its time, its INFO when not 0, the converged count.
void LanczosIteration_report(LanczosIteration *run);

// The library's post-processing: eigenvalues into D, eigenvectors into V's
// first columns, with lower as the shift; a negative INFO fails it.
LanczosFailure LanczosIteration_postProcess(LanczosIteration *run);

// The text of the library's INFO in the iteration's lines.
const char *LanczosIteration_infoText(int info);

// The clean-up: memory lines around the release of the work storage.
void LanczosIteration_cleanUp(LanczosIteration *run);

#endif
