/*
 * Builds the library inputs and the reference results the solver tests check against. Triplet
 * matrices become InpMtx or DenseMtx objects for the library, while multiply and relativeResidual
 * compute A x and the residual from the triplets alone. Vectors are column-major, with a block of
 * n doubles per column for real matrices and 2n interleaved doubles for complex ones. Symmetric
 * and Hermitian matrices store a single triangle, and multiply mirrors each off-diagonal entry.
 */
#include "support/sparse_reference.h"

#include <math.h>

#include <algorithm>

InpMtx *makeInpMtx(const TripletMatrix &a) {
  InpMtx *mtx = InpMtx_new();
  // The matrix is sized for the number of triplets, and its input mode equals the matrix type, so
  // INPMTX_INDICES_ONLY gives a matrix of positions only.
  InpMtx_init(mtx, INPMTX_BY_ROWS, a.type, static_cast<int>(a.entries.size()), 0);
  for (const Triplet &t : a.entries) {
    if (a.type == SPOOLES_COMPLEX) {
      InpMtx_inputComplexEntry(mtx, t.row, t.col, t.re, t.im);
    } else if (a.type == INPMTX_INDICES_ONLY) {
      InpMtx_inputEntry(mtx, t.row, t.col);
    } else {
      InpMtx_inputRealEntry(mtx, t.row, t.col, t.re);
    }
  }
  return mtx;
}

std::vector<double> multiply(const TripletMatrix &a, const std::vector<double> &x, int ncol) {
  // A complex value takes two doubles, real part first, so for n = 3 each complex column is 6
  // doubles long.
  const int width = (a.type == SPOOLES_COMPLEX) ? 2 : 1;
  const size_t column = static_cast<size_t>(width) * a.n;
  std::vector<double> y(column * ncol, 0.0);
  // y_i += (vr + i vi) x_j
  auto accumulate = [&](int i, int j, double vr, double vi) {
    for (int c = 0; c < ncol; ++c) {
      const double *xc = &x[column * c];
      double *yc = &y[column * c];
      if (width == 1) {
        yc[i] += vr * xc[j];
      } else {
        const double xr = xc[2 * j];
        const double xi = xc[2 * j + 1];
        // (vr + i vi)(xr + i xi) = (vr xr - vi xi) + i (vr xi + vi xr).
        yc[2 * i] += vr * xr - vi * xi;
        yc[2 * i + 1] += vr * xi + vi * xr;
      }
    }
  };
  for (const Triplet &t : a.entries) {
    // For a real matrix t.im is ignored.
    const double im = (width == 2) ? t.im : 0.0;
    accumulate(t.row, t.col, t.re, im);
    // A stored (i,j) off the diagonal also adds (j,i), with a conjugated value for Hermitian
    // storage; a diagonal entry is added only once.
    if (a.symmetry != SPOOLES_NONSYMMETRIC && t.row != t.col) {
      accumulate(t.col, t.row, t.re, a.symmetry == SPOOLES_HERMITIAN ? -im : im);
    }
  }
  return y;
}

double relativeResidual(const TripletMatrix &a, const std::vector<double> &x,
                        const std::vector<double> &b, int ncol) {
  const std::vector<double> ax = multiply(a, x, ncol);
  const size_t column = ax.size() / static_cast<size_t>(ncol);
  double worst = 0.0;
  for (int c = 0; c < ncol; ++c) {
    double rr = 0.0;
    double bb = 0.0;
    for (size_t k = column * c; k < column * (c + 1); ++k) {
      rr += (ax[k] - b[k]) * (ax[k] - b[k]);
      bb += b[k] * b[k];
    }
    // Only the worst column is kept, so a single poorly solved right-hand side raises the result.
    worst = std::max(worst, sqrt(rr) / sqrt(bb));
  }
  return worst;
}

DenseMtx *makeDenseMtx(int type, int nrow, int ncol, const std::vector<double> &columns) {
  DenseMtx *mtx = DenseMtx_new();
  DenseMtx_init(mtx, type, 0, 0, nrow, ncol, 1, nrow);
  // Zeroing first means a shorter vector leaves the remaining entries at zero; for a complex
  // matrix, columns holds 2 doubles per entry.
  DenseMtx_zero(mtx);
  std::copy(columns.begin(), columns.end(), DenseMtx_entries(mtx));
  return mtx;
}

std::vector<double> denseEntries(DenseMtx *mtx) {
  const int width = (mtx->type == SPOOLES_COMPLEX) ? 2 : 1;
  const double *entries = DenseMtx_entries(mtx);
  return std::vector<double>(entries, entries + static_cast<size_t>(width) * mtx->nrow * mtx->ncol);
}

std::vector<double> sampleValues(int count, unsigned seed) {
  std::vector<double> values(count);
  unsigned state = seed * 2654435761u + 12345u;
  for (double &v : values) {
    state = state * 1103515245u + 12345u;
    // Sixteen bits of the state are scaled into [-1, 1): bits 0 give -1.0, and bits 65535 give
    // 65535/32768 - 1 ≈ 0.99997.
    v = static_cast<double>((state >> 8) & 0xFFFF) / 32768.0 - 1.0;
  }
  return values;
}

TripletMatrix laplacian1D(int n) {
  TripletMatrix a(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < n; ++i) {
    a.add(i, i, 2.0);
    // Only the upper neighbour is stored, and the last row has none.
    if (i + 1 < n) {
      a.add(i, i + 1, -1.0);
    }
  }
  return a;
}

TripletMatrix laplacian1DAround(int n, int free) {
  TripletMatrix a(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  int previous = -1;
  for (int i = 0; i < n; ++i) {
    if (i == free) {
      continue;
    }
    a.add(i, i, 2.0);
    if (previous >= 0) {
      // Because previous skips over free, the neighbours of free are coupled directly. For n = 4
      // and free = 1 this gives (0,0), (2,2), (0,2), (3,3) and (2,3), and row 1 stays empty.
      a.add(previous, i, -1.0);
    }
    previous = i;
  }
  return a;
}

TripletMatrix identity(int n) { return diagonal(std::vector<double>(n, 1.0)); }

TripletMatrix diagonal(const std::vector<double> &d) {
  TripletMatrix a(static_cast<int>(d.size()), SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < a.n; ++i) {
    a.add(i, i, d[i]);
  }
  return a;
}
