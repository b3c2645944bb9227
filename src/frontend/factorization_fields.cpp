/*
 * FieldReader moves pos_ forward through a ByteSource and asks ByteSource_hold for each field's
 * bytes before taking it. The Ints it returns keep only an offset and a count, so their values are
 * read from source->data when used. The first failure stores its text and byte offset and returns
 * false, so callers chain reads with && and stop at that point.
 */
#include "frontend/factorization_fields.h"

#include <math.h>

bool FieldReader::fail(const char *problem, size_t offset) {
  problem_ = problem;
  problemOffset_ = offset;
  return false;
}

bool FieldReader::have(uint64_t bytes) {
  // A request that would overflow pos_ + bytes is refused before the source is asked for it.
  return bytes <= SIZE_MAX - pos_ && ByteSource_hold(source_, pos_ + static_cast<size_t>(bytes));
}

bool FieldReader::ints(size_t count, Ints *out, const char *what) {
  if (count > SIZE_MAX / 8 || !have(4 * static_cast<uint64_t>(count))) {
    return fail(what, pos_);
  }
  out->source = source_;
  out->count = count;
  out->offset = pos_;
  // pos_ moves only on success, so a failed read leaves it at the field's start, which is the
  // offset recorded.
  pos_ += 4 * count;
  return true;
}

bool FieldReader::int1(int32_t *value, const char *what) {
  Ints one;
  if (!ints(1, &one, what)) {
    return false;
  }
  *value = one[0];
  return true;
}

bool FieldReader::finiteDoubles(int64_t count, const char *what) {
  if (count < 0 || count > INT64_MAX / 8 || !have(8 * static_cast<uint64_t>(count))) {
    return fail(what, pos_);
  }
  const unsigned char *values = source_->data + pos_;
  for (int64_t i = 0; i < count; ++i) {
    double v;
    memcpy(&v, values + 8 * i, 8);
    if (!isfinite(v)) {
      return fail("factor block: value not finite", pos_ + 8 * static_cast<size_t>(i));
    }
  }
  pos_ += 8 * static_cast<size_t>(count);
  return true;
}

bool FieldReader::vector(int size, Ints *out, const char *what) {
  int32_t stored = 0;
  const size_t at = pos_;
  if (!int1(&stored, what)) {
    return false;
  }
  if (stored != size) {
    return fail(what, at);
  }
  return ints(static_cast<size_t>(size), out, what);
}

bool FieldReader::lists(int nlist, int longest, Lists *out, const char *what) {
  // The kind, the number of lists and the total size, each checked as it
  // arrives.
  const size_t first = pos_;
  int32_t kind = 0, count = 0, total = 0;
  if (!int1(&kind, what) || kind != 1 || !int1(&count, what) || count != nlist ||
      !int1(&total, what) || total < 0) {
    return fail(what, first);
  }
  if (!ints(static_cast<size_t>(nlist), &out->sizes, what)) {
    return false;
  }
  out->start.assign(static_cast<size_t>(nlist) + 1, 0);
  uint64_t sum = 0;
  for (int j = 0; j < nlist; ++j) {
    const int32_t s = out->sizes[j];
    if (s < 0 || s > longest) {
      return fail(what, out->sizes.offsetOf(j));
    }
    sum += static_cast<uint64_t>(s);
    out->start[j + 1] = static_cast<size_t>(sum);
    // Each running total is checked against the file at once, so a size too large is refused at
    // its own offset before the sizes after it are read.
    if (!have(4 * sum)) {
      return fail(what, out->sizes.offsetOf(j));
    }
  }
  if (sum != static_cast<uint64_t>(total)) {
    // Sizes {2, 0, 3} give start {0, 2, 2, 5}, so the total field, 8 bytes into the record, must
    // then read 5.
    return fail(what, first + 8);
  }
  return ints(static_cast<size_t>(sum), &out->entries, what);
}
