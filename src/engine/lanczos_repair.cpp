#include "engine/lanczos_repair.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "engine/dense_kernels.h"
#include "engine/eigen_count.h"
#include "engine/eigenpair_check.h"
#include "engine/lanczos_iteration.h"
#include "engine/lanczos_operator.h"
#include "engine/rayleigh_ritz.h"

namespace {

// Rounds of a further search and a count at most. The first finds what
// the library's iteration left out, the second what the first count showed
// missing (copies of repeated values: symmetric models have two, a cube's
// modes three, and one search finds all the copies it is asked for); the
// third covers a cluster found only after both, while bounding the cost of
// a run whose count cannot be met (a round is up to two factorizations and
// an iteration).
const int maxRepairRounds = 3;
// The subspace of a further search at least: small, so that a search that
// only shows none nearer was missed costs little; 20 where the shift lies
// far from the values, which then crowd together as the operator sees them.
const int searchSubspace = 8;
const int farShiftSearchSubspace = 20;
// The tightest tolerance a further search asks of the library: a few units
// of eps above its own convergence floor.
const double tightestSearchTolerance = 1e-14;
// What is left of a candidate normalised in B after its parts along the
// pairs held are taken out: below this it is a copy of one of them (or of
// nothing) and not a pair of its own.
const double newDirectionLevel = 0.1;
// Values closer than this relative to their size belong to one cluster:
// a candidate there may mix a pair held with a new one, and loses its part
// along the one held.
const double sameClusterLevel = 1e-2;
// A shift farther from the lowest values sought than this many times the
// gap between them makes them crowd together as the operator sees them
// (its values 1 / (lambda - lower) differ by less than a hundredth of
// their own size): the library then needs a tolerance near rounding and
// hundreds of restarts, where a shift near the values needs a few.
const double farShiftRatio = 100.0;
// Estimates closer than this relative to their size are copies of one
// value (or the same value twice) for the gap the operator sees.
const double distinctLevel = 1e-6;
// Nearer shifts tried at most, each below the lowest estimate by twice the
// distance of the one before (from half the larger of the estimate's size
// and the gap to the next value): the first
// whose count shows nothing between the lower bound and it is taken.
const int nearerShiftTries = 4;

PencilScales pencilScales(const LanczosIteration &run) {
  PencilScales scales;
  const int *rows = nullptr;
  const int patched = SolverHandle_patchedRows(run.handle, &rows);
  for (int i = 0; i < patched; ++i) {
    if (rows[i] >= 0 && rows[i] < run.N) {
      scales.patchedRows.resize(static_cast<size_t>(run.N), 0);
      scales.patchedRows[rows[i]] = 1;
    }
  }
  scales.accuracy = Eigenpair_accuracy(run.tolerance);
  scales.K = Eigenpair_matrixScale(run.K);
  scales.B = run.problemType == 3 ? 1.0 : Eigenpair_matrixScale(run.M);
  return scales;
}

// The verdict on (lambda, x) from its products Kx and Bx.
EigenpairVerdict judgeProducts(const LanczosIteration &run, const PencilScales &scales,
                               double lambda, const double *x, const double *Kx,
                               const double *Bx) {
  const size_t n = static_cast<size_t>(run.N);
  // Where the factorization patched pivots it inverts the pencil whose
  // diagonal in those rows is the one it chose: there K x is taken as the
  // row needs it, so that only the rows the patch left as given are judged.
  std::vector<double> patchedKx;
  if (!scales.patchedRows.empty()) {
    patchedKx.assign(Kx, Kx + n);
    for (size_t i = 0; i < n; ++i) {
      if (scales.patchedRows[i] != 0) {
        patchedKx[i] = lambda * Bx[i];
      }
    }
    Kx = patchedKx.data();
  }
  EigenpairProducts products;
  products.x = x;
  products.Kx = Kx;
  products.Bx = Bx;
  products.K = run.K;
  products.B = LanczosOperator_pencilB(run);
  products.scaleK = scales.K;
  products.scaleB = scales.B;
  return Eigenpair_judge(products, run.N, lambda, scales.accuracy, run.lower);
}

// The verdict on (lambda, x); Kx and Bx receive the two products.
EigenpairVerdict judgePair(const LanczosIteration &run, const PencilScales &scales,
                           double lambda, const double *x, double *Kx, double *Bx) {
  Eigenpair_product(run.K, run.N, x, Kx);
  Eigenpair_product(LanczosOperator_pencilB(run), run.N, x, Bx);
  return judgeProducts(run, scales, lambda, x, Kx, Bx);
}

// x less its parts along the pairs held that pass the filter (by index),
// B-orthogonal to them: twice, as one pass leaves the rounding of the
// first in the overlaps.
template <typename Filter>
void takeOutHeldParts(const HeldPairs &held, double *x, int N, Filter filter) {
  for (int pass = 0; pass < 2; ++pass) {
    for (int a = 0; a < held.basis.count; ++a) {
      if (!filter(a)) {
        continue;
      }
      const double overlap = LanczosOperator_dot(held.Bx(a), x, N);
      const double *xa = held.x(a);
      for (int row = 0; row < N; ++row) {
        x[row] -= overlap * xa[row];
      }
    }
  }
}

// A candidate vector x of N entries (changed here): normalised in B,
// B-orthogonalised against the pairs held (of a duplicate little is left),
// normalised again, with its Rayleigh quotient as eigenvalue, it joins them
// when it meets the check.
void holdIfEigenpair(LanczosIteration *run, const PencilScales &scales, double *x,
                     HeldPairs *held) {
  const int N = run->N;
  const size_t n = static_cast<size_t>(N);
  std::vector<double> Bix(n), Kx(n), Bx(n);
  Eigenpair_product(LanczosOperator_innerB(*run), N, x, Bix.data());
  const double before = LanczosOperator_innerNorm(x, Bix.data(), N);
  if (!(before > 0.0) || !isfinite(before)) {
    return;
  }
  Dense_scale(x, 1.0 / before, N, 1);
  std::vector<double> candidate(x, x + n);
  // x normalised in B, with its Rayleigh quotient and the verdict on them;
  // false where too little is left of it to be a pair of its own.
  double lambda = HUGE_VAL;
  EigenpairVerdict verdict;
  auto judgeDirection = [&](double *y) {
    Eigenpair_product(LanczosOperator_innerB(*run), N, y, Bix.data());
    const double norm = LanczosOperator_innerNorm(y, Bix.data(), N);
    if (!(norm > newDirectionLevel)) {
      return false;  // what is left of a pair already held, or of nothing
    }
    Dense_scale(y, 1.0 / norm, N, 1);
    Dense_scale(Bix.data(), 1.0 / norm, N, 1);
    Eigenpair_product(run->K, N, y, Kx.data());
    Eigenpair_product(LanczosOperator_pencilB(*run), N, y, Bx.data());
    const double yBy = LanczosOperator_dot(y, Bx.data(), N);
    lambda = yBy != 0.0 ? LanczosOperator_dot(y, Kx.data(), N) / yBy : HUGE_VAL;
    verdict = judgeProducts(*run, scales, lambda, y, Kx.data(), Bx.data());
    return true;
  };
  takeOutHeldParts(*held, x, N, [](int) { return true; });
  if (!judgeDirection(x)) {
    return;
  }
  if (!verdict.accurate && !verdict.infinite && isfinite(lambda)) {
    // Taking out what rounding leaves along the pairs of values apart
    // brings in their own errors: a stiff mode, sharp in one unknown, ruins
    // the rows a soft mode barely moves. The candidate less only its parts
    // along pairs of its own value or a near one (copies of a repeated
    // value, a close cluster) is judged again: eigenvectors of values apart
    // are B-orthogonal already.
    const double estimate = lambda;
    takeOutHeldParts(*held, candidate.data(), N, [&](int a) {
      const double heldLambda = held->pairs[a].lambda;
      return fabs(heldLambda - estimate) <=
             sameClusterLevel * std::max(fabs(heldLambda), fabs(estimate));
    });
    const double firstLambda = lambda;
    const EigenpairVerdict first = verdict;
    if (judgeDirection(candidate.data()) && verdict.accurate) {
      memcpy(x, candidate.data(), n * sizeof(double));
    } else {
      // x and Bix no longer belong together: x's verdict stands, and x is
      // not held.
      lambda = firstLambda;
      verdict = first;
    }
  }
  if (!verdict.accurate && !verdict.infinite && isfinite(lambda)) {
    held->estimates.push_back(lambda);
  }
  if (verdict.accurate) {
    HeldPair pair;
    pair.lambda = lambda;
    pair.boundPending = true;
    held->add(pair, x, Bix.data(), run->lower);
  }
}

// The Ritz pairs of the purified space of W's columns that meet the check
// join those held, in the order the Ritz step gives them.
LanczosFailure holdPurifiedRitzPairs(LanczosIteration *run, const PencilScales &scales,
                                     const double *W, int columns, HeldPairs *held,
                                     int *denseInfo = nullptr) {
  std::vector<double> candidates;
  const LanczosFailure failure =
      RayleighRitz_purifiedCandidates(run, W, columns, &candidates, denseInfo);
  if (failure.failed()) {
    return failure;
  }
  const size_t n = static_cast<size_t>(run->N);
  for (size_t start = 0; start + n <= candidates.size(); start += n) {
    holdIfEigenpair(run, scales, &candidates[start], held);
  }
  return failure;
}

// A further iteration of the library for nev more pairs, on the operator
// the handle holds (its factorization at shift: the lower bound, or a
// nearer shift of the repair's own, below the values sought) deflated of
// those held and with the tolerance given, then a Ritz step on the space it
// built. The subspace honours the run's -d.
LanczosFailure searchDeflated(LanczosIteration *run, const PencilScales &scales, int nev,
                              double tolerance, double shift, HeldPairs *held) {
  LanczosIteration more;
  more.K = run->K;
  more.M = run->M;
  more.handle = run->handle;
  // Vibration is searched in the K inner product, as buckling is: with the
  // same operator (K - lower M)^-1 M, self-adjoint in K as in M, but where
  // the M inner product sees nothing of M's null space, K sees all of it, so
  // the iteration's vectors cannot drift into it unseen. The deflation by
  // M-normalised eigenvectors is self-adjoint in both.
  more.problemType = run->problemType == 1 ? 2 : run->problemType;
  more.N = run->N;
  more.lower = shift;
  more.factoredShift = shift;
  more.upper = run->upper;
  more.whichCode = shift == run->lower ? run->whichCode : 1;
  more.tolerance = tolerance;
  more.quiet = true;
  // The pairs held, taken out of the operator at this shift.
  Deflation deflation = held->basis;
  for (int a = 0; a < deflation.count; ++a) {
    const double gap = held->pairs[a].lambda - shift;
    deflation.theta[a] = gap != 0.0 ? 1.0 / gap : 0.0;
  }
  more.deflation = &deflation;
  // A tolerance tightened below the run's marks a far shift.
  const bool farShift = tolerance < run->tolerance;
  more.NCV = std::min(run->N, std::max(2 * nev + 1, farShift ? farShiftSearchSubspace
                                                             : searchSubspace));
  if (run->subspaceRequest > 0) {
    more.NCV = std::min(run->N, std::max(nev + 1, run->subspaceRequest));
  }
  more.NEV = std::min(nev, more.NCV - 1);
  LanczosFailure failure;
  if (more.NEV <= 0 || LanczosIteration_setUp(&more) != 0) {
    return failure;
  }
  failure = LanczosIteration_run(&more);
  if (failure.failed()) {
    return failure;
  }
  int columns = 0;
  if (LanczosIteration_exhausted(more)) {
    columns = more.IPARAM[iparamConverged];
  } else if (more.INFO >= 0 && !LanczosIteration_postProcess(&more).failed()) {
    columns = more.NCV;
    // The converged vectors first, as they are: where they meet the check
    // the Ritz step on the whole space is not needed.
    const size_t before = held->pairs.size();
    const int converged = std::min(more.IPARAM[iparamConverged], more.NEV);
    std::vector<double> x(static_cast<size_t>(run->N));
    for (int j = 0; j < converged; ++j) {
      memcpy(x.data(), LanczosOperator_column(DenseMtx_entries(more.V), run->N, j),
             x.size() * sizeof(double));
      holdIfEigenpair(run, scales, x.data(), held);
    }
    for (size_t a = before; a < held->pairs.size(); ++a) {
      if (EigenCount_sought(*run, held->pairs[a].lambda)) {
        return failure;
      }
    }
  }
  return holdPurifiedRitzPairs(run, scales, DenseMtx_entries(more.V), columns, held);
}

// The tolerance of a further search at shift: the library's tolerance
// holds for theta = 1 / (lambda - shift), so an accuracy w on lambda needs
// w |lambda| / |lambda - shift| on theta where the shift lies far from the
// values.
double searchTolerance(const LanczosIteration &run, const PencilScales &scales,
                       const std::vector<double> &values, double shift) {
  double tolerance = run.tolerance > 0.0 ? std::min(run.tolerance, scales.accuracy)
                                         : scales.accuracy;
  for (double lambda : values) {
    const double gap = fabs(lambda - shift);
    if (isfinite(lambda) && gap > fabs(lambda)) {
      tolerance = std::min(tolerance, scales.accuracy * fabs(lambda) / gap);
    }
  }
  return std::max(tolerance, tightestSearchTolerance);
}

// The pairs held that are sought, nearest the shift first.
std::vector<int> soughtNearestFirst(const LanczosIteration &run, const HeldPairs &held) {
  std::vector<int> soughtOnes;
  std::vector<double> nearness;
  for (int a = 0; a < static_cast<int>(held.pairs.size()); ++a) {
    if (EigenCount_sought(run, held.pairs[a].lambda)) {
      soughtOnes.push_back(a);
      nearness.push_back(EigenCount_nearness(run, held.pairs[a].lambda));
    }
  }
  std::vector<int> order;
  for (int i : EigenCount_nearestShiftFirst(run, nearness, 0.0)) {
    order.push_back(soughtOnes[i]);
  }
  return order;
}


// The handle factored at the lower bound again where a count moved it:
// the searches work with the operator the run was given. False when that
// factorization fails (it went through before: the pencil is the same),
// and the repair then lists what it holds.
bool operatorAtLower(LanczosIteration *run) {
  if (run->factoredShift == run->lower) {
    return true;
  }
  if (SolverHandle_factorAtShift(run->handle, run->lower, 0.0, 0.0, FactorReport_silent) != 0) {
    return false;
  }
  run->factoredShift = run->lower;
  return true;
}

// The error bounds of the pairs held that still lack one, with the
// operator that found them (the handle's factorization now): the library's
// kind of bound at that shift.
LanczosFailure boundPendingPairs(LanczosIteration *run, HeldPairs *held) {
  LanczosFailure failure;
  for (size_t a = 0; a < held->pairs.size() && !failure.failed(); ++a) {
    HeldPair &pair = held->pairs[a];
    if (pair.boundPending) {
      failure = LanczosOperator_errorBoundOf(run, held->x(static_cast<int>(a)), pair.lambda,
                                             &pair.bound);
      pair.boundPending = false;
    }
  }
  return failure;
}

// The values sought are the lowest above the lower bound: vibration and
// the simple problem seeking above it, or with nothing below it.
bool lowestAreSought(const LanczosIteration &run) {
  return run.problemType != 2 && (run.whichCode == 1 || run.belowLower == 0);
}

// The estimates of the values sought, ascending: the values held and the
// candidates' Rayleigh quotients at or above the lower bound.
std::vector<double> soughtEstimates(const LanczosIteration &run, const HeldPairs &held) {
  std::vector<double> estimates;
  for (const HeldPair &p : held.pairs) {
    if (EigenCount_sought(run, p.lambda)) {
      estimates.push_back(p.lambda);
    }
  }
  for (double lambda : held.estimates) {
    if (lambda >= run.lower) {
      estimates.push_back(lambda);
    }
  }
  std::sort(estimates.begin(), estimates.end());
  return estimates;
}

// How far apart the lowest values lie: the gap between the lowest two
// estimates that differ by more than rounding (copies of a repeated value
// do not), or the lowest one's size where none differs. 0: no estimate.
double lowestGap(const std::vector<double> &estimates) {
  if (estimates.empty()) {
    return 0.0;
  }
  const double lowest = estimates.front();
  for (double e : estimates) {
    if (e - lowest > distinctLevel * std::max(fabs(e), fabs(lowest))) {
      return e - lowest;
    }
  }
  return fabs(lowest);
}

// The lowest values crowd together as the operator sees them: their gap is
// less than 1 / farShiftRatio of their distance from the shift (a free
// structure's zero eigenvalue under a shift just below it does not).
bool isFarAboveShift(const LanczosIteration &run, const std::vector<double> &estimates) {
  const double gap = lowestGap(estimates);
  return gap > 0.0 && isfinite(gap) && estimates.front() - run.lower > farShiftRatio * gap;
}

// Where the lowest are sought and they crowd at the lower bound, a shift
// just below them: the first tried whose count shows nothing between the
// bound and it, the handle left factored there. Otherwise the lower bound.
double nearerShift(LanczosIteration *run, const HeldPairs &held) {
  const std::vector<double> estimates = soughtEstimates(*run, held);
  if (!lowestAreSought(*run) || SolverHandle_mayPatchPivots(run->handle) != 0 ||
      !isFarAboveShift(*run, estimates)) {
    return run->lower;
  }
  const double estimate = estimates.front();
  double step = 0.5 * std::max(lowestGap(estimates), fabs(estimate));
  for (int attempt = 0; attempt < nearerShiftTries; ++attempt, step *= 2.0) {
    const double shift = estimate - step;
    if (!(shift > run->lower)) {
      break;
    }
    const int below = SolverHandle_countBelow(run->handle, shift);
    run->factoredShift = shift;
    if (below == run->belowLower) {
      return shift;
    }
  }
  return run->lower;
}

}  // namespace

bool LanczosRepair_shiftIsFar(LanczosIteration *run) {
  run->belowLower = SolverHandle_inertia(run->handle);
  if (!lowestAreSought(*run) || SolverHandle_mayPatchPivots(run->handle) != 0) {
    return false;
  }
  HeldPairs probe;
  probe.N = run->N;
  const LanczosFailure failure = holdPurifiedRitzPairs(run, pencilScales(*run),
                                                       DenseMtx_entries(run->V), run->NCV, &probe);
  if (failure.failed() || !isFarAboveShift(*run, soughtEstimates(*run, probe))) {
    return false;
  }
  run->farShiftEstimates = probe.estimates;
  for (const HeldPair &p : probe.pairs) {
    run->farShiftEstimates.push_back(p.lambda);
  }
  return true;
}

LanczosFailure LanczosRepair_checkAndRepair(LanczosIteration *run) {
  LanczosFailure failure;
  // With a patch value in effect the pairs of an exhausted basis whose
  // dense solve failed are not taken from elsewhere: the run ends with that
  // solve's line.
  if (SolverHandle_mayPatchPivots(run->handle) != 0 && run->exhaustedStepFailed) {
    failure.kind = LanczosFailure::exhaustedEigenSolve;
    failure.code = run->exhaustedStepInfo;
    return failure;
  }
  // The handle still holds the factorization at the lower bound: N(lower).
  // With a patch value in effect it inverts a pencil of its own, and a
  // count at another point would be another pencil's: none is taken.
  run->belowLower = SolverHandle_inertia(run->handle);
  run->factoredShift = run->lower;
  const bool countable = SolverHandle_mayPatchPivots(run->handle) == 0;
  const int N = run->N;
  const size_t n = static_cast<size_t>(N);
  const PencilScales scales = pencilScales(*run);
  double *d = DenseMtx_entries(run->D);
  double *V = DenseMtx_entries(run->V);
  std::vector<double> Kx(n), Bx(n), Bix(n);
  std::vector<EigenpairVerdict> verdicts(run->found);
  bool allAccurate = true;
  int finite = 0;
  for (int i = 0; i < run->found; ++i) {
    verdicts[i] =
        judgePair(*run, scales, d[i], LanczosOperator_column(V, N, i), Kx.data(), Bx.data());
    allAccurate = allAccurate && verdicts[i].accurate;
    finite += verdicts[i].infinite ? 0 : 1;
  }
  // As many as wanted: as many as asked for, and with a range no more than
  // its count. Those the library listed as finite ones are promised, with
  // a count all that are wanted, and so are those a count shows to lie
  // where the run looks: what is not delivered of them is reported.
  const bool counted = run->inRange > 0;
  const bool stepFailed = run->exhaustedStepFailed;
  const int asked = run->NEV + run->extra;
  const int wanted = counted ? std::min(asked, run->inRange) : asked;
  int promised = counted ? wanted : finite;
  // Every pair passes and as many as wanted are listed: the library's list
  // stands where the count shows that none nearer was left out (a copy of
  // a repeated eigenvalue missed, a farther one in its place): a range
  // whose count the list meets, or the window up to the farthest listed
  // value (or a window that cannot be counted: the list as it is).
  const bool libraryListPasses = allAccurate && !stepFailed && run->found >= wanted;
  EigenWindow window;
  if (libraryListPasses) {
    if ((counted && run->inRange <= run->found) || !countable) {
      return failure;
    }
    const std::vector<double> listed(d, d + run->found);
    window = EigenCount_window(run, listed);
    if (window.count <= EigenCount_inside(window, listed)) {
      return failure;
    }
  }

  HeldPairs held;
  held.N = N;
  std::vector<double> values;
  for (int i = 0; i < run->found; ++i) {
    if (verdicts[i].infinite) {
      continue;
    }
    values.push_back(d[i]);
    if (!verdicts[i].accurate) {
      continue;
    }
    HeldPair pair;
    pair.lambda = d[i];
    pair.bound = run->bounds[i];
    Eigenpair_product(LanczosOperator_innerB(*run), N, LanczosOperator_column(V, N, i),
                      Bix.data());
    held.add(pair, LanczosOperator_column(V, N, i), Bix.data(), run->lower);
  }
  if (stepFailed) {
    int denseInfo = 0;
    failure = holdPurifiedRitzPairs(run, scales, V, run->basisColumns, &held, &denseInfo);
    if (!failure.failed() && denseInfo != 0) {
      failure.kind = LanczosFailure::exhaustedEigenSolve;
      failure.code = denseInfo;
      return failure;
    }
  } else if (run->leftFarShift) {
    // The probe that left the iteration has looked at its space already.
    held.estimates = run->farShiftEstimates;
  } else if (!allAccurate || run->found < wanted) {
    // An infinite pair too may stand for a finite one of the same space,
    // and an iteration that ended early holds more in its space than the
    // pairs it converged.
    failure = holdPurifiedRitzPairs(run, scales, V, run->basisColumns, &held);
  }
  // Rounds: the pairs to be listed are counted up to the farthest of them
  // (a window counted before that reaches as far serves again); where some
  // are missing there or fewer than wanted are held, one further search
  // for as many, at the lower bound or at a nearer shift. A round whose
  // search adds no pair sought ends the repair.
  bool shownComplete = false;
  for (int round = 0; !failure.failed() && round < maxRepairRounds; ++round) {
    failure = boundPendingPairs(run, &held);
    std::vector<int> nearest = soughtNearestFirst(*run, held);
    if (static_cast<int>(nearest.size()) > wanted) {
      nearest.resize(wanted);
    }
    int missing = wanted - static_cast<int>(nearest.size());
    if (countable && !failure.failed() && !nearest.empty()) {
      std::vector<double> toList, heldValues;
      for (int a : nearest) {
        toList.push_back(held.pairs[a].lambda);
      }
      for (const HeldPair &p : held.pairs) {
        heldValues.push_back(p.lambda);
      }
      if (!EigenCount_covers(window, EigenCount_reach(*run, toList))) {
        window = EigenCount_window(run, toList);
      }
      const int inside = EigenCount_inside(window, heldValues);
      if (window.count > inside) {
        missing += window.count - inside;
        promised = std::max(promised, std::min(wanted, window.count));
      }
    }
    if (failure.failed() || missing <= 0) {
      shownComplete = !failure.failed();
      break;
    }
    const double shift = nearerShift(run, held);
    if (shift == run->lower && !operatorAtLower(run)) {
      break;
    }
    const size_t before = held.pairs.size();
    for (const HeldPair &p : held.pairs) {
      values.push_back(p.lambda);
    }
    failure = searchDeflated(run, scales, missing, searchTolerance(*run, scales, values, shift),
                             shift, &held);
    bool added = false;
    for (size_t a = before; a < held.pairs.size(); ++a) {
      added = added || EigenCount_sought(*run, held.pairs[a].lambda);
    }
    if (!added) {
      break;
    }
  }
  // The last search's pairs: the handle still holds its operator.
  if (!failure.failed()) {
    failure = boundPendingPairs(run, &held);
  }
  if (failure.failed()) {
    return failure;
  }

  // Ascending.
  std::vector<int> order = soughtNearestFirst(*run, held);
  if (static_cast<int>(order.size()) > wanted) {
    order.resize(wanted);
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return held.pairs[a].lambda < held.pairs[b].lambda;
  });
  // A repair whose rounds ended before the count was met has not shown
  // that none nearer than the farthest value it lists is missing: the
  // window up to that value is counted (one factorization, in runs that
  // needed a repair and did not complete it), and what it lacks is
  // reported with what is listed.
  // With nothing held, the window reaches as far as the farthest estimate
  // of a value sought: where it holds some, they exist and were not
  // delivered.
  const int listed = static_cast<int>(order.size());
  int missingNearer = 0;
  if (countable && !shownComplete) {
    std::vector<double> toList, heldValues;
    for (int a : order) {
      toList.push_back(held.pairs[a].lambda);
    }
    for (const HeldPair &p : held.pairs) {
      heldValues.push_back(p.lambda);
    }
    // Fewer listed than wanted: the window reaches on to the farthest
    // estimate of a value where the run looks (within an upper bound), and
    // what it holds beyond those held, up to the number short, was not
    // delivered.
    bool reachesEstimate = false;
    if (listed < wanted && !counted && lowestAreSought(*run)) {
      const double farthest = toList.empty() ? run->lower : toList.back();
      for (double e : soughtEstimates(*run, held)) {
        if (EigenCount_sought(*run, e) && e > farthest) {
          toList.assign(1, e);
          reachesEstimate = true;
        }
      }
    } else if (listed < wanted && !counted && run->problemType == 2 && run->whichCode != 1) {
      // Buckling seeks the values nearest the shift on both sides of it,
      // and those the rounds did not deliver lie beyond the farthest one
      // listed, where a window ending there sees none of them: the window
      // reaches as far from the shift as the farthest estimate beyond it,
      // on both sides.
      double farthest = HUGE_VAL;
      for (double v : toList) {
        farthest = std::min(farthest, EigenCount_nearness(*run, v));
      }
      for (double e : held.estimates) {
        const double nearness = EigenCount_nearness(*run, e);
        if (EigenCount_sought(*run, e) && nearness < farthest) {
          farthest = nearness;
          toList.assign(1, e);
          reachesEstimate = true;
        }
      }
    }
    if (!toList.empty()) {
      const EigenWindow listedWindow = EigenCount_window(run, toList);
      missingNearer =
          std::max(0, listedWindow.count - EigenCount_inside(listedWindow, heldValues));
      if (reachesEstimate) {
        missingNearer = std::min(missingNearer, wanted - listed);
      }
      run->warnedMissing = listed == 0 && missingNearer > promised;
    }
  }
  // Nothing nearer was found: the library's list stands as it was.
  const bool libraryListStands =
      libraryListPasses && listed == run->found &&
      std::all_of(order.begin(), order.end(), [&](int a) { return a < run->found; });
  if (!libraryListStands) {
    run->computedBounds.assign(std::max(listed, 1), 0.0);
    for (int c = 0; c < listed; ++c) {
      const HeldPair &pair = held.pairs[order[c]];
      d[c] = pair.lambda;
      memcpy(LanczosOperator_column(V, N, c), held.x(order[c]), n * sizeof(double));
      run->computedBounds[c] = pair.bound;
    }
    run->bounds = run->computedBounds.data();
    run->found = listed;
  }
  const int notListed = std::max(promised - listed, missingNearer);
  if (notListed > 0) {
    if (counted) {
      fprintf(stdout, "WARNING : Only %d of %d eigenvalues in specified range found!\n", listed,
              std::max(wanted, listed + missingNearer));
    } else {
      fprintf(stdout, "WARNING : %d eigenvalues not listed, no eigenvector met the accuracy!\n",
              notListed);
    }
  }
  return failure;
}
