#include "engine/eigen_count.h"

#include <math.h>

#include <algorithm>

#include "engine/lanczos_iteration.h"

namespace {

// Swaps rows a and b of the table: their eigenvalues, their vectors
// (columns of V, which keep spanning the same space) and their error bounds.
void swapRows(LanczosIteration *run, int a, int b) {
  double *d = DenseMtx_entries(run->D);
  double *v = DenseMtx_entries(run->V);
  const size_t n = static_cast<size_t>(run->N);
  std::swap(d[a], d[b]);
  std::swap_ranges(v + a * n, v + a * n + n, v + b * n);
  std::swap(run->bounds[a], run->bounds[b]);
}

}  // namespace

bool EigenCount_sought(const LanczosIteration &run, double lambda) {
  if (!(run.lower >= run.upper) && lambda > run.upper) {
    return false;
  }
  return !(run.whichCode == 1 && lambda < run.lower);
}

std::vector<int> EigenCount_nearestShiftFirst(const LanczosIteration &run,
                                              const std::vector<double> &theta, double level) {
  double largest = 0.0;
  for (double t : theta) {
    largest = std::max(largest, fabs(t));
  }
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(theta.size()); ++i) {
    if (fabs(theta[i]) > level * largest) {
      order.push_back(i);
    }
  }
  const bool aboveShift = run.whichCode == 1;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return aboveShift ? theta[a] > theta[b] : fabs(theta[a]) > fabs(theta[b]);
  });
  return order;
}

double EigenCount_nearness(const LanczosIteration &run, double lambda) {
  const double gap = lambda - run.lower;
  if (gap == 0.0) {
    return HUGE_VAL;
  }
  return run.whichCode == 1 ? 1.0 / gap : fabs(1.0 / gap);
}

void EigenCount_keepValuesInRange(LanczosIteration *run) {
  double *d = DenseMtx_entries(run->D);
  const int N = run->N;
  int found = run->IPARAM[iparamConverged];
  if (!(run->lower >= run->upper)) {
    for (int i = 0; i < found; ++i) {
      if (d[i] > run->upper) {
        found = i;
        break;
      }
    }
  }
  // The extra value. With NEV = N - 1 the subspace holds every equation, so
  // when all N - 1 wanted values converged and none was cut, the last of
  // the NCV = N Ritz values turned back by the shift is the N-th
  // eigenvalue: it goes into D's spare slot without a bound test.
  // A range in force holds it to its upper bound too.
  if (run->extra == 1 && found == N - 1 && run->libraryPostProcessed) {
    const double last = run->workl(ipntrRitz, N - 1);
    if (!(LanczosIteration_rangeInForce(*run) && last > run->upper)) {
      d[N - 1] = last;
      found = N;
      // It is the last of the N, not the largest: seeking on both sides of
      // the shift puts it below those that converged. The table ascends.
      for (int i = N - 1; i > 0 && d[i] < d[i - 1]; --i) {
        swapRows(run, i, i - 1);
      }
    }
  }
  // Seeking the values just above the lower bound asks for those. Those the
  // library also returns from below it are outside the range asked for, and
  // lose accuracy with their distance from the shift: they are not listed,
  // as values above upper are not.
  if (run->whichCode == 1) {
    int kept = 0;
    for (int i = 0; i < found; ++i) {
      if (!(d[i] < run->lower)) {
        if (kept != i) {
          swapRows(run, i, kept);
        }
        ++kept;
      }
    }
    found = kept;
  }
  run->found = found;
}

int EigenCount_between(int problemType, double a, int belowA, double b, int belowB) {
  if (problemType != 2 || a >= 0.0) {
    return belowB - belowA;
  }
  return b <= 0.0 ? belowA - belowB : belowA + belowB;
}

namespace {

// How far short of the farthest value a window ends, relative to the
// values' size (or to 1e-8 of their distance from the shift, where that is
// larger: the end, computed from the shift, carries the shift's rounding,
// some units of eps of that distance, and a margin of 1e-13 of it stays
// below the gap to the next value even where the shift lies ten decades
// beyond the values): beyond the value's own error (the check holds a value
// to about 1e-6 of its size), so that the window holds every eigenvalue
// nearer than the farthest one and none of its copies. A copy left out
// beyond the list is as near as the value listed: the list is complete
// when the window is. Where rounding puts the farthest value itself
// inside, the count asks for one more and the search finds none: a cost,
// not an error.
const double windowMargin = 1e-5;
const double farShiftMarginShare = 1e-8;
// A window end where the pencil is singular (an eigenvalue there) moves
// in by half a margin of the window's width, at most this many times.
const int windowEndTries = 3;

// N(s) at s or, where the pencil is singular there, a little farther in
// (by step each time); s is left where it was counted. -1 when every point
// tried was singular.
int countBelowNear(LanczosIteration *run, double *s, double step) {
  for (int attempt = 0; attempt < windowEndTries; ++attempt) {
    const int below = SolverHandle_countBelow(run->handle, *s);
    run->factoredShift = *s;
    if (below >= 0) {
      return below;
    }
    *s += step;
  }
  return -1;
}

}  // namespace

EigenWindow EigenCount_reach(const LanczosIteration &run, const std::vector<double> &values) {
  EigenWindow window;
  const bool aboveShift = run.whichCode == 1;
  double reach = 0.0;
  double scale = 0.0;
  for (double v : values) {
    reach = std::max(reach, aboveShift ? v - run.lower : fabs(v - run.lower));
    scale = std::max(scale, fabs(v));
  }
  scale = std::max(scale, farShiftMarginShare * reach);
  reach = std::max(0.0, reach - windowMargin * scale);
  window.low = aboveShift ? run.lower : run.lower - reach;
  window.high = run.lower + reach;
  return window;
}

bool EigenCount_covers(const EigenWindow &outer, const EigenWindow &inner) {
  return outer.count >= 0 && outer.low <= inner.low && outer.high >= inner.high;
}

EigenWindow EigenCount_window(LanczosIteration *run, const std::vector<double> &values) {
  EigenWindow window = EigenCount_reach(*run, values);
  if (window.high - window.low <= 0.0) {
    window.count = 0;  // nothing lies nearer than the value at the shift itself
    return window;
  }
  const double step = 0.5 * windowMargin * (window.high - window.low);
  int belowLow = run->belowLower;
  // Nothing below the shift: nothing below the window's low end either
  // (N(s) grows with s; for buckling it counts from 0).
  if (window.low != run->lower && !(run->problemType != 2 && run->belowLower == 0)) {
    belowLow = countBelowNear(run, &window.low, step);
  }
  const int belowHigh = belowLow < 0 ? -1 : countBelowNear(run, &window.high, -step);
  if (belowHigh >= 0) {
    window.count =
        EigenCount_between(run->problemType, window.low, belowLow, window.high, belowHigh);
  }
  return window;
}

int EigenCount_inside(const EigenWindow &window, const std::vector<double> &values) {
  return static_cast<int>(std::count_if(values.begin(), values.end(), [&](double v) {
    return v >= window.low && v < window.high;
  }));
}
