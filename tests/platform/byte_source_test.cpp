#include "platform/byte_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/run_program.h"

namespace {

// Bytes that tell their positions apart.
std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  return bytes;
}

bool heldAsIn(const ByteSource &s, const std::string &bytes) {
  return s.size <= bytes.size() && std::string(reinterpret_cast<const char *>(s.data), s.size) ==
                                       bytes.substr(0, s.size);
}

// A regular file's length is known from the start: what is asked for is
// held (with at most a step of 1 MiB more), nothing past the length is
// looked for, its last bytes are read where they are, and the rest is
// read past to its end without being kept.
TEST(ByteSource, RegularFileIsReadAsAskedAndNoFurther) {
  TempDir dir;
  const std::string bytes = pattern(3u << 20);
  writeFileBytes(dir.file("f"), bytes);
  const int fd = open(dir.file("f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ByteSource s;
  ByteSource_fromDescriptor(&s, fd, SIZE_MAX);
  EXPECT_EQ(s.total, bytes.size());
  ASSERT_TRUE(ByteSource_hold(&s, 10));
  EXPECT_GE(s.size, 10u);
  EXPECT_LE(s.size, 10u + (1u << 20));
  EXPECT_TRUE(heldAsIn(s, bytes));
  ASSERT_TRUE(ByteSource_hold(&s, (2u << 20) + 5));
  EXPECT_TRUE(heldAsIn(s, bytes));
  const size_t held = s.size;
  EXPECT_FALSE(ByteSource_hold(&s, bytes.size() + 1));
  EXPECT_EQ(s.size, held);
  EXPECT_FALSE(s.ended || s.failed || s.pastLimit);

  unsigned char last[16];
  ASSERT_TRUE(ByteSource_last(&s, last, sizeof last));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(last), sizeof last), bytes.substr(bytes.size() - 16));
  unsigned char chunk[4096];
  size_t passed = 0, got = 0;
  while ((got = ByteSource_readPast(&s, chunk, sizeof chunk)) > 0) {
    EXPECT_EQ(std::string(reinterpret_cast<char *>(chunk), got), bytes.substr(held + passed, got));
    passed += got;
  }
  EXPECT_EQ(held + passed, bytes.size());
  EXPECT_TRUE(s.ended);
  EXPECT_TRUE(heldAsIn(s, bytes));
  ByteSource_free(&s);
  close(fd);
}

// A stream is taken as its bytes arrive: what has arrived is enough, with
// the writer's end still open; more than the limit is refused without a
// read, and the end of the stream ends it.
TEST(ByteSource, StreamIsTakenAsItArrives) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string bytes = pattern(100);
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), 100);
  ByteSource s;
  ByteSource_fromDescriptor(&s, fds[0], 150);
  EXPECT_EQ(s.total, SIZE_MAX);
  ASSERT_TRUE(ByteSource_hold(&s, 40));
  EXPECT_EQ(s.size, 100u);  // one read: what had arrived
  EXPECT_TRUE(heldAsIn(s, bytes));
  EXPECT_FALSE(ByteSource_hold(&s, 151));
  EXPECT_TRUE(s.pastLimit);
  EXPECT_EQ(s.size, 100u);
  unsigned char last[16];
  EXPECT_FALSE(ByteSource_last(&s, last, sizeof last));  // no known end
  ASSERT_EQ(write(fds[1], bytes.data(), 20), 20);
  close(fds[1]);
  EXPECT_FALSE(ByteSource_hold(&s, 150));
  EXPECT_EQ(s.size, 120u);
  EXPECT_TRUE(s.ended);
  EXPECT_FALSE(s.failed);
  ByteSource_free(&s);
  close(fds[0]);
}

TEST(ByteSource, MemoryIsHeldWhole) {
  const std::string bytes = pattern(64);
  ByteSource s;
  ByteSource_fromMemory(&s, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  EXPECT_TRUE(ByteSource_hold(&s, 64));
  EXPECT_FALSE(ByteSource_hold(&s, 65));
  unsigned char chunk[16];
  EXPECT_EQ(ByteSource_readPast(&s, chunk, sizeof chunk), 0u);
  ASSERT_TRUE(ByteSource_last(&s, chunk, sizeof chunk));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(chunk), 16), bytes.substr(48));
  ByteSource_free(&s);
}

}  // namespace
