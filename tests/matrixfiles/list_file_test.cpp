/*
 * Checks the list-file reader. A binary list file holds an item count followed by the items, and
 * the reader must return exactly the counted items in file order. On any malformed input it must
 * print one error line, return 0, set the list to null and leave the count as it was. readList
 * wraps the name-based reader with stderr capture and sentinel outputs, and the stream reader is
 * also run directly on a pipe and on null arguments.
 */
#include "matrixfiles/list_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/le_bytes.h"
#include "support/run_program.h"

namespace {

// Everything one name-based read produced: return value, both outputs and the captured stderr.
struct ListRead {
  int result;
  int *list;
  int count;
  std::string err;
};

ListRead readList(const std::string &path) {
  // count starts at -99, a value no successful read gives, so a failed read can be seen to leave
  // it untouched.
  ListRead r{0, reinterpret_cast<int *>(&r), -99, ""};  // list starts non-null to see it cleared
  testing::internal::CaptureStderr();
  r.result = List_readFromLSFile(&r.list, &r.count, path.c_str());
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

TEST(ListFile, ReadsExactlyTheCountedItemsInFileOrder) {
  TempDir dir;
  // Count 3 followed by four items: the fourth (99) must not be read.
  writeFileBytes(dir.file("l.lsb"), LeBytes().i32(3).i32(7).i32(-1).i32(INT_MAX).i32(99).str());
  ListRead r = readList(dir.file("l.lsb"));
  ASSERT_EQ(r.result, 1) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.count, 3);
  EXPECT_EQ(std::vector<int>(r.list, r.list + 3), (std::vector<int>{7, -1, INT_MAX}));
  free(r.list);
}

TEST(ListFile, MalformedFilesGiveTheirLinesAndLeaveNoList) {
  struct Case {
    const char *what;
    std::string bytes, line;
  };
  // Each case stops at a different point: the count itself, a count of zero or below, or the
  // items; a count of INT_MAX over one item still ends with a short-read line rather than any
  // other failure.
  const Case cases[] = {
      {"empty", "", "Error in List_readFromLSBFile : 0 items of 1 read.\n"},
      {"count cut", "\x03\x00", "Error in List_readFromLSBFile : 0 items of 1 read.\n"},
      {"zero count", LeBytes().i32(0).i32(5).str(),
       "Error in List_readFromLSBFile : Number of items 0 is non-positive.\n"},
      {"negative count", LeBytes().i32(-5).str(),
       "Error in List_readFromLSBFile : Number of items -5 is non-positive.\n"},
      {"items missing", LeBytes().i32(3).i32(1).i32(2).str(),
       "Error in List_readFromLSBFile : 2 indexes out of 3 read.\n"},
      {"item cut", LeBytes().i32(2).i32(1).raw("\x02\x00\x00").str(),
       "Error in List_readFromLSBFile : 1 indexes out of 2 read.\n"},
      {"huge count", LeBytes().i32(INT_MAX).i32(1).str(),
       "Error in List_readFromLSBFile : 1 indexes out of 2147483647 read.\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    writeFileBytes(dir.file("l.lsb"), c.bytes);
    const ListRead r = readList(dir.file("l.lsb"));
    EXPECT_EQ(r.result, 0) << c.what;
    EXPECT_EQ(r.err, c.line) << c.what;
    EXPECT_EQ(r.list, nullptr) << c.what;
    EXPECT_EQ(r.count, -99) << c.what;
  }
}

// An existing .lsa file is refused as unsupported, while a missing one gives the open-failure
// line, so the file is opened before the formatted form is refused.
TEST(ListFile, FormattedNamesAreRecognisedAndRefused) {
  TempDir dir;
  writeFileBytes(dir.file("l.lsa"), "3 1 2 3");
  ListRead r = readList(dir.file("l.lsa"));
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.err, "Error in List_readFromLSFile : .lsa file format not supported yet.\n");
  r = readList(dir.file("none.lsa"));
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.err, "Error in List_readFromLSFile : unable to open file " + dir.file("none.lsa") + ".\n");
}

TEST(ListFile, StreamReaderRefusesMissingArgumentsAndKeepsTheSlot) {
  // The slot points at itself so the test can tell whether the reader wrote to it.
  int *list = reinterpret_cast<int *>(&list);
  int count = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(List_readFromLSBFile(&list, &count, nullptr), 0);
  EXPECT_EQ(List_readFromLSBFile(nullptr, &count, stdin), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in List_readFromLSBFile : bad input.\n"
            "Error in List_readFromLSBFile : bad input.\n");
  EXPECT_EQ(list, reinterpret_cast<int *>(&list));
}

// A pipe from cat gives a stream whose size cannot be seen in advance; 300000 items are read whole
// and checked at every 1111th index and at the last one.
TEST(ListFile, StreamOfUnknownSizeReadsWhole) {
  TempDir dir;
  LeBytes bytes;
  const int n = 300000;
  bytes.i32(n);
  for (int i = 0; i < n; ++i) {
    bytes.i32(i * 7 - 5);
  }
  writeFileBytes(dir.file("l.lsb"), bytes.str());
  FILE *pipe = popen(("cat " + dir.file("l.lsb")).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  int *list = nullptr;
  int count = 0;
  EXPECT_EQ(List_readFromLSBFile(&list, &count, pipe), 1);
  pclose(pipe);
  ASSERT_EQ(count, n);
  for (int i = 0; i < n; i += 1111) {
    EXPECT_EQ(list[i], i * 7 - 5);
  }
  EXPECT_EQ(list[n - 1], (n - 1) * 7 - 5);
  free(list);
}

}  // namespace
