/*
 * Checks the parser and reader of process memory counters. A status text shaped like the kernel's
 * must yield four kilobyte fields as byte counts. Text that lacks a field or has a malformed one
 * is refused, and a refusal for a missing field leaves the counters untouched. Live readings are
 * then taken around a touched and released anonymous mapping.
 */
#include "platform/process_memory.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>

#include <string>

namespace {

// Shaped like the kernel's own status file.
const char kStatus[] =
    "Name:\tzendrova\n"
    "VmPeak:\t 5242880 kB\n"
    "VmSize:\t 3145728 kB\n"
    "VmLck:\t       0 kB\n"
    "VmHWM:\t    2048 kB\n"
    "VmRSS:\t       1 kB\n"
    "VmData:\t     900 kB\n";

}  // namespace

// Each figure is the kilobyte count times 1024: VmRSS 1 kB gives 1024 and VmHWM 2048 kB gives 2
// MiB. VmSize 3145728 kB, which is 3 x 2^20 kB, gives 3 GiB, and only a 64-bit counter holds that.
TEST(ProcessMemory, ParsesTheFourFieldsAsBytes) {
  ProcessMemoryCounters c;
  ASSERT_EQ(ProcessMemory_parseStatus(kStatus, &c), 1);
  EXPECT_EQ(c.workingSet, 1024u);
  EXPECT_EQ(c.peakWorkingSet, 2048u * 1024);
  EXPECT_EQ(c.committed, 3ull << 30);  // past 32 bits
  EXPECT_EQ(c.peakCommitted, 5ull << 30);
}

TEST(ProcessMemory, IncompleteStatusLeavesTheCountersAlone) {
  const ProcessMemoryCounters before = {11, 12, 13, 14};
  const std::string status(kStatus);
  const char *lines[] = {"VmPeak:", "VmSize:", "VmHWM:", "VmRSS:"};
  for (const char *line : lines) {
    std::string broken = status;
    const size_t at = broken.find(line);
    // Erases from the field name through its newline, so the whole line goes and its neighbours
    // join cleanly.
    broken.erase(at, broken.find('\n', at) + 1 - at);
    ProcessMemoryCounters c = before;
    EXPECT_EQ(ProcessMemory_parseStatus(broken.c_str(), &c), 0) << line;
    // A failed parse must write no counter, not even the fields it did find.
    EXPECT_EQ(memcmp(&c, &before, sizeof c), 0);
  }
  // Look-alike names and values that are not kilobyte counts do not count.
  const char *others[] = {
      "VmRSSx:\t1 kB\nVmHWM:\t1 kB\nVmSize:\t1 kB\nVmPeak:\t1 kB\n",
      "VmRSS:\tlots\nVmHWM:\t1 kB\nVmSize:\t1 kB\nVmPeak:\t1 kB\n",
      "VmRSS:\t1 MB\nVmHWM:\t1 kB\nVmSize:\t1 kB\nVmPeak:\t1 kB\n",
      "VmRSS:\t99999999999999999999 kB\nVmHWM:\t1 kB\nVmSize:\t1 kB\nVmPeak:\t1 kB\n",
      "Name:\tx VmRSS:\t1 kB\nVmHWM:\t1 kB\nVmSize:\t1 kB\nVmPeak:\t1 kB\n",
  };
  for (const char *text : others) {
    ProcessMemoryCounters c = before;
    EXPECT_EQ(ProcessMemory_parseStatus(text, &c), 0) << text;
  }
  ProcessMemoryCounters c = before;
  EXPECT_EQ(ProcessMemory_parseStatus(nullptr, &c), 0);
  EXPECT_EQ(ProcessMemory_read(nullptr), 0);
}

TEST(ProcessMemory, FiguresFollowMemoryTheProcessTouches) {
  ProcessMemoryCounters before, during, after;
  // The kernel keeps its resident counts loosely in step, so a peak may
  // trail the current figure by a little.
  const uint64_t slack = 4u << 20;
  ASSERT_EQ(ProcessMemory_read(&before), 1);
  EXPECT_GE(before.peakWorkingSet + slack, before.workingSet);
  EXPECT_GE(before.peakCommitted, before.committed);
  EXPECT_GT(before.workingSet, 0u);

  const size_t size = 64u << 20;
  void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  // Writing every byte makes each page of the block resident, not just reserved.
  memset(block, 1, size);
  ASSERT_EQ(ProcessMemory_read(&during), 1);
  ASSERT_EQ(munmap(block, size), 0);
  ASSERT_EQ(ProcessMemory_read(&after), 1);

  // This is 48 MiB of the 64 MiB. The resident figure need only rise by three quarters of the
  // block, while the committed figure must rise by all of it.
  const uint64_t most = size - (size >> 2);
  EXPECT_GE(during.workingSet, before.workingSet + most);
  EXPECT_GE(during.committed, before.committed + size);
  EXPECT_GE(during.peakWorkingSet + slack, during.workingSet);
  EXPECT_GE(during.peakCommitted, during.committed);
  // Letting go lowers the current figures; the peaks stay.
  EXPECT_LE(after.workingSet + most, during.workingSet);
  EXPECT_LE(after.committed + size, during.committed);
  EXPECT_GE(after.peakWorkingSet + slack, during.workingSet);
  EXPECT_GE(after.peakCommitted, during.committed);
}
