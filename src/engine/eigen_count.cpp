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
