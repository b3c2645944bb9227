#ifndef ZENDROVA_ENGINE_LANCZOS_REPAIR_H
#define ZENDROVA_ENGINE_LANCZOS_REPAIR_H

// The repair policy: what the run lists after the count. Every pair the
// count left is checked against the pencil itself (engine/eigenpair_check).
// What is wanted: as many as asked for, with a range no more than its
// count says lie there. What is promised: those the library listed as
// finite ones, with a count all that are wanted, and those a count of the
// window where the run looks shows to be there; what is not delivered of
// them is reported in one WARNING line before the table. The proof that
// none is missing: the eigenvalues the inertias put between the shift and
// just short of the farthest value to be listed (engine/eigen_count) against
// the pairs held there. Where a pair fails, fewer than wanted are held or
// the count shows more than are held, the run looks further: the Ritz
// pairs of the library's space purified, then rounds of one search on the
// operator deflated of the pairs held (at the lower bound, or at a nearer
// shift of its own where the lower bound lies far below the values sought)
// and one count. A run whose pairs all pass and whose count agrees is
// listed as the library left it. Where the factorization patched pivots
// (a patch value in effect), the pencil checked is the one it inverts: the
// given one with the patched rows' diagonal as it chose them, so their
// rows' residual is not judged; there no count is taken (a factorization
// at another point would invert another pencil) and a failed dense solve
// of an exhausted basis ends the run. Input: the iteration record after
// the count. A failed solve (or the failed dense solve of an exhausted basis
// that the purified basis cannot replace) is returned for the driver to
// print; the WARNING line is this stage's own.

#include "engine/lanczos_internal.h"

// Checks the listed pairs and repairs the list where needed: D, V's first
// columns, run->bounds and run->found then hold what is listed.
LanczosFailure LanczosRepair_checkAndRepair(LanczosIteration *run);

// Whether an iteration still running after many restarts is to be left
// for a nearer shift: where the values sought are the lowest above the
// lower bound and the Ritz step on the iteration's space (one solve and
// one product per column, the iteration's own state untouched) puts the
// lowest of them farther above the shift than a hundred times the gap
// between the two lowest distinct ones.
// Sets run->belowLower.
bool LanczosRepair_shiftIsFar(LanczosIteration *run);

#endif
