/*
 * These tests check the memory lines printed by Process_writeMemoryFigures from given counters and
 * by Process_writeMemoryUsage for the running process. The helper captured runs one writer against
 * a temporary file and returns its text. figures and figureField parse a real line back into its
 * two numbers, so the live figures can be compared before and after touching memory.
 */
#include "monitor/memory_report.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>

#include <string>

namespace {

// Everything written to a stream by one call.
template <class Write>
std::string captured(Write write) {
  FILE *stream = tmpfile();
  // If no temporary file can be made, a placeholder is returned, so the comparison fails instead
  // of writing through a null stream.
  if (stream == nullptr) return "<no stream>";
  write(stream);
  std::string text;
  // Writing leaves the position at the end, so the stream is rewound before reading it back.
  rewind(stream);
  int c;
  while ((c = fgetc(stream)) != EOF) text.push_back(static_cast<char>(c));
  fclose(stream);
  return text;
}

// A figure printed with "%8.1d": right-aligned in 8 columns, or wider
// without padding; returns false when the text is not such a field.
bool figureField(const std::string &field, unsigned long long *value) {
  const size_t digits = field.find_first_not_of(' ');
  // The field must be at least 8 characters wide, and a wider field must start with a digit. For
  // example, "       5" parses as 5 and "8589934592" parses whole, but " 123456789" is rejected.
  if (field.size() < 8 || digits == std::string::npos || (field.size() > 8 && digits > 0)) {
    return false;
  }
  if (field.find_first_not_of("0123456789", digits) != std::string::npos) return false;
  *value = std::stoull(field.substr(digits));
  return true;
}

// The two figures of a real line, after checking its shape.
bool figures(const std::string &line, int peak, unsigned long long *first,
             unsigned long long *second) {
  // The peak head has two spaces before '=', so both heads have the same width.
  const std::string head = peak ? " Mem Peak  = " : " Mem Usage = ";
  const std::string middle = peak ? " K (VM Peak = " : " K (VM Size = ";
  const std::string tail = " K)\n";
  if (line.compare(0, head.size(), head) != 0 || line.size() < head.size() + tail.size() ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  // The search starts after the head, so the middle marker cannot match inside it.
  const size_t at = line.find(middle, head.size());
  if (at == std::string::npos) return false;
  const size_t second_at = at + middle.size();
  return figureField(line.substr(head.size(), at - head.size()), first) &&
         figureField(line.substr(second_at, line.size() - tail.size() - second_at), second);
}

}  // namespace

TEST(MemoryReport, LinesPrintWholeKilobytesRightAligned) {
  struct Case {
    int peak;
    ProcessMemoryCounters counters;  // working set, peak, committed, peak
    const char *line;
  };
  // Counters are in bytes and print as whole kilobytes, truncated. 1023 prints 0 and 1024 prints
  // 1. 3<<30 prints 3145728, and any nonzero peak flag, such as 7, selects the peak line. 8<<40
  // prints 8589934592, wider than the 8 columns.
  const Case cases[] = {
      {0, {1023, 0, 1024, 0}, " Mem Usage =        0 K (VM Size =        1 K)\n"},
      {0, {5 * 1024 + 1023, 1, 2047, 1}, " Mem Usage =        5 K (VM Size =        1 K)\n"},
      {1, {0, 5 * 1024, 0, 3ull << 30}, " Mem Peak  =        5 K (VM Peak =  3145728 K)\n"},
      {7, {0, 99999999ull << 10, 0, 0}, " Mem Peak  = 99999999 K (VM Peak =        0 K)\n"},
      {1, {0, 8ull << 40, 0, 1ull << 42}, " Mem Peak  = 8589934592 K (VM Peak = 4294967296 K)\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(captured([&c](FILE *s) { Process_writeMemoryFigures(s, c.peak, &c.counters); }),
              c.line);
  }
  // Null counters print nothing. The two calls with a null stream are only required to return.
  EXPECT_EQ(captured([](FILE *s) { Process_writeMemoryFigures(s, 1, nullptr); }), "");
  Process_writeMemoryFigures(nullptr, 1, &cases[0].counters);
  Process_writeMemoryUsage(nullptr, 0);
}

TEST(MemoryReport, OwnFiguresGrowWithTouchedMemory) {
  unsigned long long rss = 0, vm = 0, peakRss = 0, peakVm = 0;
  ASSERT_TRUE(figures(captured([](FILE *s) { Process_writeMemoryUsage(s, 0); }), 0, &rss, &vm));
  ASSERT_TRUE(figures(captured([](FILE *s) { Process_writeMemoryUsage(s, 1); }), 1, &peakRss,
                      &peakVm));
  EXPECT_GT(rss, 0u);
  EXPECT_GE(peakVm, vm);

  const size_t size = 64u << 20;
  // Private anonymous pages are mapped, then memset writes every page, so all 64 MiB become
  // resident.
  void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  memset(block, 1, size);
  unsigned long long rss2 = 0, vm2 = 0, peakRss2 = 0, peakVm2 = 0;
  ASSERT_TRUE(figures(captured([](FILE *s) { Process_writeMemoryUsage(s, 0); }), 0, &rss2, &vm2));
  // The block is unmapped before the peak is read, so the peak must still remember memory that is
  // already gone.
  munmap(block, size);
  ASSERT_TRUE(figures(captured([](FILE *s) { Process_writeMemoryUsage(s, 1); }), 1, &peakRss2,
                      &peakVm2));
  const unsigned long long kilobytes = size >> 10;
  // Only three quarters of the block must show in the resident figure, which leaves room for pages
  // the system may not count.
  EXPECT_GE(rss2, rss + kilobytes * 3 / 4);
  EXPECT_GE(vm2, vm + kilobytes);
  // The peak rose with the touched block, whatever it was before.
  EXPECT_GE(peakRss2 + 4096, rss2);
  EXPECT_GE(peakVm2, vm2);
}
