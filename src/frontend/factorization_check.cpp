/*
 * Builds and checks the 16-byte trailer of a factorization file, which is an 8-byte tag followed
 * by the 64-bit XXH3 hash of the bytes before it. FactorizationCheck_make and
 * FactorizationCheck_matches hash a buffer in one call. FactorizationCheck_failsAtEnd hashes a
 * source step by step through a HashState, so the whole file need not be held.
 * FactorizationCheck_isCheck compares only the tag.
 */
#include "frontend/factorization_check.h"

#include <string.h>

#include "platform/numeric_libraries.h"

namespace {

const unsigned char checkTag[8] = {'X', 'X', 'H', '3', '-', '6', '4', '\0'};

// XXH3's streaming state, released with its owner.
struct HashState {
  XXH3_state_t *state = XXH3_createState();
  HashState() = default;
  HashState(const HashState &) = delete;
  HashState &operator=(const HashState &) = delete;
  ~HashState() { XXH3_freeState(state); }
};

}  // namespace

void FactorizationCheck_fromHash(uint64_t hash, unsigned char check[FactorizationCheck_size]) {
  memcpy(check, checkTag, sizeof checkTag);
  for (int b = 0; b < 8; ++b) {
    // Byte b of the hash is bits 8b to 8b+7, so the order is low byte first on any host: a hash of
    // 0x0102030405060708 gives check[8] = 0x08 and check[15] = 0x01.
    check[8 + b] = static_cast<unsigned char>(hash >> (8 * b));
  }
}

void FactorizationCheck_make(const unsigned char *records, size_t size,
                             unsigned char check[FactorizationCheck_size]) {
  FactorizationCheck_fromHash(XXH3_64bits(records, size), check);
}

bool FactorizationCheck_isCheck(const unsigned char *bytes) {
  return memcmp(bytes, checkTag, sizeof checkTag) == 0;
}

bool FactorizationCheck_matches(const unsigned char *records, size_t size,
                                const unsigned char *check) {
  unsigned char expected[FactorizationCheck_size];
  FactorizationCheck_make(records, size, expected);
  return memcmp(expected, check, FactorizationCheck_size) == 0;
}

bool FactorizationCheck_failsAtEnd(ByteSource *source) {
  unsigned char last[FactorizationCheck_size];
  if (!ByteSource_last(source, last, sizeof last) || !FactorizationCheck_isCheck(last)) {
    return false;
  }
  const size_t covered = source->total - FactorizationCheck_size;
  HashState hash;
  if (hash.state == nullptr || XXH3_64bits_reset(hash.state) != XXH_OK) {
    return false;
  }
  // The bytes already held may reach into the check itself, so only the covered part of them is
  // hashed.
  const size_t held = source->size < covered ? source->size : covered;
  XXH3_64bits_update(hash.state, source->data, held);
  size_t done = held;
  unsigned char chunk[1 << 16];
  while (done < covered) {
    const size_t got = ByteSource_readPast(source, chunk, sizeof chunk);
    if (got == 0) {
      return false;  // the file is shorter than it was: no verdict
    }
    // The last chunk is cut where the check begins: with covered 100000 and done 65536, a full
    // 65536-byte read adds only 34464 bytes.
    const size_t used = got < covered - done ? got : covered - done;
    XXH3_64bits_update(hash.state, chunk, used);
    done += used;
  }
  unsigned char expected[FactorizationCheck_size];
  FactorizationCheck_fromHash(XXH3_64bits_digest(hash.state), expected);
  return memcmp(expected, last, sizeof last) != 0;
}
