/*
 * Checks InpMtx_sym_mmmVectorExt, which adds alpha times a symmetric matrix times x into y, for a
 * real matrix applied to complex vectors. A plain loop over the triplets is the reference,
 * compared exactly for rows, columns and chevrons and several alphas, and one-entry cases worked
 * by hand show where each coordinate type places an entry. Further tests show that an empty matrix
 * leaves y alone and that matching matrix and vector types give the plain product. A complex
 * matrix with real vectors, or a real matrix with no entry storage, ends the process with a fixed
 * message.
 */
#include "engine/mixed_product.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/sparse_reference.h"

namespace {

using InpMtxPtr = std::unique_ptr<InpMtx, decltype(&InpMtx_free)>;

// One real entry with raw coordinates as stored (for chevrons: chevron, offset).
InpMtxPtr rawEntry(int coordType, int first, int second, double value) {
  InpMtxPtr A(InpMtx_new(), &InpMtx_free);
  InpMtx_init(A.get(), coordType, SPOOLES_REAL, 1, 0);
  // Writing the count and the three raw vectors directly, rather than through the input calls,
  // keeps the coordinates exactly as given, so a chevron case sees its own chevron and offset
  // untouched.
  InpMtx_setNent(A.get(), 1);
  InpMtx_ivec1(A.get())[0] = first;
  InpMtx_ivec2(A.get())[0] = second;
  InpMtx_dvec(A.get())[0] = value;
  return A;
}

// y += alpha * A * x written out plainly: each entry at (r, c) and, off the
// diagonal, at (c, r), with the complex product formed as a*x, then times alpha.
std::vector<double> reference(const TripletMatrix &a, std::vector<double> y, const double alpha[2],
                              const std::vector<double> &x) {
  auto add = [&](int r, int c, double v) {
    // The vectors are complex and interleaved, so x[2c] and x[2c+1] are the real and imaginary
    // parts of entry c. EXPECT_EQ compares exactly, so this grouping fixes the rounding the
    // product is checked against: v times x first, then alpha, then add to y. Example: v 2, x_c =
    // 1 and alpha 1 give p 2 and q 0, which adds 2 to the real part of y_r.
    const double p = v * x[2 * c], q = v * x[2 * c + 1];
    y[2 * r] = (p * alpha[0] - q * alpha[1]) + y[2 * r];
    y[2 * r + 1] = (p * alpha[1] + q * alpha[0]) + y[2 * r + 1];
  };
  for (const Triplet &t : a.entries) {
    add(t.row, t.col, t.re);
    if (t.row != t.col) add(t.col, t.row, t.re);
  }
  return y;
}

// The triplets as a real matrix of the given coordinate type, in raw
// storage in the order given.
InpMtxPtr realMatrix(int coordType, const TripletMatrix &a) {
  InpMtxPtr A(makeInpMtx(a), &InpMtx_free);
  if (coordType != INPMTX_BY_ROWS) InpMtx_changeCoordType(A.get(), coordType);
  return A;
}

TEST(MixedProduct, RealMatrixComplexVectorsMatchThePlainLoop) {
  const int n = 6;
  TripletMatrix entries(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  const std::vector<double> values = sampleValues(n * n, 3);
  for (int i = 0; i < n; ++i) {
    // Takes every second column of the upper triangle from the diagonal on, with values scaled by
    // 4, so both diagonal and off-diagonal entries occur.
    for (int j = i; j < n; j += 2) entries.add(i, j, 4.0 * values[i + j * n]);
  }
  entries.add(4, 1, 0.75);  // a pair stored both ways counts twice
  // Real, purely imaginary and fully complex alphas exercise both parts of the complex multiply.
  const double alphas[][2] = {{1.0, 0.0}, {2.0, 0.0}, {-0.5, 0.0}, {0.0, 1.0}, {1.5, -2.25}};
  const std::vector<double> x = sampleValues(2 * n, 4), y0 = sampleValues(2 * n, 5);
  // All three coordinate types hold the same entries, so the one reference serves each.
  for (int coordType : {INPMTX_BY_ROWS, INPMTX_BY_COLUMNS, INPMTX_BY_CHEVRONS}) {
    InpMtxPtr A = realMatrix(coordType, entries);
    for (const auto &alpha : alphas) {
      // Fresh copies each time, so every product starts from y0 and no call can affect the next
      // case through x.
      std::vector<double> xs = x, y = y0;
      double a[2] = {alpha[0], alpha[1]};
      InpMtx_sym_mmmVectorExt(A.get(), y.data(), a, xs.data(), SPOOLES_COMPLEX);
      EXPECT_EQ(y, reference(entries, y0, alpha, x))
          << "coordinate type " << coordType << ", alpha " << alpha[0] << "," << alpha[1];
    }
  }
}

TEST(MixedProduct, SmallCasesByHand) {
  struct Case {
    const char *what;
    int coordType, first, second;
    double value, alpha[2];
    std::vector<double> x, y;  // y after the product from y = 0
  };
  // x and y are interleaved complex vectors of order x.size()/2. In the first case x = (1, i), so
  // the entry 2 at (0,1) gives y_0 = 2i and y_1 = 2, hence {0, 2, 2, 0}.
  const std::vector<Case> cases = {
      {"(0,1) acts at (0,1) and (1,0)",
       INPMTX_BY_ROWS,
       0,
       1,
       2.0,
       {1, 0},
       {1, 0, 0, 1},
       {0, 2, 2, 0}},
      {"by columns exchanges the coordinates",
       INPMTX_BY_COLUMNS,
       1,
       0,
       2.0,
       {1, 0},
       {1, 0, 0, 1},
       {0, 2, 2, 0}},
      {"a diagonal entry acts once",
       INPMTX_BY_ROWS,
       2,
       2,
       3.0,
       {1, 0},
       {0, 0, 0, 0, 1, 2},
       {0, 0, 0, 0, 3, 6}},
      {"alpha i adds i a x", INPMTX_BY_ROWS, 0, 0, 1.0, {0, 1}, {1, 0}, {0, 1}},
      {"chevron 1 offset -1 acts at (2,1) and (1,2)",
       INPMTX_BY_CHEVRONS,
       1,
       -1,
       1.0,
       {1, 0},
       {0, 0, 1, 0, 0, 1},
       {0, 0, 0, 1, 1, 0}},
      {"chevron 1 offset 2 acts at (1,3) and (3,1)",
       INPMTX_BY_CHEVRONS,
       1,
       2,
       1.0,
       {1, 0},
       {0, 0, 1, 0, 0, 0, 0, 1},
       {0, 0, 0, 1, 0, 0, 1, 0}},
      {"chevron 1 offset 0 acts once at (1,1)",
       INPMTX_BY_CHEVRONS,
       1,
       0,
       2.0,
       {1, 0},
       {0, 0, 1, 1},
       {0, 0, 2, 2}},
      {"another coordinate type does nothing", INPMTX_CUSTOM, 0, 0, 5.0, {1, 0}, {1, 1}, {0, 0}},
  };
  for (const Case &c : cases) {
    InpMtxPtr A = rawEntry(c.coordType, c.first, c.second, c.value);
    std::vector<double> x = c.x, y(c.x.size(), 0.0);
    double alpha[2] = {c.alpha[0], c.alpha[1]};
    // Any text on stderr fails the case, so even the custom coordinate type must be passed over
    // without a message.
    testing::internal::CaptureStderr();
    InpMtx_sym_mmmVectorExt(A.get(), y.data(), alpha, x.data(), SPOOLES_COMPLEX);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    EXPECT_EQ(y, c.y) << c.what;
  }
}

TEST(MixedProduct, NoEntriesLeavesYUnchanged) {
  InpMtxPtr A(InpMtx_new(), &InpMtx_free);
  InpMtx_init(A.get(), INPMTX_BY_ROWS, SPOOLES_REAL, 4, 0);
  // Storage is allocated, so an empty matrix does not take the fatal missing-storage path of the
  // last test.
  ASSERT_NE(InpMtx_ivec1(A.get()), nullptr);
  std::vector<double> x = {1, 2, 3, 4}, y = {5, 6, 7, 8};
  double alpha[2] = {1.5, 0.5};
  InpMtx_sym_mmmVectorExt(A.get(), y.data(), alpha, x.data(), SPOOLES_COMPLEX);
  EXPECT_EQ(y, (std::vector<double>{5, 6, 7, 8}));
}

TEST(MixedProduct, MatchingTypesGoToTheLibraryProduct) {
  // Real with real: A = [2 1; 1 3], x = (1, 2): A x = (4, 7), times alpha 2.
  TripletMatrix a(2, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  a.add(0, 0, 2);
  a.add(0, 1, 1);
  a.add(1, 1, 3);
  InpMtxPtr A(makeInpMtx(a), &InpMtx_free);
  std::vector<double> x = {1, 2}, y = {1, 1};
  double alpha[2] = {2.0, 0.0};
  InpMtx_sym_mmmVectorExt(A.get(), y.data(), alpha, x.data(), SPOOLES_REAL);
  EXPECT_EQ(y, (std::vector<double>{9, 15}));

  // Complex with complex: the single entry (0,0) = i times x = 1 gives i.
  TripletMatrix z(1, SPOOLES_COMPLEX, SPOOLES_SYMMETRIC);
  z.add(0, 0, 0.0, 1.0);
  InpMtxPtr Z(makeInpMtx(z), &InpMtx_free);
  std::vector<double> zx = {1, 0}, zy = {0, 0};
  double one[2] = {1.0, 0.0};
  InpMtx_sym_mmmVectorExt(Z.get(), zy.data(), one, zx.data(), SPOOLES_COMPLEX);
  EXPECT_EQ(zy, (std::vector<double>{0, 1}));
}

// Pointers in the fatal messages are formatted with %p, so the expected text is built the same
// way.
std::string pointerText(const void *p) {
  char text[64];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

TEST(MixedProductDeathTest, ComplexMatrixWithRealVectorsIsFatal) {
  TripletMatrix a(1, SPOOLES_COMPLEX, SPOOLES_SYMMETRIC);
  a.add(0, 0, 1.0, 1.0);
  InpMtxPtr A(makeInpMtx(a), &InpMtx_free);
  double x[2] = {1, 1}, y[2] = {0, 0}, alpha[2] = {1, 0};
  const std::string expected = "\n fatal error in InpMtx_sym_mmmVectorExt(" + pointerText(A.get()) +
                               "," + pointerText(y) + "," + pointerText(alpha) + "," +
                               pointerText(x) + ",1) : InpMtx and vector types are incompatible.\n";
  EXPECT_EXIT(InpMtx_sym_mmmVectorExt(A.get(), y, alpha, x, SPOOLES_REAL),
              testing::ExitedWithCode(255), testing::Eq(expected));
}

TEST(MixedProductDeathTest, RealMatrixWithoutEntryStorageIsFatal) {
  InpMtxPtr A(InpMtx_new(), &InpMtx_free);
  A->coordType = INPMTX_BY_ROWS;
  A->inputMode = SPOOLES_REAL;
  // Only InpMtx_new, without init, leaves the entry vectors null while the coordinate type and
  // input mode say real by rows.
  ASSERT_EQ(InpMtx_ivec1(A.get()), nullptr);
  double x[2] = {1, 1}, y[2] = {0, 0}, alpha[2] = {1, 0};
  const std::string none = pointerText(nullptr);
  const std::string expected = "\n fatal error in InpMtx_sym_mmmVectorExt(" + pointerText(A.get()) +
                               "," + pointerText(y) + "," + pointerText(alpha) + "," +
                               pointerText(x) + ")\n ivec1 " + none + ", ivec2 " + none +
                               ", dvec " + none + "\n";
  EXPECT_EXIT(InpMtx_sym_mmmVectorExt(A.get(), y, alpha, x, SPOOLES_COMPLEX),
              testing::ExitedWithCode(255), testing::Eq(expected));
}

}  // namespace
