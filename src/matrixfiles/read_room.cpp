/*
 * Sizes reader storage from a header count: all of it when the count is small or a regular file
 * holds enough bytes. Otherwise it starts at 65536 items and doubles up to the count.
 */
#include "matrixfiles/read_room.h"

#include <sys/stat.h>

namespace {

// Items of the first step on a stream that may not hold them all.
const int firstStep = 1 << 16;

}  // namespace

long long Stream_bytesLeft(FILE *stream) {
  const int fd = fileno(stream);
  struct stat st;
  // Pipes and other non-regular streams have no usable size, so the answer is unknown.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return -1;
  }
  const off_t position = ftello(stream);
  if (position < 0) {
    return -1;
  }
  return st.st_size > position ? static_cast<long long>(st.st_size - position) : 0;
}

int ReadRoom_first(FILE *stream, int count, int minBytes) {
  if (count <= firstStep) {
    return count;
  }
  const long long left = Stream_bytesLeft(stream);
  // Dividing avoids overflowing count * minBytes; 100000 items of 4 bytes need 400000 bytes left.
  if (left >= 0 && left / minBytes >= count) {
    return count;
  }
  return firstStep;
}

int ReadRoom_next(int room, int count) {
  // Doubling in long long cannot overflow int: room 65536 with count 100000 gives 100000.
  const long long doubled = 2LL * room;
  return doubled < count ? static_cast<int>(doubled) : count;
}
