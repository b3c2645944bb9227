// The reader runs shared by the stream targets and the file-name target.
#include "readers.h"

#include <stdlib.h>

#include "fuzz_input.h"
#include "matrixfiles/dense_file.h"
#include "matrixfiles/list_file.h"
#include "matrixfiles/sparse_file.h"

namespace {

// A sum over the values, so that every stored value is read.
volatile double sink;

}  // namespace

void Fuzz_checkSparse(InpMtx *mtx, int result) {
  if (result != 1) {
    return;
  }
  const int n = InpMtx_nent(mtx);
  const int *rows = InpMtx_ivec1(mtx);
  const int *columns = InpMtx_ivec2(mtx);
  const double *values = InpMtx_dvec(mtx);
  // v is the number of doubles per entry: 1 for real, 2 for complex, 0 for any other mode, so a
  // complex entry k is read from values[2k] and values[2k+1].
  const int v = mtx->inputMode == SPOOLES_REAL ? 1 : (mtx->inputMode == SPOOLES_COMPLEX ? 2 : 0);
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    // Indices in memory count from 0.
    if (rows[k] < 0 || columns[k] < 0) {
      // Aborting makes the fuzzer record a negative index as a crash.
      abort();
    }
    for (int i = 0; i < v; ++i) {
      sum += values[static_cast<size_t>(k) * v + i];
    }
  }
  sink = sum;
}

void Fuzz_checkDense(DenseMtx *mtx, int result) {
  if (result != 1) {
    return;
  }
  int nrow = 0, ncol = 0;
  DenseMtx_dimensions(mtx, &nrow, &ncol);
  // The count is formed in long long so that a large size cannot overflow int: 50000 by 50000
  // complex is 5e9 doubles.
  const long long count = static_cast<long long>(nrow) * ncol * (mtx->type == SPOOLES_COMPLEX ? 2 : 1);
  const double *entries = DenseMtx_entries(mtx);
  double sum = 0.0;
  for (long long k = 0; k < count; ++k) {
    sum += entries[k];
  }
  sink = sum;
}

void Fuzz_checkList(const int *list, int count, int result) {
  if (result != 1) {
    return;
  }
  // A reported success without a list or with no entries is treated as a finding.
  if (list == nullptr || count <= 0) {
    abort();
  }
  long long sum = 0;
  for (int k = 0; k < count; ++k) {
    sum += list[k];
  }
  sink = static_cast<double>(sum);
}

void Fuzz_sparseStream(const uint8_t *data, size_t size, bool binary) {
  // The header is checked before any stream or object exists, so the library never sees a header
  // that would end the process.
  if (Fuzz_sparseHeaderSkipped(data, size, binary)) {
    return;
  }
  FuzzStream stream = Fuzz_openInput(data, size);
  InpMtx *mtx = InpMtx_new();
  const int result = binary ? InpMtx_readFromSMBFile(mtx, stream.get())
                            : InpMtx_readFromSMAFile(mtx, stream.get());
  // The check runs before the free because it reads the object's own arrays.
  Fuzz_checkSparse(mtx, result);
  InpMtx_free(mtx);
}

void Fuzz_denseStream(const uint8_t *data, size_t size, bool binary) {
  if (Fuzz_denseHeaderSkipped(data, size, binary)) {
    return;
  }
  FuzzStream stream = Fuzz_openInput(data, size);
  DenseMtx *mtx = DenseMtx_new();
  const int result = binary ? DenseMtx_readFromDMBFile(mtx, stream.get())
                            : DenseMtx_readFromDMAFile(mtx, stream.get());
  Fuzz_checkDense(mtx, result);
  DenseMtx_free(mtx);
}

void Fuzz_listStream(const uint8_t *data, size_t size) {
  FuzzStream stream = Fuzz_openInput(data, size);
  int *list = nullptr;
  int count = 0;
  const int result = List_readFromLSBFile(&list, &count, stream.get());
  Fuzz_checkList(list, count, result);
  // The list is freed whether or not the read succeeded; freeing a pointer still null does
  // nothing.
  free(list);
}
