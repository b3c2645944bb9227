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

// Further searches at most. Each one that finds a sought pair nearer than
// those held may have uncovered one more copy of a repeated value; four
// covers the multiplicities structures show (symmetric models: two, a
// cube's modes: three) and one search more, while bounding the cost of a
// run whose count cannot be met.
const int maxFurtherSearches = 4;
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
  // Twice: one pass leaves the rounding of the first in the overlaps.
  for (int pass = 0; pass < 2; ++pass) {
    for (int a = 0; a < held->basis.count; ++a) {
      const double overlap = LanczosOperator_dot(held->Bx(a), x, N);
      const double *xa = held->x(a);
      for (size_t row = 0; row < n; ++row) {
        x[row] -= overlap * xa[row];
      }
    }
  }
  Eigenpair_product(LanczosOperator_innerB(*run), N, x, Bix.data());
  const double norm = LanczosOperator_innerNorm(x, Bix.data(), N);
  if (!(norm > newDirectionLevel)) {
    return;  // what is left of a pair already held, or of nothing
  }
  Dense_scale(x, 1.0 / norm, N, 1);
  Dense_scale(Bix.data(), 1.0 / norm, N, 1);
  Eigenpair_product(run->K, N, x, Kx.data());
  Eigenpair_product(LanczosOperator_pencilB(*run), N, x, Bx.data());
  const double xBx = LanczosOperator_dot(x, Bx.data(), N);
  const double lambda = xBx != 0.0 ? LanczosOperator_dot(x, Kx.data(), N) / xBx : HUGE_VAL;
  const EigenpairVerdict verdict = judgeProducts(*run, scales, lambda, x, Kx.data(), Bx.data());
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
// deflated of those held and with the tolerance given, then a Ritz step on
// the space it built.
LanczosFailure searchDeflated(LanczosIteration *run, const PencilScales &scales, int nev,
                              double tolerance, HeldPairs *held) {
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
  more.lower = run->lower;
  more.upper = run->upper;
  more.whichCode = run->whichCode;
  more.tolerance = tolerance;
  more.quiet = true;
  more.deflation = &held->basis;
  // A tolerance tightened below the run's marks a far shift.
  const bool farShift = tolerance < run->tolerance;
  more.NCV = std::min(run->N, std::max(2 * nev + 1, farShift ? farShiftSearchSubspace
                                                             : searchSubspace));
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

// The tolerance of a further search: the library's tolerance holds for
// theta = 1 / (lambda - lower), so an accuracy w on lambda needs
// w |lambda| / |lambda - lower| on theta where the shift lies far from the
// values.
double searchTolerance(const LanczosIteration &run, const PencilScales &scales,
                       const std::vector<double> &values) {
  double tolerance = run.tolerance > 0.0 ? std::min(run.tolerance, scales.accuracy)
                                         : scales.accuracy;
  for (double lambda : values) {
    const double gap = fabs(lambda - run.lower);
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

}  // namespace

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
  // As many as wanted: the count in range, or as many as the library
  // listed, in place of an infinite one too (it may hide a finite one).
  // Those the library listed as finite ones are promised: what is not
  // delivered of them is reported.
  // After a failed solve of an exhausted basis nothing was listed: as many
  // as asked for are wanted, and none is promised without a count.
  const bool counted = run->inRange > 0;
  const bool stepFailed = run->exhaustedStepFailed;
  const int asked = run->NEV + run->extra;
  const int wanted =
      counted ? std::min(asked, run->inRange) : (stepFailed ? asked : run->found);
  const int promised = counted ? wanted : finite;
  // Every pair passes and as many as wanted are listed: the library's list
  // stands unless the count puts more in range than were listed (those
  // listed may then not be the nearest: a copy of a repeated eigenvalue
  // missed, a farther one in its place).
  const bool libraryListPasses = allAccurate && !stepFailed && run->found >= wanted;
  if (libraryListPasses && !(counted && run->inRange > run->found)) {
    return failure;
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
  } else if (!allAccurate) {
    // An infinite pair too may stand for a finite one of the same space.
    failure = holdPurifiedRitzPairs(run, scales, V, run->basisColumns, &held);
  }
  // Further searches: for as many as are missing; or, with all wanted in
  // hand and more in range, for one more, which shows whether one nearer
  // than those held was missed.
  for (int search = 0; !failure.failed() && search < maxFurtherSearches; ++search) {
    const std::vector<int> nearest = soughtNearestFirst(*run, held);
    const int have = static_cast<int>(nearest.size());
    const bool missing = have < wanted;
    if (!missing && !(counted && run->inRange > have)) {
      break;
    }
    // Nearness 0: any sought pair is nearer.
    const double farthest =
        missing ? 0.0 : EigenCount_nearness(*run, held.pairs[nearest[wanted - 1]].lambda);
    const size_t before = held.pairs.size();
    for (const HeldPair &p : held.pairs) {
      values.push_back(p.lambda);
    }
    failure = searchDeflated(run, scales, missing ? wanted - have : 1,
                             searchTolerance(*run, scales, values), &held);
    bool added = false;
    bool nearer = false;
    for (size_t a = before; a < held.pairs.size(); ++a) {
      if (EigenCount_sought(*run, held.pairs[a].lambda)) {
        added = true;
        nearer = nearer || EigenCount_nearness(*run, held.pairs[a].lambda) > farthest;
      }
    }
    if (!added || !nearer) {
      break;
    }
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
  // Nothing nearer was found: the library's list stands as it was.
  if (libraryListPasses && static_cast<int>(order.size()) == run->found &&
      std::all_of(order.begin(), order.end(), [&](int a) { return a < run->found; })) {
    return failure;
  }
  const int listed = static_cast<int>(order.size());
  run->computedBounds.assign(std::max(listed, 1), 0.0);
  for (int c = 0; c < listed; ++c) {
    const HeldPair &pair = held.pairs[order[c]];
    d[c] = pair.lambda;
    memcpy(LanczosOperator_column(V, N, c), held.x(order[c]), n * sizeof(double));
    run->computedBounds[c] = pair.bound;
    if (pair.boundPending) {
      failure = LanczosOperator_errorBoundOf(run, LanczosOperator_column(V, N, c), pair.lambda,
                                             &run->computedBounds[c]);
      if (failure.failed()) {
        return failure;
      }
    }
  }
  run->bounds = run->computedBounds.data();
  run->found = listed;
  if (listed < promised) {
    if (counted) {
      fprintf(stdout, "WARNING : Only %d of %d eigenvalues in specified range found!\n", listed,
              wanted);
    } else {
      fprintf(stdout, "WARNING : %d eigenvalues not listed, no eigenvector met the accuracy!\n",
              promised - listed);
    }
  }
  return failure;
}
