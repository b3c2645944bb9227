/*
 * Tests InpMtx_sym_toDenseMtx, which expands the upper triangle of a symmetric matrix held by rows
 * or columns into a full column-major dense matrix. It also tests the helpers that scatter stored
 * vectors into dense columns. The conversion returns null and prints nothing for empty,
 * pattern-only, chevron or wrongly indexed input. The vector helpers clear each target column
 * before writing and skip indices beyond its length.
 */
#include "engine/sparse_to_dense.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/sparse_reference.h"

namespace {

using InpMtxPtr = std::unique_ptr<InpMtx, decltype(&InpMtx_free)>;
using DenseMtxPtr = std::unique_ptr<DenseMtx, decltype(&DenseMtx_free)>;

struct Entry {
  int row, col;
  double value;
};

// Real matrix with the entries in raw storage in the order given, turned
// into the coordinate type asked for.
InpMtxPtr realMatrix(int coordType, const std::vector<Entry> &entries) {
  TripletMatrix a(0, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (const Entry &e : entries) a.add(e.row, e.col, e.value);
  InpMtxPtr A(makeInpMtx(a), &InpMtx_free);
  if (coordType != INPMTX_BY_ROWS) InpMtx_changeCoordType(A.get(), coordType);
  return A;
}

DenseMtxPtr toDense(InpMtx *A) { return DenseMtxPtr(InpMtx_sym_toDenseMtx(A), &DenseMtx_free); }

TEST(SymToDense, UpperTriangleBecomesTheFullMatrixByRowsOrColumns) {
  const std::vector<Entry> upper = {{0, 0, 1}, {0, 1, 2}, {1, 1, 3}, {1, 2, 5}, {2, 2, 4}};
  // rows (1, 2, 0), (2, 3, 5), (0, 5, 4); symmetric, so the column order reads the same
  const std::vector<double> full = {1, 2, 0, 2, 3, 5, 0, 5, 4};
  for (int coordType : {INPMTX_BY_ROWS, INPMTX_BY_COLUMNS}) {
    InpMtxPtr A = realMatrix(coordType, upper);
    DenseMtxPtr D = toDense(A.get());
    ASSERT_NE(D, nullptr) << "coordinate type " << coordType;
    int nrow = 0, ncol = 0, inc1 = 0, inc2 = 0;
    DenseMtx_dimensions(D.get(), &nrow, &ncol);
    inc1 = DenseMtx_rowIncrement(D.get());
    inc2 = DenseMtx_columnIncrement(D.get());
    EXPECT_EQ(D->type, SPOOLES_REAL);
    EXPECT_EQ(nrow, 3);
    EXPECT_EQ(ncol, 3);
    EXPECT_EQ(inc1, 1);
    // Storage is column-major: one step per row, nrow steps per column.
    EXPECT_EQ(inc2, 3);
    EXPECT_EQ(denseEntries(D.get()), full) << "coordinate type " << coordType;
  }
}

TEST(SymToDense, LaterEntryReplacesAnEarlierOneAtTheSamePlace) {
  // Each entry is also written at its mirror place, so (1,0) with 7 overwrites the 2 that (0,1)
  // left at both (0,1) and (1,0), giving {3, 7, 7, 1}.
  InpMtxPtr A = realMatrix(INPMTX_BY_ROWS, {{0, 1, 2}, {1, 1, 1}, {1, 0, 7}, {0, 0, 3}});
  DenseMtxPtr D = toDense(A.get());
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(denseEntries(D.get()), (std::vector<double>{3, 7, 7, 1}));
}

TEST(SymToDense, ComplexEntryLandsWholeInBothPlaces) {
  TripletMatrix a(2, SPOOLES_COMPLEX, SPOOLES_SYMMETRIC);
  a.add(0, 0, 1.0, -1.0);
  a.add(0, 1, 2.0, 3.0);
  a.add(1, 1, 4.0, 0.5);
  InpMtxPtr A(makeInpMtx(a), &InpMtx_free);
  DenseMtxPtr D = toDense(A.get());
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(D->type, SPOOLES_COMPLEX);
  // The off-diagonal 2 + 3i is copied to (1,0) without conjugation.
  EXPECT_EQ(denseEntries(D.get()), (std::vector<double>{1, -1, 2, 3, 2, 3, 4, 0.5}));
}

TEST(SymToDense, RefusesWhatWouldFallOutsideTheMatrixAndSaysNothing) {
  struct Case {
    const char *what;
    int coordType, inputMode;
    std::vector<Entry> entries;
  };
  // Each case misses one thing the conversion needs: entries, real or complex values, coordinates
  // by rows or columns, or a row and column range that both start at 0 and have the same size.
  const std::vector<Case> cases = {
      {"no entries", INPMTX_BY_ROWS, SPOOLES_REAL, {}},
      {"indices only", INPMTX_BY_ROWS, 0, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}},
      {"smallest index 1", INPMTX_BY_ROWS, SPOOLES_REAL, {{1, 1, 1}, {1, 2, 2}, {2, 2, 3}}},
      {"smallest column 1", INPMTX_BY_ROWS, SPOOLES_REAL, {{0, 1, 1}, {1, 1, 2}}},
      {"range not square", INPMTX_BY_ROWS, SPOOLES_REAL, {{0, 0, 1}, {0, 1, 2}}},
      {"chevrons", INPMTX_BY_CHEVRONS, SPOOLES_REAL, {{0, 0, 1}, {0, 1, 2}, {1, 1, 3}}},
  };
  for (const Case &c : cases) {
    InpMtxPtr A(InpMtx_new(), &InpMtx_free);
    InpMtx_init(A.get(), c.coordType, c.inputMode, 4, 0);
    for (const Entry &e : c.entries) {
      // Input mode 0 stores the pattern only, through the entry call that takes no value.
      if (c.inputMode == 0) {
        InpMtx_inputEntry(A.get(), e.row, e.col);
      } else {
        InpMtx_inputRealEntry(A.get(), e.row, e.col, e.value);
      }
    }
    testing::internal::CaptureStderr();
    DenseMtx *D = InpMtx_sym_toDenseMtx(A.get());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(D, nullptr) << c.what;
    EXPECT_EQ(err, "") << c.what;
    if (D != nullptr) DenseMtx_free(D);
  }
  EXPECT_EQ(InpMtx_sym_toDenseMtx(nullptr), nullptr);
}

// Rows 1 and 3 only, stored by vectors: position 0 is row 1, position 1 row 3.
InpMtxPtr twoStoredRows() {
  InpMtxPtr A =
      realMatrix(INPMTX_BY_ROWS, {{3, 3, 30}, {1, 5, 15}, {1, 0, 10}, {3, 1, 31}, {1, 2, 12}});
  InpMtx_changeStorageMode(A.get(), INPMTX_BY_VECTORS);
  return A;
}

TEST(RealVectorsToDense, VectorByPositionWithIndicesOutsideSkipped) {
  InpMtxPtr A = twoStoredRows();
  std::vector<double> y(4, -1.0);
  // Position 0 is row 1, whose entries at columns 0, 2 and 5 give 10 and 12 in a vector of length
  // 4; the rest, including the old -1s, becomes 0.
  EXPECT_EQ(InpMtx_realVectorToDense(A.get(), 0, y.data(), 4), 1);
  EXPECT_EQ(y, (std::vector<double>{10, 0, 12, 0}));  // index 5 skipped
  EXPECT_EQ(InpMtx_realVectorToDense(A.get(), 1, y.data(), 4), 1);
  EXPECT_EQ(y, (std::vector<double>{0, 31, 0, 30}));
}

TEST(RealVectorsToDense, EachColumnIsClearedOverItsWholeLength) {
  InpMtxPtr A = twoStoredRows();
  const int ld = 6;
  std::vector<double> Y(3 * ld, -1.0);
  // With ld 6 the column index 5 now fits, so the first column is {10, 0, 12, 0, 0, 15}; the
  // second, from position 1, is row 3.
  EXPECT_EQ(InpMtx_realVectorsToDense(A.get(), 0, Y.data(), ld, 2), 1);
  std::vector<double> expected = {10, 0, 12, 0, 0, 15, 0, 31, 0, 30, 0, 0};
  expected.resize(3 * ld, -1.0);  // the third column is not touched
  EXPECT_EQ(Y, expected);

  std::vector<double> untouched(2 * ld, -1.0);
  // A count of 0 writes nothing yet still returns 1.
  EXPECT_EQ(InpMtx_realVectorsToDense(A.get(), 0, untouched.data(), ld, 0), 1);
  EXPECT_EQ(untouched, std::vector<double>(2 * ld, -1.0));
  // Starting at position 1 writes row 3 into the first column.
  EXPECT_EQ(InpMtx_realVectorsToDense(A.get(), 1, Y.data(), ld, 1), 1);
  EXPECT_EQ(std::vector<double>(Y.begin(), Y.begin() + ld),
            (std::vector<double>{0, 31, 0, 30, 0, 0}));
}

}  // namespace
