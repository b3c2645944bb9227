#include "platform/byte_source.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a read may take past what was asked for, and the least step by
// which the room grows: the room stays close to what arrived.
const size_t readAhead = 1 << 20;

size_t smaller(size_t a, size_t b) { return a < b ? a : b; }

// One read(2) of up to n bytes, again after an interruption: the count
// read, 0 at the end, -1 after a failure.
ssize_t readOnce(int fd, unsigned char *into, size_t n) {
  for (;;) {
    const ssize_t got = read(fd, into, n);
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

// Takes the outcome of a read into the source's state.
bool took(ByteSource *source, ssize_t got) {
  if (got < 0) {
    source->failed = true;
  } else if (got == 0) {
    source->ended = true;
  }
  return got > 0;
}

}  // namespace

void ByteSource_fromMemory(ByteSource *source, const unsigned char *bytes, size_t size) {
  *source = ByteSource{};
  source->data = bytes;
  source->size = size;
  source->total = size;
  source->ended = true;
}

void ByteSource_fromDescriptor(ByteSource *source, int fd, size_t limit) {
  *source = ByteSource{};
  source->fd = fd;
  source->limit = limit;
  struct stat st;
  const off_t position = lseek(fd, 0, SEEK_CUR);
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && position >= 0) {
    source->origin = position;
    source->total = st.st_size > position ? static_cast<size_t>(st.st_size - position) : 0;
  }
}

bool ByteSource_hold(ByteSource *source, size_t end) {
  if (end <= source->size) {
    return true;
  }
  if (end > source->limit) {
    source->pastLimit = true;
    return false;
  }
  if (end > source->total || source->fd < 0 || source->ended || source->failed ||
      source->outOfMemory) {
    return false;
  }
  // Never more than the limit or the known length.
  const size_t most = smaller(source->limit, source->total);
  GrowingBuffer &room = source->room;
  while (source->size < end) {
    if (room.capacity < end) {
      // Steps of an eighth more, and of at least readAhead: moving pages
      // costs no copy.
      const size_t step = room.capacity / 8 > readAhead ? room.capacity / 8 : readAhead;
      size_t grown = room.capacity + step;
      grown = grown < end ? end : grown;
      if (!GrowingBuffer_reserve(&room, smaller(grown, most))) {
        source->outOfMemory = true;
        return false;
      }
      source->data = room.data;
    }
    // What is asked for, and up to readAhead more in the same read.
    const size_t upTo = smaller(smaller(room.capacity, most), end + readAhead);
    const ssize_t got = readOnce(source->fd, room.data + source->size, upTo - source->size);
    if (!took(source, got)) {
      return false;
    }
    source->size += static_cast<size_t>(got);
  }
  return true;
}

size_t ByteSource_readPast(ByteSource *source, unsigned char *buffer, size_t most) {
  if (source->fd < 0 || source->ended || source->failed) {
    return 0;
  }
  if (source->total != SIZE_MAX) {
    const size_t read = source->size + source->passed;
    most = smaller(most, source->total > read ? source->total - read : 0);
    if (most == 0) {
      source->ended = true;
      return 0;
    }
  }
  const ssize_t got = readOnce(source->fd, buffer, most);
  if (!took(source, got)) {
    return 0;
  }
  source->passed += static_cast<size_t>(got);
  return static_cast<size_t>(got);
}

bool ByteSource_last(const ByteSource *source, unsigned char *out, size_t n) {
  if (source->total == SIZE_MAX || source->total < n) {
    return false;
  }
  const size_t first = source->total - n;
  if (source->size >= source->total) {
    memcpy(out, source->data + first, n);
    return true;
  }
  size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(source->fd, out + done, n - done,
                              static_cast<off_t>(source->origin + static_cast<long long>(first + done)));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

void ByteSource_free(ByteSource *source) {
  GrowingBuffer_free(&source->room);
  *source = ByteSource{};
}
