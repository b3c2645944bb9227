#include "support/eigen_reference.h"

#include <math.h>

#include <algorithm>

#include "platform/numeric_libraries.h"

std::vector<double> Dense_fromTriplets(const TripletMatrix &a) {
  const size_t n = static_cast<size_t>(a.n);
  std::vector<double> dense(n * n, 0.0);
  for (const Triplet &t : a.entries) {
    dense[static_cast<size_t>(t.col) * n + t.row] += t.re;
    if (a.symmetry != SPOOLES_NONSYMMETRIC && t.row != t.col) {
      dense[static_cast<size_t>(t.row) * n + t.col] += t.re;
    }
  }
  return dense;
}

DenseEigenpairs DenseEigen_solveGeneralized(const TripletMatrix &A, const TripletMatrix *B) {
  int n = A.n;
  std::vector<double> a = Dense_fromTriplets(A);
  std::vector<double> b = B != nullptr ? Dense_fromTriplets(*B) : Dense_fromTriplets(identity(n));
  DenseEigenpairs result;
  result.values.assign(n, 0.0);
  const int itype = 1;
  const char jobz = 'V';
  const char uplo = 'U';
  int lwork = -1;
  double query = 0.0;
  LAPACK_dsygv(&itype, &jobz, &uplo, &n, a.data(), &n, b.data(), &n, result.values.data(),
               &query, &lwork, &result.info);
  lwork = std::max(1, static_cast<int>(query));
  std::vector<double> work(lwork);
  LAPACK_dsygv(&itype, &jobz, &uplo, &n, a.data(), &n, b.data(), &n, result.values.data(),
               work.data(), &lwork, &result.info);
  result.vectors = std::move(a);
  return result;
}

namespace {

std::vector<double> product(const TripletMatrix *B, int n, const double *x) {
  std::vector<double> v(x, x + n);
  return B != nullptr ? multiply(*B, v, 1) : v;
}

}  // namespace

double Eigen_relativeResidual(const TripletMatrix &K, const TripletMatrix *M, double lambda,
                              const double *x) {
  const std::vector<double> kx = product(&K, K.n, x);
  const std::vector<double> mx = product(M, K.n, x);
  double rr = 0.0;
  double kk = 0.0;
  for (int i = 0; i < K.n; ++i) {
    rr += (kx[i] - lambda * mx[i]) * (kx[i] - lambda * mx[i]);
    kk += kx[i] * kx[i];
  }
  return sqrt(rr) / sqrt(kk);
}

double Eigen_innerProduct(const TripletMatrix *B, int n, const double *x, const double *y) {
  const std::vector<double> by = product(B, n, y);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    sum += x[i] * by[i];
  }
  return sum;
}

double Eigen_orthonormalityError(const TripletMatrix *B, int n, int count,
                                 const std::vector<double> &columns) {
  double worst = 0.0;
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) {
      const double ip = Eigen_innerProduct(B, n, &columns[static_cast<size_t>(i) * n],
                                           &columns[static_cast<size_t>(j) * n]);
      worst = std::max(worst, fabs(ip - (i == j ? 1.0 : 0.0)));
    }
  }
  return worst;
}
