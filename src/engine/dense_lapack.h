#ifndef ZENDROVA_ENGINE_DENSE_LAPACK_H
#define ZENDROVA_ENGINE_DENSE_LAPACK_H

// Dense inverse and generalized symmetric-definite eigen solve of small
// n by n column-major matrices through LAPACK.

// Replaces a by its inverse (DGETRF, then DGETRI). Result: LAPACK's INFO
// (0 done; i > 0: U(i, i) is exactly zero and a holds the LU factors), or
// -255 when the work block cannot be had (a negative n included; a is then
// untouched). Order 0 returns 0 without a library call.
int Dense_invert(double *a, int n);

// Solves K z = lambda M z (DSYGV, type 1, eigenvectors, upper triangles).
// z receives the eigenvectors (z^T M z = I), w the eigenvalues in ascending
// order, m the Cholesky factor in its upper triangle; k is only read.
// Result: INFO (0 done; 1..n no convergence; n+i: the leading minor of
// order i of M is not positive definite), or -255 as for Dense_invert.
// Order 0 returns 0 without a library call.
int Dense_generalizedEigen(double *z, double *w, const double *k, double *m, int n);

// Thin wrappers in LAPACK's own conventions: every argument by address.
// DGETRF(N, N, A, N, IPIV, INFO), then DGETRI only when INFO is 0.
void Lapack_invert(double *A, int *N, int *IPIV, double *WORK, int *LWORK, int *INFO);
// DSYGV(1, "V", "U", N, A, N, B, N, W, WORK, LWORK, INFO).
void Lapack_generalizedEigen(double *A, double *B, int *N, double *W, double *WORK, int *LWORK,
                             int *INFO);

#endif
