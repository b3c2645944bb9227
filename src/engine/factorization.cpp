#include "engine/factorization.h"

#include <math.h>
#include <stdio.h>

#include <vector>

#include "engine/eigenpair_check.h"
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

// Without pivoting a zero pivot stops the factorization even where the
// matrix is regular (a singular leading block in the ordering's sequence).
// An eigen run then factors again with pivoting: 1 x 1 and 2 x 2 pivots
// whose factor entries stay below this bound. 100 keeps the factor stable
// and still accepts most pivots in their place, so that the fill stays
// near that of the ordering.
const double kEigenShiftPivotBound = 100.0;

// A solve with a stable factorization has a backward error of a small
// multiple of the rounding unit (1e-16) times the growth of the factors.
// Past this level half the digits are gone: a pivot that is zero in exact
// arithmetic but left as a rounding error (the shift's rounding hides the
// zero of a singular leading block) makes such growth, and the solves no
// longer apply the inverse of K - shift M that an eigen run relies on.
const double kStableSolveBackwardError = 1e-8;

// Whether one solve with the current factorization of K - shift M is
// backward stable: ||b - (K - shift M) x|| <= kStableSolveBackwardError
// ((||K||_F + |shift| ||M||_F) ||x|| + ||b||) for a fixed b of entries in
// [-1, 1]. The Frobenius norms bound ||K - shift M|| from above, so a
// stable factorization always passes. Only real symmetric pencils are
// judged (the eigen runs' kind); any other passes.
bool solvesStably(SolverContext *ctx, double shift) {
  if (ctx->type != SPOOLES_REAL || ctx->symmetryflag != SPOOLES_SYMMETRIC) {
    return true;
  }
  const int n = ctx->neqns;
  DenseMtx *X = DenseMtx_new();
  DenseMtx_init(X, SPOOLES_REAL, 0, 0, n, 1, 1, n);
  double *x = DenseMtx_entries(X);
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) {
    b[i] = sin(0.7 * i + 1.3);
    x[i] = b[i];
  }
  SolverContext_solve(ctx, X, X);
  InpMtx *K = ctx->pencil->inpmtxA;
  InpMtx *M = ctx->pencil->inpmtxB;
  std::vector<double> Kx(n);
  std::vector<double> Mx(n);
  Eigenpair_product(K, n, x, Kx.data());
  Eigenpair_product(M, n, x, Mx.data());
  std::vector<double> r(n);
  for (int i = 0; i < n; ++i) {
    r[i] = b[i] - (Kx[i] - shift * Mx[i]);
  }
  const double scale = Eigenpair_matrixScale(K) + fabs(shift) * Eigenpair_matrixScale(M);
  const double bound = kStableSolveBackwardError *
                       (scale * Eigenpair_norm(x, n) + Eigenpair_norm(b.data(), n));
  const double residual = Eigenpair_norm(r.data(), n);
  DenseMtx_free(X);
  return residual <= bound;  // false also where the solve gave no number
}

// The library takes M's values for entries of K's type: real values read
// as complex pairs, or the reverse, would factor a wrong matrix. Returns
// false when they differ, after printing the refusal when report is set.
bool pencilEntryTypesAgree(const SolverContext *ctx, bool report) {
  const InpMtx *K = ctx->pencil->inpmtxA;
  const InpMtx *M = ctx->pencil->inpmtxB;
  if (M != NULL && M->inputMode != K->inputMode) {
    if (report) {
      printf("ERROR : Factorization failed [-1] : K and M differ in entry type.\n");
      fflush(stdout);
    }
    return false;
  }
  return true;
}

// One factorization of K - shift M (K - shift I without M), post-processed
// when it went through. Returns the library's error code: negative on
// success, otherwise the front where it stopped. Prints nothing.
int factorPencilOnce(SolverContext *ctx, double shift, Pivoting pivoting, double patchValue) {
  // The library factors A + sigma B: K - shift M, or K - shift I without M.
  ctx->pencil->sigma[0] = -shift;
  ctx->pencil->sigma[1] = 0.0;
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
  return error;
}

// The report of a pencil factorization that began at start: its time line
// on success (0), otherwise its error line and the code in "factor.err"
// (-1).
int reportPencilFactorization(int error, double start) {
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
  if (!pencilEntryTypesAgree(ctx, true)) {
    return -1;
  }
  const double start = RunClock_seconds();
  const int error = factorPencilOnce(ctx, shift, pivotingFor(pivotTolerance), patchValue);
  return reportPencilFactorization(error, start);
}

int SolverContext_factorAtShift(SolverContext *ctx, double shift, double pivotTolerance,
                                double patchValue, FactorReport report) {
  const bool reported = report == FactorReport_lines;
  if (reported) {
    FactorErr_remove();
  }
  if (!pencilEntryTypesAgree(ctx, reported)) {
    return -1;
  }
  const double start = RunClock_seconds();
  const Pivoting asked = pivotingFor(pivotTolerance);
  int error = factorPencilOnce(ctx, shift, asked, patchValue);
  // A patch value patches zero pivots itself, and pivoting fails only where
  // the matrix is singular: only the plain factorization is taken again,
  // where it stopped at a zero pivot or went through one left as rounding.
  const bool plain = asked.flag == SPOOLES_NO_PIVOTING && !(patchValue > 0.0);
  if (plain && (error >= 0 || !solvesStably(ctx, shift))) {
    const int pivoted =
        factorPencilOnce(ctx, shift, {SPOOLES_PIVOTING, kEigenShiftPivotBound}, patchValue);
    if (pivoted < 0) {
      error = pivoted;
    } else if (error < 0) {
      // Pivoting finds the matrix singular where the plain factorization
      // went through: the run keeps that one, as it always did.
      error = factorPencilOnce(ctx, shift, asked, patchValue);
    }
  }
  if (!reported) {
    return error < 0 ? 0 : -1;
  }
  return reportPencilFactorization(error, start);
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
