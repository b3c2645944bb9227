// A fuzz target for one stream reader, chosen at build time by
// ZENDROVA_FUZZ_READER (see CMakeLists.txt).
#include "fuzz_input.h"
#include "readers.h"

// The enumerators number 0 to 4 in this order, which is the value ZENDROVA_FUZZ_READER must give.
enum StreamReader { SparseBinary, SparseText, DenseBinary, DenseText, ListBinary };

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Fuzz_silenceStderr();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A build value outside the enum matches no case, and every input is then ignored.
  switch (static_cast<StreamReader>(ZENDROVA_FUZZ_READER)) {
    case SparseBinary:
      Fuzz_sparseStream(data, size, true);
      break;
    case SparseText:
      Fuzz_sparseStream(data, size, false);
      break;
    case DenseBinary:
      Fuzz_denseStream(data, size, true);
      break;
    case DenseText:
      Fuzz_denseStream(data, size, false);
      break;
    case ListBinary:
      Fuzz_listStream(data, size);
      break;
  }
  // Findings surface only through aborts or sanitizer reports, so the result is always 0.
  return 0;
}
