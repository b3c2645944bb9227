/*
 * Opens fuzz input bytes as a read-only stdio stream and decides, from an input's leading
 * integers, whether a target should skip it. readHeader reads those integers the way the matching
 * reader does: whole int32 values copied from the bytes, or text scanned with IVfscanf. The two
 * skip checks compare what arrived with the headers the sparse library refuses.
 */
#include "fuzz_input.h"

#include <string.h>

#include "platform/numeric_libraries.h"

namespace {

// Reads up to n header integers as the reader of that form does; returns
// how many arrived.
int readHeader(const uint8_t *data, size_t size, bool binary, int n, int *header) {
  if (binary) {
    // Only whole four-byte values count: 10 bytes with n = 3 gives size/4 = 2, so two ints are
    // copied and the caller sees fewer than n.
    const int whole = static_cast<int>(size / 4 < static_cast<size_t>(n) ? size / 4 : n);
    memcpy(header, data, 4 * static_cast<size_t>(whole));
    return whole;
  }
  FuzzStream stream = Fuzz_openInput(data, size);
  return stream ? IVfscanf(stream.get(), n, header) : 0;
}

}  // namespace

void Fuzz_silenceStderr() {
  FILE *null = fopen("/dev/null", "w");
  if (null != nullptr) {
    stderr = null;
  }
}

FuzzStream Fuzz_openInput(const uint8_t *data, size_t size) {
  if (size == 0) {
    // An empty input reads from /dev/null rather than from a zero-size memory stream.
    return FuzzStream(fopen("/dev/null", "r"));
  }
  return FuzzStream(fmemopen(const_cast<uint8_t *>(data), size, "r"));
}

bool Fuzz_sparseHeaderSkipped(const uint8_t *data, size_t size, bool binary) {
  int header[2];
  // Fewer than two values never skips; only a negative entry count does.
  return readHeader(data, size, binary, 2, header) == 2 && header[1] < 0;
}

bool Fuzz_denseHeaderSkipped(const uint8_t *data, size_t size, bool binary) {
  int header[3];
  if (readHeader(data, size, binary, 3, header) < 3) {
    return false;
  }
  const int type = header[0];
  const int nrow = header[1];
  const int ncol = header[2];
  return (type != SPOOLES_REAL && type != SPOOLES_COMPLEX) || nrow < 0 || ncol < 0;
}
