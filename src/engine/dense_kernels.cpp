#include "engine/dense_kernels.h"

namespace {

// The element-wise kernels see n and m only through their product: the
// number of doubles touched, none when it is 0 or below.
long long elementCount(int n, int m) { return static_cast<long long>(n) * m; }

}  // namespace

void Dense_zero(double *a, int n, int m) {
  const long long count = elementCount(n, m);
  for (long long t = 0; t < count; ++t) a[t] = 0.0;
}

void Dense_copy(double *dst, const double *src, int n, int m) {
  const long long count = elementCount(n, m);
  for (long long t = 0; t < count; ++t) dst[t] = src[t];
}

void Dense_transposeCopy(double *dst, const double *src, int r, int c) {
  if (r <= 0 || c <= 0) return;
  // src is read in storage order; dst is written with a stride of c.
  for (long long i = 0; i < c; ++i) {
    for (long long j = 0; j < r; ++j) dst[i + j * c] = src[j + i * r];
  }
}

void Dense_symmetrize(double *a, int n) {
  for (long long i = 1; i < n; ++i) {
    for (long long k = 0; k < i; ++k) {
      const double x = (a[k + i * n] + a[i + k * n]) * 0.5;
      a[k + i * n] = x;
      a[i + k * n] = x;
    }
  }
}

void Dense_scale(double *a, double s, int n, int m) {
  const long long count = elementCount(n, m);
  for (long long t = 0; t < count; ++t) a[t] = s * a[t];
}

void Dense_add(double *a, const double *b, int n, int m) {
  const long long count = elementCount(n, m);
  for (long long t = 0; t < count; ++t) a[t] = a[t] + b[t];
}

void Dense_subtract(double *a, const double *b, int n, int m) {
  const long long count = elementCount(n, m);
  for (long long t = 0; t < count; ++t) a[t] = a[t] - b[t];
}

void Dense_multiplyAdd(double *c, const double *a, const double *b, int m, int k, int n) {
  if (m <= 0 || k <= 0 || n <= 0) return;
  // Column j of c takes its updates one column of a at a time; a zero
  // factor skips the column, so no 0 * inf reaches c.
  for (long long j = 0; j < n; ++j) {
    for (long long l = 0; l < k; ++l) {
      const double t = b[l + j * k];
      if (t == 0.0) continue;
      for (long long i = 0; i < m; ++i) c[i + j * m] = t * a[i + l * m] + c[i + j * m];
    }
  }
}

void Dense_multiplyTransposeAdd(double *c, const double *a, const double *b, int p, int q, int r) {
  if (p <= 0 || q <= 0 || r <= 0) return;
  // c in storage order; each dot product is added term by term to c.
  for (long long j = 0; j < r; ++j) {
    for (long long i = 0; i < p; ++i) {
      for (long long l = 0; l < q; ++l) {
        c[i + j * p] = a[l + i * q] * b[l + j * q] + c[i + j * p];
      }
    }
  }
}
