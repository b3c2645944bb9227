#ifndef ZENDROVA_TESTS_SUPPORT_EIGEN_REFERENCE_H
#define ZENDROVA_TESTS_SUPPORT_EIGEN_REFERENCE_H

#include <vector>

#include "support/sparse_reference.h"

// Reference answers for real symmetric eigen problems K x = lambda M x,
// computed in the test: a dense solve by LAPACK's dsygv, and residuals and
// inner products through the test's own sparse product. A missing M (null)
// stands for the identity.

struct DenseEigenpairs {
  int info = 0;                 // LAPACK's INFO; 0 when the solve worked
  std::vector<double> values;   // ascending
  std::vector<double> vectors;  // n x n column major; column j belongs to values[j]
};

// A x = lambda B x for A symmetric and B symmetric positive definite (null:
// the identity); vectors B-orthonormal.
DenseEigenpairs DenseEigen_solveGeneralized(const TripletMatrix &A, const TripletMatrix *B);

// Dense n x n column-major copy of a real matrix, both triangles filled.
std::vector<double> Dense_fromTriplets(const TripletMatrix &a);

// ||K x - lambda M x|| / ||K x|| for one vector of n entries.
double Eigen_relativeResidual(const TripletMatrix &K, const TripletMatrix *M, double lambda,
                              const double *x);

// x^T B y (B null: the identity).
double Eigen_innerProduct(const TripletMatrix *B, int n, const double *x, const double *y);

// The largest |x_i^T B x_j - delta_ij| over the first count columns of a
// column-major n x count block.
double Eigen_orthonormalityError(const TripletMatrix *B, int n, int count,
                                 const std::vector<double> &columns);

#endif
