#ifndef ZENDROVA_ENGINE_LANCZOS_REPAIR_H
#define ZENDROVA_ENGINE_LANCZOS_REPAIR_H

// The repair policy: what the run lists after the count. Every pair the
// count left is checked against the pencil itself (engine/eigenpair_check).
// What is wanted: as many as the range's count says lie there (at most as
// many as asked for), or without a count as many as the library listed.
// What is promised: those the library listed as finite ones, or with a
// count all that are wanted; what is not delivered of them is reported in
// one WARNING line before the table. Where a pair fails, or the count says
// some are missing, the run looks further: the Ritz pairs of the library's
// space purified, then at most four searches on the operator deflated of
// the pairs held. Pairs that pass are listed unchanged, and a run whose
// pairs all pass and agree with the count is listed as the library left it.
// Where the factorization patched pivots (a patch value in effect), the
// pencil checked is the one it inverts: the given one with the patched
// rows' diagonal as it chose them, so their rows' residual is not judged;
// there a failed dense solve of an exhausted basis ends the run.
// Input: the iteration record after the count. A failed solve (or the
// failed dense solve of an exhausted basis that the purified basis cannot
// replace) is returned for the driver to print; the WARNING line is this
// stage's own.

#include "engine/lanczos_internal.h"

// Checks the listed pairs and repairs the list where needed: D, V's first
// columns, run->bounds and run->found then hold what is listed.
LanczosFailure LanczosRepair_checkAndRepair(LanczosIteration *run);

#endif
