#ifndef ZENDROVA_ENGINE_EIGEN_COUNT_H
#define ZENDROVA_ENGINE_EIGEN_COUNT_H

// The count: which of the computed values lie where the run looks (not
// above the upper bound while lower < upper; not below the lower bound
// where the iteration seeks just above it), the extra N-th value of a full
// subspace, and the order nearest the shift first in which the values are
// sought. The number of eigenvalues the inertias put in the range comes in
// from the mode (LanczosIteration::inRange); the proof that none is missing
// where the run looks belongs here too. Inputs: the iteration record after
// its post-processing or its Ritz step. Nothing here prints or fails.

#include <vector>

#include "engine/lanczos_internal.h"

// Whether lambda lies where the run looks: not above upper (while
// lower < upper) and, seeking just above the shift, not below lower.
bool EigenCount_sought(const LanczosIteration &run, double lambda);

// The indices of the values theta of the shift-inverted operator (theta =
// 1 / (lambda - lower)) nearest the shift first, as the library seeks them:
// largest theta first where it seeks above the shift, else largest |theta|;
// equal ones keep their order. Those not above level times the largest
// |theta| are left out.
std::vector<int> EigenCount_nearestShiftFirst(const LanczosIteration &run,
                                              const std::vector<double> &theta, double level);

// How near the shift lambda lies, as the library measures it: theta =
// 1 / (lambda - lower), its magnitude where it seeks on both sides; the
// shift itself is nearest of all (HUGE_VAL).
double EigenCount_nearness(const LanczosIteration &run, double lambda);

// Cuts the converged values in D (with their vectors and bounds) to those
// where the run looks, puts the extra value of a full subspace in its
// ascending place, and sets run->found.
void EigenCount_keepValuesInRange(LanczosIteration *run);

#endif
