#ifndef ZENDROVA_ENGINE_DENSE_KERNELS_H
#define ZENDROVA_ENGINE_DENSE_KERNELS_H

// Small kernels over packed column-major arrays of doubles: element (i, j)
// of an array with r rows is at i + j*r. They allocate nothing and keep no
// state. The loop orders are fixed (see the .cpp), so results are
// reproducible bit for bit.

// a[0 .. n*m-1] = 0; nothing when n*m <= 0.
void Dense_zero(double *a, int n, int m);

// dst[0 .. n*m-1] = src[...], first to last; the arrays must not overlap.
void Dense_copy(double *dst, const double *src, int n, int m);

// dst (c by r) = transpose of src (r by c); nothing when r or c <= 0.
void Dense_transposeCopy(double *dst, const double *src, int r, int c);

// a (n by n): each off-diagonal pair becomes its mean; diagonal untouched.
void Dense_symmetrize(double *a, int n);

// a[t] = s*a[t], a[t] += b[t], a[t] -= b[t] over the n*m doubles.
void Dense_scale(double *a, double s, int n, int m);
void Dense_add(double *a, const double *b, int n, int m);
void Dense_subtract(double *a, const double *b, int n, int m);

// c (m by n) += a (m by k) * b (k by n); a zero b(l, j) skips column l of a.
void Dense_multiplyAdd(double *c, const double *a, const double *b, int m, int k, int n);

// c (p by r) += transpose(a) * b with a q by p and b q by r.
void Dense_multiplyTransposeAdd(double *c, const double *a, const double *b, int p, int q, int r);

#endif
