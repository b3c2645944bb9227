/*
 * These tests exercise the shared-memory monitor channel between this process, which creates the
 * block and posts messages, and a consumer child. The consumer, run by MonitorConsumer_record,
 * replies to each message and forwards each block it reads through a pipe. blockBytes lays out the
 * expected block by hand, so the recorded blocks are compared byte for byte. Other tests cover
 * calls with no handle, a post that times out when nothing answers, a pending message being
 * overwritten, a second create clearing the block, and Monitor_exists following which processes
 * hold the block.
 */
#include "monitor/monitor_channel.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/run_clock.h"
#include "platform/shared_memory.h"
#include "support/child_process.h"
#include "support/monitor_consumer.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// The 1056 bytes of a block laid out by hand: five little-endian 32-bit
// words, twelve reserved zero bytes, then the text field.
Bytes blockBytes(int state, int reply, int type, int value1, int value2, const std::string &text) {
  // 1056 bytes are 20 bytes of words, 12 reserved bytes and a 1024-byte text field at offset 32.
  // Text longer than 1024 is cut, and shorter text leaves zeros after it.
  Bytes bytes(1056, 0);
  const int words[5] = {state, reply, type, value1, value2};
  for (int w = 0; w < 5; w++) {
    const unsigned int v = static_cast<unsigned int>(words[w]);
    for (int b = 0; b < 4; b++) bytes[4 * w + b] = static_cast<unsigned char>(v >> (8 * b));
  }
  memcpy(bytes.data() + 32, text.data(), std::min<size_t>(text.size(), 1024));
  return bytes;
}

// The copy includes every byte of the struct, so reserved bytes and padding are compared too.
Bytes asBytes(const MonitorBlock &block) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(&block);
  return Bytes(p, p + sizeof block);
}

// A consumer process recording what it reads; the parent keeps the block open.
struct Host {
  Pipe ready, records;
  ChildProcess child;
  Host(const std::string &name, int firstReply)
      : child([this, name, firstReply] {
          return MonitorConsumer_record(name, &ready, &records, firstReply);
        }) {
    // Closing the parent's write end lets a receive return false once the child has exited,
    // instead of blocking.
    records.closeWriteEnd();
  }
  bool started() {
    char byte = 0;
    return ready.receive(&byte, 1) && byte == 'y';
  }
  Bytes next() {
    MonitorBlock block;
    // An empty Bytes marks that no more records came before the pipe closed.
    if (!records.receive(&block, sizeof block)) return Bytes();
    return asBytes(block);
  }
};

}  // namespace

TEST(MonitorChannel, PostWaitsForTheHostsReply) {
  const std::string name = uniqueBlockName("reply");
  MonitorHandle *handle = Monitor_create(name.c_str());
  ASSERT_NE(handle, nullptr);
  Host host(name, 7);
  ASSERT_TRUE(host.started());

  // Monitor_post returns the host's reply. With a first reply of 7, the next message is answered
  // with 8.
  EXPECT_EQ(Monitor_post(handle, 3, 11, -22, "hello"), 7);
  MonitorBlock idle;
  EXPECT_EQ(Monitor_read(handle, &idle), 0) << "the block is idle after the reply";
  EXPECT_EQ(Monitor_post(handle, kMonitorStopType, 0, 0, ""), 8);
  EXPECT_EQ(host.child.wait(), 0);

  // The recorded block has state 1 and reply 0: it was read before the host wrote its reply.
  EXPECT_EQ(host.next(), blockBytes(1, 0, 3, 11, -22, "hello"));
  // The reply of the first message stays in the block.
  EXPECT_EQ(host.next(), blockBytes(1, 7, kMonitorStopType, 0, 0, ""));
  EXPECT_EQ(Monitor_close(handle), 0);
}

TEST(MonitorChannel, TextIsCutAt1024CharactersAndZeroPadded) {
  const std::string name = uniqueBlockName("text");
  MonitorHandle *handle = Monitor_create(name.c_str());
  ASSERT_NE(handle, nullptr);
  Host host(name, 1);
  ASSERT_TRUE(host.started());
  // Long texts first, so that padding has old characters to clear.
  const size_t lengths[] = {3000, 1024, 5, 1025, 0, 1023};
  std::vector<std::string> texts;
  for (size_t length : lengths) {
    std::string text(length, ' ');
    // The letter pattern shifts with the length, so text left over from a longer message would
    // differ from the expected padding.
    for (size_t c = 0; c < length; c++) text[c] = static_cast<char>('a' + (c + length) % 26);
    texts.push_back(text);
    EXPECT_EQ(Monitor_post(handle, 3, 0, 0, text.c_str()), static_cast<int>(texts.size()));
  }
  // A null text is posted as empty text.
  EXPECT_EQ(Monitor_post(handle, kMonitorStopType, 0, 0, nullptr), 7);
  EXPECT_EQ(host.child.wait(), 0);
  for (size_t t = 0; t < texts.size(); t++) {
    // The reply field of the t-th recorded block is t, the reply written to the message before it;
    // the first has 0.
    EXPECT_EQ(host.next(), blockBytes(1, static_cast<int>(t), 3, 0, 0, texts[t])) << lengths[t];
  }
  EXPECT_EQ(host.next(), blockBytes(1, 6, kMonitorStopType, 0, 0, ""));
  Monitor_close(handle);
}

TEST(MonitorChannel, WithoutAHandleEverythingReturnsZeroAtOnce) {
  MonitorBlock block;
  memset(&block, 0xab, sizeof block);
  // The time is measured to show that calls with no handle return at once instead of polling.
  const long start = RunClock_milliseconds();
  for (int i = 0; i < 100; i++) {
    EXPECT_EQ(Monitor_post(nullptr, 3, 1, 2, "text"), 0);
    EXPECT_EQ(Monitor_waitIdle(nullptr), 0);
  }
  // One sleep would take 5 ms, a hundred of them half a second.
  EXPECT_LT(RunClock_milliseconds() - start, 250);
  EXPECT_EQ(Monitor_postNoWait(nullptr, 3, 1, 2, "text"), 0);
  EXPECT_EQ(Monitor_read(nullptr, &block), 0);
  EXPECT_EQ(Monitor_acknowledge(nullptr, 1), 0);
  EXPECT_EQ(Monitor_close(nullptr), 0);
  // Read with no handle leaves the caller's block untouched.
  EXPECT_EQ(asBytes(block), Bytes(sizeof block, 0xab));
  // Create rejects a name containing a slash and an empty name.
  EXPECT_EQ(Monitor_create("no/slashes"), nullptr);
  EXPECT_EQ(Monitor_create(""), nullptr);
}

TEST(MonitorChannel, UnacknowledgedMessageMakesTheNextPostTimeOut) {
  const std::string name = uniqueBlockName("timeout");
  MonitorHandle *handle = Monitor_create(name.c_str());
  ASSERT_NE(handle, nullptr);
  // postNoWait leaves the message pending, and no consumer is running to acknowledge it.
  ASSERT_EQ(Monitor_postNoWait(handle, 3, 1, 2, "pending"), 1);
  const long start = RunClock_milliseconds();
  EXPECT_EQ(Monitor_post(handle, 4, 5, 6, "next"), 0);
  // The timed-out post takes at least 10 seconds, which is 2000 waits of 5 ms each.
  EXPECT_GE(RunClock_milliseconds() - start, 2000 * 5);
  MonitorBlock block;
  ASSERT_EQ(Monitor_read(handle, &block), 1);
  // The timed-out post did not replace the pending message.
  EXPECT_EQ(asBytes(block), blockBytes(1, 0, 3, 1, 2, "pending"));
  Monitor_close(handle);
}

TEST(MonitorChannel, ReadLeavesTheMessagePostedUntilAcknowledged) {
  const std::string name = uniqueBlockName("read");
  MonitorHandle *handle = Monitor_create(name.c_str());
  ASSERT_NE(handle, nullptr);
  MonitorBlock block;
  memset(&block, 0xab, sizeof block);
  // An idle block makes Monitor_read return 0 without writing to the caller's block, and waitIdle
  // returns 1.
  EXPECT_EQ(Monitor_read(handle, &block), 0);
  EXPECT_EQ(asBytes(block), Bytes(sizeof block, 0xab));
  EXPECT_EQ(Monitor_waitIdle(handle), 1);

  // A message still pending is overwritten by one that does not wait.
  EXPECT_EQ(Monitor_postNoWait(handle, 3, 1, 1, "first message"), 1);
  EXPECT_EQ(Monitor_postNoWait(handle, 5, 4, 0, "second"), 1);
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(Monitor_read(handle, &block), 1);
    EXPECT_EQ(asBytes(block), blockBytes(1, 0, 5, 4, 0, "second"));
  }
  // Acknowledging takes the message off the block, whatever the reply value, so the next read
  // finds it idle.
  EXPECT_EQ(Monitor_acknowledge(handle, -9), 1);
  memset(&block, 0xab, sizeof block);
  EXPECT_EQ(Monitor_read(handle, &block), 0);
  EXPECT_EQ(asBytes(block), Bytes(sizeof block, 0xab));
  EXPECT_EQ(Monitor_waitIdle(handle), 1);
  Monitor_close(handle);
}

TEST(MonitorChannel, CreatingAHeldBlockAgainClearsIt) {
  const std::string name = uniqueBlockName("clear");
  MonitorHandle *handle = Monitor_create(name.c_str());
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(Monitor_postNoWait(handle, 3, 9, 9, "pending"), 1);
  // A second process creating the same name while this one holds it wipes the block.
  ChildProcess child([&name] {
    MonitorHandle *own = Monitor_create(name.c_str());
    return own != nullptr && Monitor_close(own) == 0 ? 0 : 1;
  });
  ASSERT_EQ(child.wait(), 0);
  MonitorBlock block;
  EXPECT_EQ(Monitor_read(handle, &block), 0);
  // The same block, every byte zero.
  SharedMapping *mapping = SharedMapping_create(name.c_str(), sizeof(MonitorBlock));
  ASSERT_NE(mapping, nullptr);
  unsigned char *view = static_cast<unsigned char *>(SharedMapping_map(mapping, sizeof(MonitorBlock)));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Bytes(view, view + sizeof(MonitorBlock)), Bytes(sizeof(MonitorBlock), 0));
  SharedMapping_unmap(view, sizeof(MonitorBlock));
  SharedMapping_close(mapping);
  Monitor_close(handle);
}

TEST(MonitorChannel, ExistsWhileSomeProcessHoldsTheBlock) {
  const std::string name = uniqueBlockName("exists");
  EXPECT_EQ(Monitor_exists(name.c_str()), 0);
  MonitorHandle *handle = Monitor_create(name.c_str());
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Monitor_exists(name.c_str()), 1);

  Pipe ready, go;
  ChildProcess child([&] {
    MonitorHandle *own = Monitor_create(name.c_str());
    char byte = own != nullptr ? 'y' : 'n';
    ready.send(&byte, 1);
    go.receive(&byte, 1);
    return Monitor_close(own) == 0 ? 0 : 1;
  });
  char byte = 0;
  ASSERT_TRUE(ready.receive(&byte, 1));
  ASSERT_EQ(byte, 'y');
  // Closing this handle leaves the block in place while the child still holds it; only the last
  // close removes it.
  EXPECT_EQ(Monitor_close(handle), 0);
  EXPECT_EQ(Monitor_exists(name.c_str()), 1);
  go.send(&byte, 1);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(Monitor_exists(name.c_str()), 0);
}
