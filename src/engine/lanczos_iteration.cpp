#include "engine/lanczos_iteration.h"

#include <stdio.h>

#include "engine/convergence_tally.h"
#include "engine/eigen_library_calls.h"
#include "engine/lanczos_driver.h"
#include "engine/lanczos_operator.h"
#include "engine/lanczos_repair.h"
#include "monitor/memory_report.h"
#include "monitor/monitor_posts.h"
#include "platform/run_clock.h"

namespace {

// The library's restart cycles at most (IPARAM(3)): far more than a
// shift-invert iteration needs for the values nearest its shift; a run that
// reaches it ends with INFO 1 and lists what converged.
const int maxRestartIterations = 300;
// Restarts after which a main iteration that has not ended asks whether
// its shift lies far from the values sought: converging runs take one or
// two (the bundled examples, the benchmarks); at five the question costs
// a run that is merely slow about one restart more (a solve and a product
// per column), and a far shift about a sixtieth of the library's 300.
const int farShiftRestarts = 5;

}  // namespace

DenseMtx *LanczosIteration_newColumns(int nrow, int ncol) {
  DenseMtx *mtx = DenseMtx_new();
  DenseMtx_init(mtx, SPOOLES_REAL, 0, 0, nrow, ncol, 1, nrow);
  return mtx;
}

bool LanczosIteration_rangeInForce(const LanczosIteration &run) {
  return run.upper < Lanczos_noUpperBound && run.lower < run.upper;
}

bool LanczosIteration_seeksAboveShift(const LanczosIteration &run) {
  return run.lower > 0.0 || (run.problemType != 1 && LanczosIteration_rangeInForce(run));
}

bool LanczosIteration_size(LanczosIteration *run, int NEV, int subspaceRequest) {
  // A negative request asks for nothing, as 0 does; the library refuses it.
  if (NEV < 0) {
    NEV = 0;
  }
  long long ncvWide = subspaceRequest <= 0 ? 2LL * NEV + 1
                                           : (NEV + 1LL > subspaceRequest ? NEV + 1LL
                                                                          : subspaceRequest);
  if (ncvWide > run->N) {
    ncvWide = run->N;
  }
  run->NCV = static_cast<int>(ncvWide);
  run->whichCode = LanczosIteration_seeksAboveShift(*run) ? 1 : 3;
  run->extra = 0;
  if (NEV >= run->NCV) {
    NEV = run->NCV - 1;
    if (NEV <= 0) {
      return false;
    }
    run->extra = 1;
  }
  run->NEV = NEV;
  return true;
}

int LanczosIteration_setUp(LanczosIteration *run) {
  const int N = run->N;
  const int NCV = run->NCV;
  run->X = LanczosIteration_newColumns(N, 1);
  run->Y = LanczosIteration_newColumns(N, 1);
  run->startTime = RunClock_seconds();
  const size_t worklLength = static_cast<size_t>(NCV) * static_cast<size_t>(NCV + 8);
  run->SELECT = static_cast<int *>(calloc(static_cast<size_t>(NCV), sizeof(int)));
  if (run->SELECT == nullptr) {
    fprintf(stderr, "fatal error : could NOT allocate SELECT (%d bytes)\n", NCV * 4);
    return -1;
  }
  run->WORKL = static_cast<double *>(calloc(worklLength, sizeof(double)));
  if (run->WORKL == nullptr) {
    fprintf(stderr, "fatal error : could NOT allocate WORKL (%lld bytes)\n",
            static_cast<long long>(worklLength) * 8);
    return -1;
  }
  run->RESID = static_cast<double *>(calloc(static_cast<size_t>(N), sizeof(double)));
  if (run->RESID == nullptr) {
    fprintf(stderr, "fatal error : could NOT allocate RESID (%lld bytes)\n",
            static_cast<long long>(N) * 8);
    return -1;
  }
  run->D = LanczosIteration_newColumns(run->NEV + run->extra, 1);
  run->V = LanczosIteration_newColumns(N, NCV);
  run->WORKD = LanczosIteration_newColumns(N, 3);
  run->IPARAM[iparamShifts] = 1;
  run->IPARAM[iparamMaxIterations] = maxRestartIterations;
  run->IPARAM[iparamBlockSize] = 1;
  run->IPARAM[iparamMode] = 3;
  return 0;
}

LanczosFailure LanczosIteration_run(LanczosIteration *run) {
  if (!run->quiet) {
    Monitor_postStage(run->NEV, "Monitoring Eigenvalue Convergence ...");
  }
  WorkdViews views(run->X, run->Y);
  const int testsBefore = Lanczos_convergenceTests;
  bool asked = run->quiet;
  for (;;) {
    Lanczos_callSaupd(&run->IDO, &run->N, &run->NEV, &run->tolerance, run->RESID, &run->NCV,
                      DenseMtx_entries(run->V), run->IPARAM, run->IPNTR,
                      DenseMtx_entries(run->WORKD), run->WORKL, &run->INFO, &run->whichCode);
    const int IDO = run->IDO;
    // A run that converges takes a few restarts; one still going after
    // farShiftRestarts may be at a far shift, where it would take the
    // library's 300 and end without the values: asked once, on a request
    // for the operator, where V's columns span the iteration's space.
    if (!asked && Lanczos_convergenceTests - testsBefore >= farShiftRestarts &&
        (IDO == -1 || IDO == 1)) {
      asked = true;
      if (LanczosRepair_shiftIsFar(run)) {
        run->leftFarShift = true;
        return LanczosFailure();
      }
    }
    LanczosFailure failure;
    if (IDO == -1 || (IDO == 1 && run->problemType == 2)) {
      // The library's B X (request 1) is K X for buckling, not the M X needed.
      failure = LanczosOperator_apply(run, &views, run->workd(ipntrX), run->workd(ipntrY));
    } else if (IDO == 1) {
      views.point(run->workd(ipntrBX), run->workd(ipntrY));
      const int solved = SolverHandle_solve(run->handle, run->Y, run->X);
      if (solved != 0) {
        failure.kind = LanczosFailure::solve;
        failure.code = solved;
      }
    } else if (IDO == 2) {
      LanczosOperator_applyInnerProduct(run, &views, run->workd(ipntrX), run->workd(ipntrY));
    } else {
      return failure;
    }
    if (failure.failed()) {
      return failure;
    }
    if (IDO != 2 && run->deflation != nullptr) {
      LanczosOperator_deflate(*run->deflation, run->N, run->workd(ipntrX), run->workd(ipntrY));
    }
  }
}

bool LanczosIteration_exhausted(const LanczosIteration &run) {
  const int built = run.IPARAM[iparamConverged];
  return run.INFO == -9999 && built >= 1 && built <= run.NCV;
}

const char *LanczosIteration_infoText(int info) {
  switch (info) {
    case 1:
      return "Maximum number of iterations taken";
    case 3:
      return "No shifts could be applied during a cycle of the Lanczos iteration";
    case -8:
      return "Error in tridiagonal matrix eigenvalue calculation";
    case -9999:
      return "Could not build a Lanczos factorization";
    default:
      return "Unknown";
  }
}

void LanczosIteration_report(LanczosIteration *run) {
  fprintf(stdout, "CPU %8.3f : Lanczos iterations completed\n",
          RunClock_seconds() - run->startTime);
  fflush(stdout);
  if (run->INFO != 0) {
    fprintf(stdout, "ERROR %d : %s\n", run->INFO, LanczosIteration_infoText(run->INFO));
    fflush(stdout);
    // After a failed iteration IPARAM(5) may count more vectors than were
    // wanted (after -9999 the size of the Lanczos factorization): the line
    // shows at most NEV.
    if (run->INFO < 0 && run->IPARAM[iparamConverged] > run->NEV) {
      run->IPARAM[iparamConverged] = run->NEV;
    }
  }
  fprintf(stdout, "number of VECTORS converged = %d\n", run->IPARAM[iparamConverged]);
  fflush(stdout);
}

LanczosFailure LanczosIteration_postProcess(LanczosIteration *run) {
  double sigma = run->lower;
  int info = 0;
  Lanczos_callSeupd(run->SELECT, DenseMtx_entries(run->D), DenseMtx_entries(run->V), &sigma,
                    &run->N, &run->NEV, &run->tolerance, run->RESID, &run->NCV,
                    DenseMtx_entries(run->V), run->IPARAM, run->IPNTR,
                    DenseMtx_entries(run->WORKD), run->WORKL, &info, &run->whichCode);
  LanczosFailure failure;
  if (info < 0) {
    failure.kind = LanczosFailure::library;
    failure.code = info;
    return failure;
  }
  run->bounds = run->WORKL + run->IPNTR[ipntrBounds] - 1;
  run->libraryPostProcessed = true;
  run->basisColumns = run->NCV;
  return failure;
}

void LanczosIteration_cleanUp(LanczosIteration *run) {
  Process_writeMemoryUsage(stdout, 0);
  fflush(stdout);
  const double t1 = RunClock_seconds();
  run->release();
  fprintf(stdout, "CPU %8.3f : free solver workspace\n", RunClock_seconds() - t1);
  fflush(stdout);
  Process_writeMemoryUsage(stdout, 1);
  fflush(stdout);
}
