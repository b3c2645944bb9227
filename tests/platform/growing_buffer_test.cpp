#include "platform/growing_buffer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "support/child_process.h"

namespace {

// Fills [from, to) of the buffer with a pattern of the position.
void fill(GrowingBuffer *b, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) b->data[i] = static_cast<unsigned char>(i * 7 + i / 4096);
}

bool holds(const GrowingBuffer &b, size_t to) {
  for (size_t i = 0; i < to; ++i) {
    if (b.data[i] != static_cast<unsigned char>(i * 7 + i / 4096)) return false;
  }
  return true;
}

// Grown in steps of every size, the room keeps every byte written so far,
// is a whole number of pages of at least what was asked for, and asking
// for less changes nothing.
TEST(GrowingBuffer, KeepsItsBytesAsItGrows) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  GrowingBuffer b;
  size_t written = 0;
  for (const size_t wanted : {1ul, 4095ul, 4097ul, 100000ul, 3ul << 20, (3ul << 20) + 1, 40ul << 20}) {
    SCOPED_TRACE(wanted);
    ASSERT_TRUE(GrowingBuffer_reserve(&b, wanted));
    EXPECT_GE(b.capacity, wanted);
    EXPECT_EQ(b.capacity % page, 0u);
    EXPECT_TRUE(holds(b, written));
    fill(&b, written, wanted);
    written = wanted;
    unsigned char *data = b.data;
    const size_t capacity = b.capacity;
    ASSERT_TRUE(GrowingBuffer_reserve(&b, wanted / 2));
    EXPECT_EQ(b.data, data);
    EXPECT_EQ(b.capacity, capacity);
  }
  EXPECT_TRUE(holds(b, written));
  GrowingBuffer_free(&b);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, 0u);
}

// Under an address-space limit, room of 60% of what the limit leaves grows
// to 90% of it with every byte kept: the bytes are never held twice on the
// way. Room past the limit is refused, and the buffer stays as it was.
TEST(GrowingBuffer, GrowsWithoutASecondCopy) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer takes more address space than the limit leaves";
#endif
  ChildProcess child([] {
    const size_t limit = 256ul << 20;
    struct rlimit used;
    if (getrlimit(RLIMIT_AS, &used) != 0) return 10;
    // What the process has mapped already, counted from its status.
    FILE *status = fopen("/proc/self/status", "r");
    if (status == nullptr) return 11;
    char line[256];
    size_t mapped = 0;
    while (fgets(line, sizeof line, status) != nullptr) {
      unsigned long kb = 0;
      if (sscanf(line, "VmSize: %lu kB", &kb) == 1) mapped = kb << 10;
    }
    fclose(status);
    struct rlimit cap = {mapped + limit, mapped + limit};
    if (setrlimit(RLIMIT_AS, &cap) != 0) return 12;
    GrowingBuffer b;
    const size_t first = limit / 10 * 6;
    if (!GrowingBuffer_reserve(&b, first)) return 1;
    fill(&b, 0, first);
    if (!GrowingBuffer_reserve(&b, limit / 10 * 9)) return 2;
    if (!holds(b, first)) return 3;
    unsigned char *data = b.data;
    const size_t capacity = b.capacity;
    if (GrowingBuffer_reserve(&b, 2 * limit)) return 4;
    if (b.data != data || b.capacity != capacity || !holds(b, first)) return 5;
    GrowingBuffer_free(&b);
    return 0;
  });
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
