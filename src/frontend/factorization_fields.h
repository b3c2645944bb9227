#ifndef ZENDROVA_FRONTEND_FACTORIZATION_FIELDS_H
#define ZENDROVA_FRONTEND_FACTORIZATION_FIELDS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "platform/byte_source.h"

// The fields of a factorization file as the sparse library lays them out
// (native int32 and double, no padding), read in order from a byte source
// by the walks of its records (factorization_structure.h,
// factorization_blocks.h, factorization_walk.h). Every field is looked for
// only after the count or size that announces it has been checked, so a
// stream is read no further than what passed needs.

// A run of int32 values of the file, read where the bytes are now (the
// source's bytes move as its room grows).
struct Ints {
  const ByteSource *source = nullptr;
  size_t count = 0;
  size_t offset = 0;  // of the first value in the file
  int32_t operator[](size_t k) const {
    int32_t v;
    memcpy(&v, source->data + offset + 4 * k, 4);
    return v;
  }
  size_t offsetOf(size_t k) const { return offset + 4 * k; }
};

// A list of lists as the library stores it: the sizes, then the entries
// of every list one after the other.
struct Lists {
  Ints sizes;
  Ints entries;
  std::vector<size_t> start;  // of each list in entries, and the total at the end
  size_t size(int j) const { return start[j + 1] - start[j]; }
  int32_t at(int j, size_t k) const { return entries[start[j] + k]; }
  size_t offsetOf(int j, size_t k) const { return entries.offsetOf(start[j] + k); }
};

// The place in the file and the first problem found. Every method returns
// false after recording a problem; the walk then stops.
class FieldReader {
 public:
  explicit FieldReader(ByteSource *source) : source_(source) {}

  // Records what is wrong (a text of the refusal) and at which byte.
  bool fail(const char *problem, size_t offset);
  const char *problem() const { return problem_; }
  size_t problemOffset() const { return problemOffset_; }

  size_t position() const { return pos_; }

  // Whether the file holds `bytes` more bytes from the current position;
  // a stream is read on until it does, or ends.
  bool have(uint64_t bytes);

  // count int32 values at the current position, if the file holds them.
  bool ints(size_t count, Ints *out, const char *what);
  bool int1(int32_t *value, const char *what);

  // count doubles, each a finite number: a factor entry that is not
  // cannot come from a factorization that succeeded.
  bool finiteDoubles(int64_t count, const char *what);

  // An integer vector record of exactly `size` entries.
  bool vector(int size, Ints *out, const char *what);

  // A list-of-lists record of exactly nlist lists, each of a size from 0
  // to longest, stored in the one kind the system writes (chunked, type 1)
  // with its total size given. Each size is checked before the entries it
  // announces are looked for.
  bool lists(int nlist, int longest, Lists *out, const char *what);

 private:
  ByteSource *source_;
  size_t pos_ = 0;
  const char *problem_ = nullptr;
  size_t problemOffset_ = 0;
};

#endif
