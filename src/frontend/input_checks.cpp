#include "frontend/input_checks.h"

#include <stdio.h>

#include <vector>

#include "matrixfiles/timed_io.h"

int Mode_checkEquationLimit(int neqns) {
  if (neqns <= Mode_equationLimit) {
    return 1;
  }
  fprintf(stderr, "ERROR : Number of DOF is currently limited to %d.", Mode_equationLimit);
  return 0;
}

int Mode_checkSparseIndices(InpMtx *A, int neqns, const char *label) {
  const int nent = InpMtx_nent(A);
  const int *rows = InpMtx_ivec1(A);
  const int *columns = InpMtx_ivec2(A);
  for (int k = 0; k < nent; ++k) {
    const int row = rows[k];
    const int column = columns[k];
    if (row < 0 || row >= neqns || column < 0 || column >= neqns) {
      printf("ERROR : %s : record %d has row %d, column %d outside 1..%d.\n", label, k + 1,
             row + 1, column + 1, neqns);
      return 0;
    }
  }
  return 1;
}

int Mode_checkDenseRows(DenseMtx *mtx, int neqns, const char *label) {
  if (mtx->nrow == neqns) {
    return 1;
  }
  printf("ERROR : %s : %d rows, but the number of equations is %d.\n", label, mtx->nrow, neqns);
  return 0;
}

int Mode_checkDenseType(DenseMtx *mtx, int type, const char *label) {
  if (mtx->type == type) {
    return 1;
  }
  printf("ERROR : %s : entry type %s, but the factorization is %s.\n", label,
         Matrix_typeWord(mtx->type), Matrix_typeWord(type));
  return 0;
}

int Mode_checkDiagonalSign(InpMtx *A, int neqns, bool positive, const char *label,
                           const char *what) {
  const double *values = InpMtx_dvec(A);
  if (InpMtx_inputMode(A) != SPOOLES_REAL || values == nullptr || neqns <= 0) {
    return 1;
  }
  std::vector<double> diagonal(static_cast<size_t>(neqns), 0.0);
  const int nent = InpMtx_nent(A);
  const int *rows = InpMtx_ivec1(A);
  const int *columns = InpMtx_ivec2(A);
  for (int k = 0; k < nent; ++k) {
    if (rows[k] == columns[k] && rows[k] >= 0 && rows[k] < neqns) {
      diagonal[rows[k]] += values[k];
    }
  }
  for (int i = 0; i < neqns; ++i) {
    const double d = diagonal[i];
    if (positive ? !(d > 0.0) : d < 0.0) {
      printf("ERROR : %s : diagonal entry %d is %s.\n", label, i + 1, what);
      return 0;
    }
  }
  return 1;
}
