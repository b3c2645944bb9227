/*
 * Grows an anonymous private mapping in whole pages. The first reserve maps fresh pages, and later
 * ones let mremap enlarge the mapping in place or move it. Free unmaps it and resets the struct,
 * so the buffer can be reserved again.
 */
#include "platform/growing_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t pageRounded(size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages, e.g. 5000 bytes on 4096-byte pages gives 8192; 0 means the rounding
  // would overflow size_t.
  return bytes > static_cast<size_t>(-1) - page ? 0 : (bytes + page - 1) / page * page;
}

}  // namespace

bool GrowingBuffer_reserve(GrowingBuffer *buffer, size_t bytes) {
  if (bytes <= buffer->capacity) {
    return true;
  }
  const size_t capacity = pageRounded(bytes);
  if (capacity == 0) {
    return false;
  }
  void *room = buffer->data == nullptr
                   ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                          -1, 0)
                   : mremap(buffer->data, buffer->capacity, capacity, MREMAP_MAYMOVE);
  if (room == MAP_FAILED) {
    return false;
  }
  buffer->data = static_cast<unsigned char *>(room);
  buffer->capacity = capacity;
  return true;
}

void GrowingBuffer_free(GrowingBuffer *buffer) {
  if (buffer->data != nullptr) {
    munmap(buffer->data, buffer->capacity);
  }
  *buffer = GrowingBuffer{};
}
