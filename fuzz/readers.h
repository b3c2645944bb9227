#ifndef ZENDROVA_FUZZ_READERS_H
#define ZENDROVA_FUZZ_READERS_H

#include <stddef.h>
#include <stdint.h>

#include "platform/numeric_libraries.h"

// One input through one stream reader: a stream over the bytes, a fresh
// object, the read, every stored value touched as a caller would after a
// success, and the object released. Inputs whose header makes the sparse
// library stop the process are skipped (fuzz_input.h).
void Fuzz_sparseStream(const uint8_t *data, size_t size, bool binary);
void Fuzz_denseStream(const uint8_t *data, size_t size, bool binary);
void Fuzz_listStream(const uint8_t *data, size_t size);

// What a caller touches after a read with this result: nothing after a
// failure, every index and value after a success.
void Fuzz_checkSparse(InpMtx *mtx, int result);
void Fuzz_checkDense(DenseMtx *mtx, int result);
void Fuzz_checkList(const int *list, int count, int result);

#endif
