#include "frontend/dispatch.h"

#include <gtest/gtest.h>

namespace {

struct CompareCase {
  const char *a;
  const char *b;
  int expected;
};

TEST(StringCompareNoCase, FoldsOnlyAsciiLettersAndGivesTheFirstDifference) {
  const CompareCase cases[] = {
      {"solver", "solver", 0},
      {"SOLVER", "solver", 0},
      {"sOlVeR", "solver", 0},
      {"", "", 0},
      {"solve", "solver", -'r'},      // the shorter string ends first
      {"solvers", "solver", 's'},
      {"lanczos2", "lanczos", '2'},
      {"", "solver", -'s'},
      {"[", "{", '[' - '{'},          // neighbours of the letters are not folded
      {"@", "`", '@' - '`'},
      {"\xC9", "\xE9", -55 - -23},    // bytes above 127 compare unchanged, as signed
      {"a\xC9", "A\x41", -55 - 'a'},
  };
  for (const CompareCase &c : cases) {
    EXPECT_EQ(String_compareNoCase(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

}  // namespace
