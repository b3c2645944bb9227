#include "engine/dense_lapack.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/numeric_libraries.h"

namespace {

constexpr int kNoWorkBlock = -255;

struct FreeBlock {
  void operator()(void *block) const { std::free(block); }
};
using WorkBlock = std::unique_ptr<void, FreeBlock>;

// One zero-filled heap block of the given size, or none.
WorkBlock zeroBlock(std::size_t bytes) { return WorkBlock(std::calloc(1, bytes)); }

}  // namespace

void Lapack_invert(double *A, int *N, int *IPIV, double *WORK, int *LWORK, int *INFO) {
  LAPACK_dgetrf(N, N, A, N, IPIV, INFO);
  if (*INFO == 0) LAPACK_dgetri(N, A, N, IPIV, WORK, LWORK, INFO);
}

void Lapack_generalizedEigen(double *A, double *B, int *N, double *W, double *WORK, int *LWORK,
                             int *INFO) {
  static const int itype = 1;
  LAPACK_dsygv(&itype, "V", "U", N, A, N, B, N, W, WORK, LWORK, INFO);
}

int Dense_invert(double *a, int n) {
  if (n < 0) return kNoWorkBlock;
  if (n == 0) return 0;  // the empty inverse; the library refuses order 0
  // n doubles of work followed by n pivot indices.
  const std::size_t count = static_cast<std::size_t>(n);
  WorkBlock block = zeroBlock(count * sizeof(double) + count * sizeof(int));
  if (!block) return kNoWorkBlock;
  double *work = static_cast<double *>(block.get());
  int *ipiv = reinterpret_cast<int *>(work + count);
  int order = n;
  int lwork = n;  // the least the inverse accepts
  int info = 0;
  Lapack_invert(a, &order, ipiv, work, &lwork, &info);
  return info;
}

int Dense_generalizedEigen(double *z, double *w, const double *k, double *m, int n) {
  if (n < 0) return kNoWorkBlock;
  if (n == 0) return 0;  // no eigenvalues; the library refuses order 0
  int lwork = 3 * n - 1;  // the least this problem accepts
  WorkBlock block = zeroBlock(static_cast<std::size_t>(lwork > 0 ? lwork : 0) * sizeof(double));
  if (!block) return kNoWorkBlock;
  const std::size_t count = static_cast<std::size_t>(n);
  if (count > 0) std::memcpy(z, k, count * count * sizeof(double));
  int order = n;
  int info = 0;
  Lapack_generalizedEigen(z, m, &order, w, static_cast<double *>(block.get()), &lwork, &info);
  return info;
}
