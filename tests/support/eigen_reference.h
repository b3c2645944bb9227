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

// The finite eigenvalues of K x = lambda B x for K positive definite and B
// symmetric, semidefinite or indefinite, singular or not, ascending and
// each as often as it occurs: from B x = mu K x, lambda = 1 / mu for each
// mu above rounding level (|mu| > 1e-12 max |mu|). A B of rank r has r.
std::vector<double> Eigen_finiteEigenvalues(const TripletMatrix &K, const TripletMatrix &B);

// ||K x - lambda M x|| / ||K x|| for one vector of n entries.
double Eigen_relativeResidual(const TripletMatrix &K, const TripletMatrix *M, double lambda,
                              const double *x);
// ||K x - lambda M x|| / max(||K x||, |lambda| ||M x||): the residual
// against the larger side of the pencil, so that a vector with a large
// part in the null space of M is judged by its K x as well.
double Eigen_pencilResidual(const TripletMatrix &K, const TripletMatrix *M, double lambda,
                            const double *x);

// The componentwise backward error of (lambda, x), n entries:
// ||K x - lambda M x|| / || |K| |x| + |lambda| |M| |x| ||, entry by entry
// against the magnitudes the products are made of, so that it does not
// change when the entries of one unknown are scaled. 0 for an exact pair.
double Eigen_componentwiseBackwardError(const TripletMatrix &K, const TripletMatrix *M,
                                        double lambda, const double *x);

// x^T B y (B null: the identity).
double Eigen_innerProduct(const TripletMatrix *B, int n, const double *x, const double *y);

// The largest |x_i^T B x_j - delta_ij| over the first count columns of a
// column-major n x count block.
double Eigen_orthonormalityError(const TripletMatrix *B, int n, int count,
                                 const std::vector<double> &columns);

// Test problems. The matrix times s; the matrix with equation i renumbered
// (7 i + 3) mod n (a permutation while n is no multiple of 7), kept in the
// upper triangle, so that the input order is not the natural one; the
// consistent mass h/6 tridiag(1, 4, 1) of linear bar elements of length h.
TripletMatrix Eigen_scaled(TripletMatrix a, double s);
TripletMatrix Eigen_shuffled(const TripletMatrix &a);
TripletMatrix Eigen_consistentMass(int n, double h);
// The bundled cantilever's stiffness and mass (576 unknowns), as
// examples/cantilever/k.smb and m.smb hold them.
TripletMatrix Eigen_cantileverStiffness();
TripletMatrix Eigen_cantileverMass();
// A symmetric tridiagonal matrix with entries drawn from sampleValues(2 n,
// seed): indefinite, a second matrix for buckling problems.
TripletMatrix Eigen_indefiniteTridiagonal(int n, unsigned seed);

// Eigenvalue k (1..n) of a chain of n unit masses and unit springs, fixed at
// both ends: the 1-D Laplacian, 2 - 2 cos(k pi / (n + 1)).
double Eigen_chainEigenvalue(int k, int n);

#endif
