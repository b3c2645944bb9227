#include "support/eigen_reference.h"

#include <math.h>

#include "platform/numeric_libraries.h"

DenseEigenpairs DenseEigen_solveGeneralized(int n, std::vector<double> A, std::vector<double> B) {
  DenseEigenpairs result;
  result.values.assign(n, 0.0);
  const int itype = 1;
  const char jobz = 'V';
  const char uplo = 'U';
  int lwork = -1;
  double query = 0.0;
  LAPACK_dsygv(&itype, &jobz, &uplo, &n, A.data(), &n, B.data(), &n, result.values.data(), &query,
               &lwork, &result.info);
  lwork = static_cast<int>(query);
  std::vector<double> work(lwork > 1 ? lwork : 1);
  LAPACK_dsygv(&itype, &jobz, &uplo, &n, A.data(), &n, B.data(), &n, result.values.data(),
               work.data(), &lwork, &result.info);
  result.vectors = std::move(A);
  return result;
}

std::vector<double> Dense_identity(int n) {
  std::vector<double> I(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    I[static_cast<size_t>(i) * n + i] = 1.0;
  }
  return I;
}

std::vector<double> Dense_multiply(int n, const std::vector<double> &A, const double *x) {
  std::vector<double> y(n, 0.0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      y[i] += A[static_cast<size_t>(j) * n + i] * x[j];
    }
  }
  return y;
}

double Dense_innerProduct(int n, const std::vector<double> &A, const double *x, const double *y) {
  const std::vector<double> Ay = Dense_multiply(n, A, y);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    sum += x[i] * Ay[i];
  }
  return sum;
}

double Dense_eigenResidual(int n, const std::vector<double> &A, const std::vector<double> &B,
                           double lambda, const double *x) {
  const std::vector<double> Ax = Dense_multiply(n, A, x);
  const std::vector<double> Bx = Dense_multiply(n, B, x);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double r = Ax[i] - lambda * Bx[i];
    sum += r * r;
  }
  return sqrt(sum);
}
