#ifndef ZENDROVA_FRONTEND_FACTORIZATION_CHECK_H
#define ZENDROVA_FRONTEND_FACTORIZATION_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include "platform/byte_source.h"

// The check the system writes right after a factorization file's records:
// the 8 bytes of the tag "XXH3-64" and a NUL, then the XXH3 64-bit hash
// (seed 0) of every byte of the records, little-endian. A reader looks for
// it where the records end; whatever follows it is not read.
const size_t FactorizationCheck_size = 16;

// The check of a hash of the records.
void FactorizationCheck_fromHash(uint64_t hash, unsigned char check[FactorizationCheck_size]);

// The check of these records.
void FactorizationCheck_make(const unsigned char *records, size_t size,
                             unsigned char check[FactorizationCheck_size]);

// Whether these FactorizationCheck_size bytes are a check (begin with the tag).
bool FactorizationCheck_isCheck(const unsigned char *bytes);

// Whether check is the check of these records.
bool FactorizationCheck_matches(const unsigned char *records, size_t size,
                                const unsigned char *check);

// For a source of known length whose walk failed: whether it ends with a
// check that the bytes before it do not match (a file the system wrote,
// damaged since). Reads the rest of the source without keeping it, and only
// when its last bytes are a check.
bool FactorizationCheck_failsAtEnd(ByteSource *source);

#endif
