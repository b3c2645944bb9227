#include "engine/factorization.h"

#include <math.h>
#include <stdio.h>

#include "platform/run_clock.h"

namespace {

// Counters and timings that the library fills during a factorization.
struct FactorWork {
  int counters[6] = {};
  double timings[9] = {};
};

struct Pivoting {
  int flag;
  double tau;
};

// 0 or not a number: no pivoting (tau is then not read); otherwise pivoting
// with the bound 1 / tolerance on the entries of L and U.
Pivoting pivotingFor(double pivotTolerance) {
  if (pivotTolerance == 0.0 || isnan(pivotTolerance)) {
    return {SPOOLES_NO_PIVOTING, 10.0};
  }
  return {SPOOLES_PIVOTING, 1.0 / pivotTolerance};
}

// Empties the previous factorization, initialises the front matrix on the
// context's tree and symbolic factorization, and replaces the patch-and-go
// record by one for this factorization (or none).
void prepareFrontMatrix(SolverContext *ctx, int pivotingflag, double patchValue) {
  FrontMtx_clearData(ctx->frontmtx);
  SubMtxManager_clearData(ctx->mtxmanager);
  FrontMtx_init(ctx->frontmtx, ctx->frontETree, ctx->symbfacIVL, ctx->type, ctx->symmetryflag,
                FRONTMTX_DENSE_FRONTS, pivotingflag, NO_LOCK, 0, NULL, ctx->mtxmanager, 0, stdout);
  if (ctx->patchinfo != NULL) {
    PatchAndGoInfo_free(ctx->patchinfo);
    ctx->patchinfo = NULL;
  }
  if (patchValue > 0.0) {
    ctx->patchinfo = PatchAndGoInfo_new();
    // The rows patched and their pivots before the patch are kept: the
    // pencil this factorization inverts differs from the given one there.
    PatchAndGoInfo_init(ctx->patchinfo, 2, patchValue, patchValue, 1, 1);
  }
  ctx->frontmtx->patchinfo = ctx->patchinfo;
}

ChvManager *newChevronManager() {
  ChvManager *chvmanager = ChvManager_new();
  ChvManager_init(chvmanager, NO_LOCK, 1);
  return chvmanager;
}

// Rows and columns that pivoting could not eliminate come back as a list of
// postponed chevrons while the error code still says success: the matrix is
// singular. The list goes back to its manager, and the front where the rows
// stopped becomes the error code. Returns whether there was such a list.
bool takePostponed(Chv *postponed, ChvManager *chvmanager, int *error) {
  if (postponed == NULL) {
    return false;
  }
  if (*error < 0) {
    *error = postponed->id;
  }
  ChvManager_releaseListOfObjects(chvmanager, postponed);
  return true;
}

}  // namespace

int SolverContext_factorMatrix(SolverContext *ctx, InpMtx *A, int *error, double pivotTolerance,
                               double patchValue) {
  const double start = RunClock_seconds();
  int *oldToNew = IV_entries(ctx->oldToNewIV);
  InpMtx_permute(A, oldToNew, oldToNew);
  SolverContext_mirrorToUpper(A, ctx->symmetryflag);
  InpMtx_changeCoordType(A, INPMTX_BY_CHEVRONS);
  InpMtx_changeStorageMode(A, INPMTX_BY_VECTORS);

  const Pivoting pivoting = pivotingFor(pivotTolerance);
  prepareFrontMatrix(ctx, pivoting.flag, patchValue);

  FactorWork work;
  ChvManager *chvmanager = newChevronManager();
  Chv *postponed = FrontMtx_factorInpMtx(ctx->frontmtx, A, pivoting.tau, 0.0, chvmanager, error,
                                         work.timings, work.counters, 0, stdout);
  takePostponed(postponed, chvmanager, error);
  ChvManager_free(chvmanager);
  if (*error >= 0) {
    return 0;
  }

  FrontMtx_postProcess(ctx->frontmtx, 0, stdout);
  printf("CPU %8.3f : total factor time\n", RunClock_seconds() - start);
  fflush(stdout);
  return 1;
}

int SolverContext_factorPencil(SolverContext *ctx, double shift, double pivotTolerance,
                               double patchValue) {
  FactorErr_remove();
  // The library takes M's values for entries of K's type: real values read
  // as complex pairs, or the reverse, would factor a wrong matrix.
  const InpMtx *K = ctx->pencil->inpmtxA;
  const InpMtx *M = ctx->pencil->inpmtxB;
  if (M != NULL && M->inputMode != K->inputMode) {
    printf("ERROR : Factorization failed [-1] : K and M differ in entry type.\n");
    fflush(stdout);
    return -1;
  }
  const double start = RunClock_seconds();
  // The library factors A + sigma B: K - shift M, or K - shift I without M.
  ctx->pencil->sigma[0] = -shift;
  ctx->pencil->sigma[1] = 0.0;

  const Pivoting pivoting = pivotingFor(pivotTolerance);
  prepareFrontMatrix(ctx, pivoting.flag, patchValue);
  ChvManager *chvmanager = newChevronManager();

  FactorWork work;
  int error = -1;
  Chv *postponed = FrontMtx_factorPencil(ctx->frontmtx, ctx->pencil, pivoting.tau, 0.0, chvmanager,
                                         &error, work.timings, work.counters, 0, stdout);
  takePostponed(postponed, chvmanager, &error);
  ChvManager_free(chvmanager);
  // Only a whole factorization is post-processed: post-processing one that
  // stopped at a front leaves library objects behind that neither clearing
  // nor freeing the front matrix releases.
  if (error < 0) {
    FrontMtx_postProcess(ctx->frontmtx, 0, stdout);
  }

  int result = 0;
  if (error < 0) {
    printf("CPU %8.3f : Factorisation\n", RunClock_seconds() - start);
  } else {
    result = -1;
    printf("ERROR : Factorization failed [%d].\n", result);
    FactorErr_write(error);
  }
  fflush(stdout);
  return result;
}

int SolverContext_solve(SolverContext *ctx, DenseMtx *sol, DenseMtx *rhs) {
  double timings[10] = {};
  FrontMtx_solve(ctx->frontmtx, sol, rhs, ctx->mtxmanager, timings, 0, stdout);
  return 0;
}

int SolverContext_permuteRows(SolverContext *ctx, DenseMtx *mtx, int flag) {
  DenseMtx_permuteRows(mtx, flag != 0 ? ctx->newToOldIV : ctx->oldToNewIV);
  return 0;
}

int SolverContext_inertia(SolverContext *ctx) {
  int negative = 0;
  int zero = 0;
  int positive = 0;
  FrontMtx_inertia(ctx->frontmtx, &negative, &zero, &positive);
  return negative;
}

int FactorErr_remove(void) { return remove(FactorErr_fileName); }

void FactorErr_write(int code) {
  FILE *file = fopen(FactorErr_fileName, "w");
  if (file == NULL) {
    return;
  }
  fprintf(file, "%d\n", code);
  fclose(file);
}
