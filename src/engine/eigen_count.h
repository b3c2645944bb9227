#ifndef ZENDROVA_ENGINE_EIGEN_COUNT_H
#define ZENDROVA_ENGINE_EIGEN_COUNT_H

// The count: which of the computed values lie where the run looks (not
// above the upper bound while lower < upper; not below the lower bound
// where the iteration seeks just above it), the extra N-th value of a full
// subspace, and the order nearest the shift first in which the values are
// sought. The number of eigenvalues the inertias put in the range comes in
// from the mode (LanczosIteration::inRange). The proof that none is
// missing where the run looks: the eigenvalues the inertias put in a window
// against the pairs held there. Inputs: the iteration record after its
// post-processing or its Ritz step. Nothing here prints or fails; a window
// that cannot be counted says so.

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

// The proof that none is missing. N(s), the negative pivots of K - s B,
// counts for vibration and the simple problem the eigenvalues below s, and
// for buckling (K positive definite) those between 0 and s. The
// eigenvalues in [a, b) (a < b) from N(a) and N(b): N(b) - N(a); for
// buckling N(b) - N(a) for a >= 0, N(a) - N(b) for b <= 0 and N(a) + N(b)
// across 0.
int EigenCount_between(int problemType, double a, int belowA, double b, int belowB);

// Where the run looks, nearer than the farthest of the values it is to
// list: from the lower bound up to just short of the farthest where it
// seeks above the shift, else within just short of the farthest one's
// distance on both sides of the shift. count: the eigenvalues the
// inertias put in [low, high), -1 where none was counted. As many held
// there as counted: none nearer than the farthest is missing.
struct EigenWindow {
  double low = 0.0;
  double high = 0.0;
  int count = -1;
};

// The window of the values, not counted.
EigenWindow EigenCount_reach(const LanczosIteration &run, const std::vector<double> &values);

// Whether a counted window holds the whole of another.
bool EigenCount_covers(const EigenWindow &outer, const EigenWindow &inner);

// The window of the values, counted by silent factorizations at its ends:
// one where the lower bound is its near end or nothing lies below the
// shift, two otherwise. An end where the pencil is singular moves in a
// little. The handle is left factored at the last end (run->factoredShift
// says where); run->belowLower must hold N(lower). count -1 where the
// pencil was singular at every point tried.
EigenWindow EigenCount_window(LanczosIteration *run, const std::vector<double> &values);

// How many of the values lie in the window.
int EigenCount_inside(const EigenWindow &window, const std::vector<double> &values);

#endif
