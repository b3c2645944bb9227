#include "engine/three_matrix.h"

#include <memory>

#include "engine/factorization.h"

namespace {

// One of the three sorted matrices, walked entry by entry.
struct Cursor {
  const int *rows;
  const int *cols;
  const double *values;
  int nent;
  int complexValues;
  int pos;

  explicit Cursor(InpMtx *A)
      : rows(InpMtx_ivec1(A)),
        cols(InpMtx_ivec2(A)),
        values(InpMtx_dvec(A)),
        nent(InpMtx_nent(A)),
        complexValues(InpMtx_inputMode(A) == SPOOLES_COMPLEX),
        pos(0) {}

  bool present() const { return pos < nent; }
  bool at(int row, int col) const { return present() && rows[pos] == row && cols[pos] == col; }
};

// Next pair of the ascending union of the three patterns; false once all
// three are used up. Every list whose head is that pair moves on.
bool mergeNext(Cursor *lists, int *row, int *col) {
  bool any = false;
  int t = 0;
  for (int l = 0; l < 3; ++l) {
    if (lists[l].present() && (!any || lists[l].rows[lists[l].pos] < t)) {
      t = lists[l].rows[lists[l].pos];
      any = true;
    }
  }
  if (!any) return false;
  bool found = false;
  int u = 0;
  for (int l = 0; l < 3; ++l) {
    if (lists[l].present() && lists[l].rows[lists[l].pos] == t &&
        (!found || lists[l].cols[lists[l].pos] < u)) {
      u = lists[l].cols[lists[l].pos];
      found = true;
    }
  }
  for (int l = 0; l < 3; ++l) {
    if (lists[l].at(t, u)) ++lists[l].pos;
  }
  *row = t;
  *col = u;
  return true;
}

// The value that the list gives at (row, col), moving it on; 0 when its
// head is elsewhere. A real matrix gives imaginary part 0.
void takeValue(Cursor *list, int row, int col, double *re, double *im) {
  *re = 0.0;
  *im = 0.0;
  if (!list->at(row, col)) return;
  if (list->complexValues) {
    *re = list->values[2 * static_cast<long long>(list->pos)];
    *im = list->values[2 * static_cast<long long>(list->pos) + 1];
  } else {
    *re = list->values[list->pos];
  }
  ++list->pos;
}

}  // namespace

int SolverContext_setupFromThreeMatrices(SolverContext *ctx, int neqns, int symmetryflag, InpMtx *K,
                                         InpMtx *M, InpMtx *C) {
  InpMtx_changeStorageMode(K, INPMTX_SORTED);
  InpMtx_changeStorageMode(M, INPMTX_SORTED);
  InpMtx_changeStorageMode(C, INPMTX_SORTED);

  int row = 0, col = 0;
  int count = 0;
  {
    Cursor lists[3] = {Cursor(K), Cursor(M), Cursor(C)};
    while (mergeNext(lists, &row, &col)) ++count;
  }

  InpMtx *U = InpMtx_new();
  InpMtx_init(U, INPMTX_BY_ROWS, SPOOLES_COMPLEX, count, 0);
  InpMtx_setNent(U, count);
  {
    int *urows = InpMtx_ivec1(U);
    int *ucols = InpMtx_ivec2(U);
    Cursor lists[3] = {Cursor(K), Cursor(M), Cursor(C)};
    for (int k = 0; mergeNext(lists, &row, &col); ++k) {
      urows[k] = row;
      ucols[k] = col;
    }
  }

  // The set-up clears the context, so the matrices are recorded after it.
  const int result = SolverContext_setupFromMatrix(ctx, neqns, SPOOLES_COMPLEX, symmetryflag, U);
  ctx->inpmtxK = K;
  ctx->inpmtxM = M;
  ctx->inpmtxC = C;
  ctx->inpmtxU = U;
  return result;
}

int SolverContext_factorDynamic(SolverContext *ctx, double a, double b, double pivotTolerance,
                                double patchValue) {
  const double p = a * a - b * b;  // s^2 = p + i q
  const double q = 2.0 * a * b;

  InpMtx *U = ctx->inpmtxU;
  const int nent = InpMtx_nent(U);
  int *urows = InpMtx_ivec1(U);
  int *ucols = InpMtx_ivec2(U);
  double *uvalues = InpMtx_dvec(U);
  Cursor k(ctx->inpmtxK), m(ctx->inpmtxM), c(ctx->inpmtxC);
  for (int e = 0; e < nent; ++e) {
    const int i = urows[e], j = ucols[e];
    double kre, kim, mre, mim, cre, cim;
    takeValue(&k, i, j, &kre, &kim);
    takeValue(&m, i, j, &mre, &mim);
    takeValue(&c, i, j, &cre, &cim);
    uvalues[2 * static_cast<long long>(e)] = kre + p * mre - q * mim + a * cre - b * cim;
    uvalues[2 * static_cast<long long>(e) + 1] = kim + q * mre + p * mim + b * cre + a * cim;
  }

  // The factorization renumbers and converts its matrix in place; it gets a
  // copy, so the pattern keeps its merged order for the next value walk.
  // The front matrix keeps no reference to the copy once it is factored.
  std::unique_ptr<InpMtx, decltype(&InpMtx_free)> work(InpMtx_new(), &InpMtx_free);
  InpMtx_init(work.get(), INPMTX_BY_ROWS, SPOOLES_COMPLEX, nent, 0);
  if (nent > 0) InpMtx_inputComplexTriples(work.get(), nent, urows, ucols, uvalues);
  int error = -1;
  const int factored =
      SolverContext_factorMatrix(ctx, work.get(), &error, pivotTolerance, patchValue);
  return factored == 1 ? 0 : -1;
}
