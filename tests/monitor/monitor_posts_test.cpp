/*
 * These tests cover the post helpers that use the process-wide Monitor_channel and
 * Monitor_convergedMax. The fixture sets the channel to null and the maximum to -1 before each
 * test and closes the channel afterwards. Monitor_reportConverged keeps the largest positive count
 * seen and, when a channel is open, posts a type-5 message each time that maximum rises. Stage and
 * event posts go through the same channel, so their replies follow the host's reply count.
 */
#include "monitor/monitor_posts.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "support/child_process.h"
#include "support/monitor_consumer.h"

namespace {

// The process-wide channel and maximum start as the system leaves them.
class MonitorPosts : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    // Monitor_close accepts a null channel, so tests that never open one still tear down the same
    // way.
    Monitor_close(Monitor_channel);
    reset();
  }
  static void reset() {
    Monitor_channel = nullptr;
    Monitor_convergedMax = -1;
  }
};

// The hook takes a pointer, so each count is passed as the address of this local copy.
void report(int count) {
  Monitor_reportConverged(&count);
}

}  // namespace

TEST_F(MonitorPosts, WithoutAChannelPostsReturnZeroAndTheHookKeepsItsMaximum) {
  EXPECT_EQ(Monitor_postStage(0, "Factorization"), 0);
  EXPECT_EQ(Monitor_postEvent(), 0);
  EXPECT_EQ(Monitor_postConverged(3), 0);
  const int counts[] = {0, -3, 4, 2, 4, 9};
  // Counts of zero or below are ignored, and so are counts that do not exceed the maximum. The
  // sequence 0, -3, 4, 2, 4, 9 therefore leaves -1, -1, 4, 4, 4, 9.
  const int maxima[] = {-1, -1, 4, 4, 4, 9};
  for (int i = 0; i < 6; i++) {
    report(counts[i]);
    EXPECT_EQ(Monitor_convergedMax, maxima[i]) << counts[i];
  }
  // A null pointer leaves the maximum as it is.
  Monitor_reportConverged(nullptr);
  EXPECT_EQ(Monitor_convergedMax, 9);
}

TEST_F(MonitorPosts, HostReceivesRisingCountsStagesAndEvents) {
  const std::string name = uniqueBlockName("posts");
  Monitor_channel = Monitor_create(name.c_str());
  ASSERT_NE(Monitor_channel, nullptr);
  Pipe ready, records;
  ChildProcess host([&] { return MonitorConsumer_record(name, &ready, &records, 100); });
  records.closeWriteEnd();
  char byte = 0;
  ASSERT_TRUE(ready.receive(&byte, 1));
  ASSERT_EQ(byte, 'y');

  // Only the counts 3, 5 and 6 raise the maximum, so three type-5 messages are posted and answered
  // 100, 101 and 102.
  for (int count : {-3, 0, 3, 3, 5, 4, 6}) report(count);
  EXPECT_EQ(Monitor_convergedMax, 6);
  // This is the fourth post, so the host answers 103.
  EXPECT_EQ(Monitor_postStage(12, "Monitoring Eigenvalue Convergence ..."), 103);
  EXPECT_EQ(Monitor_postEvent(), 104);
  EXPECT_EQ(Monitor_post(Monitor_channel, kMonitorStopType, 0, 0, ""), 105);
  EXPECT_EQ(host.wait(), 0);

  struct Expected {
    int type, value1;
    const char *text;
  };
  const Expected expected[] = {
      {5, 3, ""}, {5, 5, ""}, {5, 6, ""}, {3, 12, "Monitoring Eigenvalue Convergence ..."},
      {4, 0, ""}, {kMonitorStopType, 0, ""},
  };
  for (const Expected &e : expected) {
    MonitorBlock block;
    ASSERT_TRUE(records.receive(&block, sizeof block));
    EXPECT_EQ(block.state, 1);
    EXPECT_EQ(block.type, e.type);
    EXPECT_EQ(block.value1, e.value1);
    EXPECT_EQ(block.value2, 0);
    // The text is read only up to the first zero or the field's size, so text that fills the field
    // without a terminator is still read safely.
    EXPECT_EQ(std::string(block.text, strnlen(block.text, sizeof block.text)), e.text);
  }
  MonitorBlock extra;
  EXPECT_FALSE(records.receive(&extra, sizeof extra)) << "nothing else was posted";
}
