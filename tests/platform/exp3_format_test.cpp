/*
 * Tests check that doubles print in exponent form with a three-digit exponent, padded on the left
 * to the given width, and in upper or lower case by the flag. Exp3_text returns the result in its
 * text member; Exp3_format writes into a caller's buffer.
 */
#include "platform/exp3_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

struct Case {
  double value;
  int width, precision, upper;
  const char *expected;
};

TEST(Exp3Format, ThreeExponentDigitsInEveryWidthTheSystemPrints) {
  const Case cases[] = {
      {1.5, 15, 7, 1, " 1.5000000E+000"},
      {-1.5, 15, 7, 1, "-1.5000000E+000"},
      {0.0, 15, 7, 1, " 0.0000000E+000"},
      {-0.0, 15, 7, 1, "-0.0000000E+000"},
      {1.0e-5, 12, 4, 0, " 1.0000e-005"},
      {123456.0, 12, 4, 0, " 1.2346e+005"},
      {-2.5e-300, 12, 4, 0, "-2.5000e-300"},
      {1.0e300, 16, 6, 1, "   1.000000E+300"},
      {4.0, 16, 6, 1, "   4.000000E+000"},
      {9.99999996, 15, 7, 1, " 1.0000000E+001"},  // rounding carries into the exponent
      {5e-324, 15, 7, 1, " 4.9406565E-324"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(std::string(Exp3_text(c.value, c.width, c.precision, c.upper).text), c.expected)
        << "value " << c.value;
  }
}

TEST(Exp3Format, NonFiniteValuesAsTheCLibraryPrintsThem) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(std::string(Exp3_text(inf, 15, 7, 1).text), "            INF");
  EXPECT_EQ(std::string(Exp3_text(-inf, 12, 4, 0).text), "        -inf");
  // Only the length and an uppercase NAN are checked, so any sign or suffix the C library adds
  // still passes.
  const std::string nan = Exp3_text(std::nan(""), 16, 6, 1).text;
  EXPECT_EQ(nan.size(), 16u);
  EXPECT_NE(nan.find("NAN"), std::string::npos);
}

TEST(Exp3Format, NarrowWidthIsNotTruncatedAndBufferIsBounded) {
  char buf[8];
  // Width 1 is narrower than the 14 characters of output. The return counts the whole text, while
  // the 8-byte buffer keeps 7 characters and the terminator.
  const int n = Exp3_format(buf, sizeof buf, 1.5, 1, 7, 1);
  EXPECT_EQ(n, 14);  // "1.5000000E+000"
  EXPECT_EQ(std::string(buf), "1.50000");
}

}  // namespace
