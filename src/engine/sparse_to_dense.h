#ifndef ZENDROVA_ENGINE_SPARSE_TO_DENSE_H
#define ZENDROVA_ENGINE_SPARSE_TO_DENSE_H

#include "platform/numeric_libraries.h"

// A symmetric matrix stored as one triangle, by rows or by columns, becomes
// a new full DenseMtx (the caller frees it with DenseMtx_free): every entry
// is copied to (i, j) and (j, i); a later entry at the same place replaces
// an earlier one. Returns NULL, printing nothing, for no matrix, a matrix
// without entries or without values, one held as chevrons, and one whose
// smallest row or column index is not 0 or whose index range is not square.
DenseMtx *InpMtx_sym_toDenseMtx(InpMtx *A);

// y[0 .. n-1] = the stored vector at position v of a real matrix stored by
// vectors, indexed by each entry's second coordinate; indices outside
// 0 .. n-1 are skipped. Always 1.
int InpMtx_realVectorToDense(InpMtx *A, int v, double *y, int n);

// Column k of Y (ld doubles, starting at Y + k*ld) = the stored vector at
// position first + k, for k = 0 .. count-1. Always 1.
int InpMtx_realVectorsToDense(InpMtx *A, int first, double *Y, int ld, int count);

#endif
