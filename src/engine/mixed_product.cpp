/*
 * Computes y += alpha*A*x for a symmetric sparse matrix holding one entry per mirrored pair. The
 * public function sends a real matrix with complex interleaved vectors to
 * realMatrixComplexVectors, which picks an update rule by alpha and lets symmetricWalk apply it to
 * each stored entry and its mirror; other pairings go to the library routine, except a complex
 * matrix with real vectors, which ends the program.
 */
#include "engine/mixed_product.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Row and column that entry t stands for, by coordinate type (1, 2 or 3).
inline void entryPlace(int coordType, int first, int second, int *r, int *c) {
  // In chevron form a non-negative offset lies along the row: chevron 3 with offset 2 gives (3,
  // 5), with offset -2 gives (5, 3).
  if (coordType == INPMTX_BY_ROWS) {
    *r = first;
    *c = second;
  } else if (coordType == INPMTX_BY_COLUMNS) {
    *r = second;
    *c = first;
  } else if (second >= 0) {  // chevron `first`, offset `second`
    *r = first;
    *c = first + second;
  } else {
    *r = first - second;
    *c = first;
  }
}

// Walks the entries in storage order, applying update(a, xk, yk) for the
// entry's place and, off the diagonal, for its mirror.
template <typename Update>
void symmetricWalk(int coordType, int nent, const int *ivec1, const int *ivec2, const double *dvec,
                   double *y, const double *x, Update update) {
  for (int t = 0; t < nent; ++t) {
    int r = 0, c = 0;
    entryPlace(coordType, ivec1[t], ivec2[t], &r, &c);
    const double a = dvec[t];
    // The vectors are interleaved complex, so entry c starts at index 2c, real part first, then
    // the imaginary part.
    update(a, x + 2 * static_cast<long long>(c), y + 2 * static_cast<long long>(r));
    // A diagonal entry acts once; any other entry also adds a*x[r] into y[c].
    if (r != c) update(a, x + 2 * static_cast<long long>(r), y + 2 * static_cast<long long>(c));
  }
}

void realMatrixComplexVectors(InpMtx *A, double y[], double alpha[], double x[]) {
  int *ivec1 = InpMtx_ivec1(A);
  int *ivec2 = InpMtx_ivec2(A);
  double *dvec = InpMtx_dvec(A);
  if (ivec1 == NULL || ivec2 == NULL || dvec == NULL) {
    fprintf(stderr,
            "\n fatal error in InpMtx_sym_mmmVectorExt(%p,%p,%p,%p)"
            "\n ivec1 %p, ivec2 %p, dvec %p\n",
            static_cast<void *>(A), static_cast<void *>(y), static_cast<void *>(alpha),
            static_cast<void *>(x), static_cast<void *>(ivec1), static_cast<void *>(ivec2),
            static_cast<void *>(dvec));
    // Missing index or value arrays end the program.
    exit(-1);
  }
  const int nent = InpMtx_nent(A);
  const int coordType = InpMtx_coordType(A);
  if (coordType != INPMTX_BY_ROWS && coordType != INPMTX_BY_COLUMNS &&
      coordType != INPMTX_BY_CHEVRONS) {
    // Any other coordinate type leaves y unchanged.
    return;
  }
  const double s = alpha[0], u = alpha[1];
  // alpha = 1 needs no scaling and a real alpha needs no cross terms; otherwise (s + iu)(p + iq) =
  // (ps - qu) + i(pu + qs), with p and q the real and imaginary parts of a*x.
  if (s == 1.0 && u == 0.0) {
    symmetricWalk(coordType, nent, ivec1, ivec2, dvec, y, x,
                  [](double a, const double *xk, double *yk) {
                    yk[0] = xk[0] * a + yk[0];
                    yk[1] = xk[1] * a + yk[1];
                  });
  } else if (u == 0.0) {
    symmetricWalk(coordType, nent, ivec1, ivec2, dvec, y, x,
                  [s](double a, const double *xk, double *yk) {
                    yk[0] = (xk[0] * a) * s + yk[0];
                    yk[1] = (xk[1] * a) * s + yk[1];
                  });
  } else {
    symmetricWalk(coordType, nent, ivec1, ivec2, dvec, y, x,
                  [s, u](double a, const double *xk, double *yk) {
                    const double p = a * xk[0], q = a * xk[1];
                    yk[0] = (p * s - q * u) + yk[0];
                    yk[1] = (p * u + q * s) + yk[1];
                  });
  }
}

}  // namespace

void InpMtx_sym_mmmVectorExt(InpMtx *A, double y[], double alpha[], double x[], int vectorType) {
  if (A == NULL) {
    InpMtx_sym_mmmVector(A, y, alpha, x);
  } else if (InpMtx_inputMode(A) == SPOOLES_REAL && vectorType == SPOOLES_COMPLEX) {
    realMatrixComplexVectors(A, y, alpha, x);
  } else if (InpMtx_inputMode(A) == SPOOLES_COMPLEX && vectorType == SPOOLES_REAL) {
    fprintf(stderr,
            "\n fatal error in InpMtx_sym_mmmVectorExt(%p,%p,%p,%p,%d)"
            " : InpMtx and vector types are incompatible.\n",
            static_cast<void *>(A), static_cast<void *>(y), static_cast<void *>(alpha),
            static_cast<void *>(x), vectorType);
    exit(-1);
  } else {
    InpMtx_sym_mmmVector(A, y, alpha, x);
  }
}
