#ifndef ZENDROVA_TESTS_SUPPORT_EIGEN_REFERENCE_H
#define ZENDROVA_TESTS_SUPPORT_EIGEN_REFERENCE_H

#include <vector>

// Dense reference answers for eigen problems, computed in the test by
// LAPACK's dsygv, so that sparse eigen results can be checked against
// something independent of the code under test. Dense matrices are n x n,
// column major, both triangles filled.

struct DenseEigenpairs {
  int info = 0;                 // LAPACK's INFO; 0 when the solve worked
  std::vector<double> values;   // ascending
  std::vector<double> vectors;  // column j belongs to values[j]; B-orthonormal
};

// A x = lambda B x with A symmetric and B symmetric positive definite.
DenseEigenpairs DenseEigen_solveGeneralized(int n, std::vector<double> A, std::vector<double> B);

// The identity of order n, and y = A x for a dense A.
std::vector<double> Dense_identity(int n);
std::vector<double> Dense_multiply(int n, const std::vector<double> &A, const double *x);

// x^T A y.
double Dense_innerProduct(int n, const std::vector<double> &A, const double *x, const double *y);

// || A x - lambda B x ||_2.
double Dense_eigenResidual(int n, const std::vector<double> &A, const std::vector<double> &B,
                           double lambda, const double *x);

#endif
