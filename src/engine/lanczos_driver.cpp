#include "engine/lanczos_driver.h"

#include <math.h>
#include <stdio.h>

#include "engine/eigen_count.h"
#include "engine/lanczos_internal.h"
#include "engine/lanczos_iteration.h"
#include "engine/lanczos_repair.h"
#include "engine/lanczos_table.h"
#include "engine/rayleigh_ritz.h"

// The stages of a run, in the order Lanczos_solve takes them:
//   sizes and set-up               engine/lanczos_iteration
//   the library's iteration        engine/lanczos_iteration (operator: engine/lanczos_operator)
//   post-processing, or the Ritz
//   step of an exhausted basis     engine/lanczos_iteration, engine/rayleigh_ritz
//   the count                      engine/eigen_count
//   the check and its repair       engine/lanczos_repair (check: engine/eigenpair_check)
//   the table and hand-back        engine/lanczos_table
// Each stage returns how it ended; the error line of a failed stage is
// printed here, in one place.

namespace {

// First stored value of a matrix; 0 when it holds none.
double firstValue(InpMtx *mtx) {
  if (mtx == nullptr || InpMtx_nent(mtx) <= 0 || InpMtx_dvec(mtx) == nullptr) {
    return 0.0;
  }
  return InpMtx_dvec(mtx)[0];
}

// One equation needs no iteration: lambda = k / m, and the vector is
// normalised in the inner product of the iteration (M; K for buckling).
// It follows the rules of every run: its value is listed only where it is
// finite (m = 0 is an infinite eigenvalue) and where the run looks (the
// bounds as EigenCount_sought applies them); otherwise the run says it
// found none and hands nothing back.
int listOneEquation(const LanczosIteration &run, DenseMtx **eigenvalues,
                    DenseMtx **eigenvectors, int *count) {
  const double k = firstValue(run.K);
  const double m = run.problemType == 3 ? 1.0 : firstValue(run.M);
  const double lambda = k / m;
  if (m == 0.0 || !isfinite(lambda) || !EigenCount_sought(run, lambda)) {
    fprintf(stdout, "WARNING : No eigenvalues found in specified range!\n");
    fflush(stdout);
    *count = 0;
    return 0;
  }
  double entry = 1.0;
  if (run.problemType != 2) {
    entry = 1.0 / sqrt(m);
  } else if (k > 0.0) {
    entry = 1.0 / sqrt(k);
  }  // a K that is not positive cannot normalise the vector: it stays 1
  *eigenvalues = LanczosIteration_newColumns(1, 1);
  *eigenvectors = LanczosIteration_newColumns(1, 1);
  DenseMtx_entries(*eigenvalues)[0] = lambda;
  DenseMtx_entries(*eigenvectors)[0] = entry;
  *count = 1;
  LanczosTable_printHeader();
  LanczosTable_printRow(1, lambda, 0.0);
  fprintf(stdout, "\n");
  fflush(stdout);
  return 0;
}

// The iteration, its report and its post-processing; an exhausted Krylov
// space, whose vectors give exact eigenpairs, goes to its Ritz step
// instead. A failed solve abandons the iteration, and a negative INFO is a
// failed one: their values are not eigenvalues.
LanczosFailure iterateAndPostProcess(LanczosIteration *run) {
  LanczosFailure failure = LanczosIteration_run(run);
  if (failure.failed()) {
    return failure;
  }
  // Taken before the report, which caps IPARAM(5) at NEV for its line.
  const int built = run->IPARAM[iparamConverged];
  const bool exhausted = LanczosIteration_exhausted(*run);
  LanczosIteration_report(run);
  if (exhausted) {
    return RayleighRitz_listExhaustedBasis(run, built);
  }
  // Left at a far shift: nothing to post-process; the repair takes its
  // pairs from the space V's columns span.
  if (run->leftFarShift) {
    run->basisColumns = run->NCV;
    return failure;
  }
  if (run->INFO < 0) {
    failure.kind = LanczosFailure::reported;
    failure.code = run->INFO;
    return failure;
  }
  return LanczosIteration_postProcess(run);
}

// The one place a stage's error line leaves (standard output). 0 when the
// stage did not fail, else -1.
int reportFailure(const LanczosFailure &failure) {
  switch (failure.kind) {
    case LanczosFailure::none:
      return 0;
    case LanczosFailure::solve:
      fprintf(stdout, "ERROR : Solve failed [%d].\n", failure.code);
      break;
    case LanczosFailure::exhaustedEigenSolve:
      fprintf(stdout, "ERROR : Eigen solve of the exhausted Lanczos basis failed [%d].\n",
              failure.code);
      break;
    case LanczosFailure::library:
      fprintf(stdout, "ERROR %d : %s\n", failure.code, LanczosIteration_infoText(failure.code));
      break;
    case LanczosFailure::reported:
      break;
  }
  return -1;
}

}  // namespace

int Lanczos_solve(InpMtx *K, InpMtx *M, SolverHandle *handle, int problemType, int N, int NEV,
                  int subspaceRequest, double lower, double upper, DenseMtx **eigenvalues,
                  DenseMtx **eigenvectors, int *count, double tolerance, int inRange) {
  LanczosIteration run;
  run.inRange = inRange;
  run.K = K;
  run.M = M;
  run.handle = handle;
  run.problemType = problemType;
  run.N = N;
  run.lower = lower;
  run.upper = upper;
  run.tolerance = tolerance;
  run.subspaceRequest = subspaceRequest;
  run.factoredShift = lower;
  if (!LanczosIteration_size(&run, NEV, subspaceRequest)) {
    return listOneEquation(run, eigenvalues, eigenvectors, count);
  }
  int result = LanczosIteration_setUp(&run);
  if (result == 0) {
    result = reportFailure(iterateAndPostProcess(&run));
  }
  if (result == 0) {
    EigenCount_keepValuesInRange(&run);
    result = reportFailure(LanczosRepair_checkAndRepair(&run));
  }
  if (result == 0) {
    if (run.found <= 0 && !run.warnedMissing) {
      fprintf(stdout, "WARNING : No eigenvalues found in specified range!\n");
    } else if (run.found <= 0) {
      fflush(stdout);
    } else {
      LanczosTable_printAndHandBack(&run, eigenvalues, eigenvectors);
    }
  }
  LanczosIteration_cleanUp(&run);
  *count = run.found;
  return result;
}
