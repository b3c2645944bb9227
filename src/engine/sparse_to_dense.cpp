/*
 * Converts SPOOLES input matrices to dense storage. A symmetric one-triangle matrix becomes a new
 * full column-major DenseMtx, and stored vectors become zero-filled dense columns.
 */
#include "engine/sparse_to_dense.h"

DenseMtx *InpMtx_sym_toDenseMtx(InpMtx *A) {
  if (A == NULL) return NULL;
  // Checked before the range query, which would complain on standard error.
  if (InpMtx_nent(A) <= 0) return NULL;
  const int coordType = InpMtx_coordType(A);
  // Rows and columns are the only coordinate types accepted, because only they keep the two
  // indices in ivec1 and ivec2.
  if (coordType != INPMTX_BY_ROWS && coordType != INPMTX_BY_COLUMNS) return NULL;
  const int inputMode = InpMtx_inputMode(A);
  if (inputMode != SPOOLES_REAL && inputMode != SPOOLES_COMPLEX) return NULL;

  int mincol = 0, maxcol = 0, minrow = 0, maxrow = 0;
  if (InpMtx_range(A, &mincol, &maxcol, &minrow, &maxrow) != 1) return NULL;
  // Entries are placed at their own indices: anything but a square range
  // starting at 0 would put them outside the matrix made here.
  if (minrow != 0 || mincol != 0 || maxrow != maxcol) return NULL;
  // For example, indices 0..3 on both axes give n = 4, while rows up to 3 and columns up to 2 are
  // rejected above.
  const int n = maxrow + 1;

  DenseMtx *D = DenseMtx_new();
  // Row stride 1 and column stride n make this column-major, so (i, j) sits at i + j*n.
  DenseMtx_init(D, inputMode, 0, 0, n, n, 1, n);
  double *entries = DenseMtx_entries(D);
  const long long width = inputMode == SPOOLES_COMPLEX ? 2 : 1;
  const long long total = width * n * n;
  // Any place no entry reaches stays 0.
  for (long long t = 0; t < total; ++t) entries[t] = 0.0;

  const int nent = InpMtx_nent(A);
  const int *ivec1 = InpMtx_ivec1(A);
  const int *ivec2 = InpMtx_ivec2(A);
  const double *dvec = InpMtx_dvec(A);
  for (int t = 0; t < nent; ++t) {
    const long long i = ivec1[t], j = ivec2[t];
    // For example, with n = 3 and a real entry at (0, 2), upper goes to place 6 and lower to place
    // 2. A diagonal entry writes the same place twice.
    double *upper = entries + width * (i + j * n);
    double *lower = entries + width * (j + i * n);
    for (long long part = 0; part < width; ++part) {
      upper[part] = dvec[width * t + part];
      lower[part] = dvec[width * t + part];
    }
  }
  return D;
}

int InpMtx_realVectorToDense(InpMtx *A, int v, double *y, int n) {
  // y is zeroed first, so an index that vector v does not hold reads as 0.
  for (int t = 0; t < n; ++t) y[t] = 0.0;
  const int size = InpMtx_sizes(A)[v];
  const int offset = InpMtx_offsets(A)[v];
  const int *indices = InpMtx_ivec2(A);
  const double *values = InpMtx_dvec(A);
  // Vector v occupies positions offset .. offset+size-1 of the index and value arrays.
  for (int t = offset; t < offset + size; ++t) {
    const int index = indices[t];
    if (index >= 0 && index < n) y[index] = values[t];
  }
  return 1;
}

int InpMtx_realVectorsToDense(InpMtx *A, int first, double *Y, int ld, int count) {
  for (int k = 0; k < count; ++k) {
    // ld serves as both the column stride and the length filled. The index is widened to long long
    // so that k*ld cannot overflow an int.
    InpMtx_realVectorToDense(A, first + k, Y + static_cast<long long>(k) * ld, ld);
  }
  return 1;
}
