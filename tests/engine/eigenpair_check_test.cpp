#include "engine/eigenpair_check.h"

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "support/sparse_reference.h"

namespace {

// K = diag(0, 2, 5), B = diag(1, 1, 0) coupled by nothing: eigenpairs
// (0, e1) and (2, e2); e3 lies in the null space of B (an infinite one).
TEST(EigenpairCheck, JudgesResidualsNullSpaceVectorsAndZeroEigenvalues) {
  const TripletMatrix K = diagonal({0.0, 2.0, 5.0});
  const TripletMatrix B = diagonal({1.0, 1.0, 0.0});
  InpMtx *k = makeInpMtx(K);
  InpMtx *b = makeInpMtx(B);
  const double scaleK = Eigenpair_matrixScale(k);
  const double scaleB = Eigenpair_matrixScale(b);
  EXPECT_DOUBLE_EQ(scaleK, sqrt(29.0));
  EXPECT_DOUBLE_EQ(scaleB, sqrt(2.0));
  const struct {
    const char *what;
    std::vector<double> x;
    double lambda;
    bool infinite, accurate;
    double residual;  // by hand; negative: not compared
  } cases[] = {
      {"an eigenpair", {0.0, 3.0, 0.0}, 2.0, false, true, 0.0},
      {"a value 5% off", {0.0, 1.0, 0.0}, 2.1, false, false, 0.1 / 2.1},
      {"just within 1e-6", {0.0, 1.0, 0.0}, 2.0 * (1 + 0.9e-6), false, true, -1.0},
      {"just outside 1e-6", {0.0, 1.0, 0.0}, 2.0 * (1 + 1.1e-6), false, false, -1.0},
      {"the null space of B", {0.0, 0.0, 1.0}, -9.1e32, true, false, -1.0},
      {"a value beyond |K| / (eps |B|)", {0.0, 1.0, 0.0}, 3e16, true, false, -1.0},
      {"a large value within it", {0.0, 1.0, 0.0}, 1e15, false, false, -1.0},
      {"a null-space trace on the eigenvector", {0.0, 1.0, 1e3}, 2.0, false, false,
       5e3 / sqrt(4.0 + 25e6)},
      {"zero eigenvalue, K x = 0", {1.0, 0.0, 0.0}, 1e-20, false, true, 1.0},
      {"no vector", {0.0, 0.0, 0.0}, 1.0, true, false, -1.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> Kx(3), Bx(3);
    Eigenpair_product(k, 3, c.x.data(), Kx.data());
    Eigenpair_product(b, 3, c.x.data(), Bx.data());
    const EigenpairVerdict v =
        Eigenpair_judge(c.x.data(), Kx.data(), Bx.data(), 3, c.lambda, 1e-6, scaleK, scaleB);
    EXPECT_EQ(v.infinite, c.infinite);
    EXPECT_EQ(v.accurate, c.accurate);
    if (c.residual >= 0.0) {
      EXPECT_NEAR(v.residual, c.residual, 1e-12);
    }
  }
  InpMtx_free(k);
  InpMtx_free(b);
}

TEST(EigenpairCheck, ScaleAndProductTakeOneTriangleInEveryCoordinateType) {
  // [[3, 4, 0], [4, 0, -1], [0, -1, 2]] stored as its upper triangle.
  TripletMatrix A(3, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  A.add(0, 0, 3.0);
  A.add(0, 1, 4.0);
  A.add(1, 2, -1.0);
  A.add(2, 2, 2.0);
  const double x[3] = {1.0, 2.0, 3.0};
  for (int coordType : {INPMTX_BY_ROWS, INPMTX_BY_COLUMNS, INPMTX_BY_CHEVRONS}) {
    SCOPED_TRACE(coordType);
    InpMtx *a = makeInpMtx(A);
    InpMtx_changeCoordType(a, coordType);
    InpMtx_changeStorageMode(a, INPMTX_BY_VECTORS);
    EXPECT_DOUBLE_EQ(Eigenpair_matrixScale(a), sqrt(9.0 + 2 * 16.0 + 2 * 1.0 + 4.0));
    double y[3];
    Eigenpair_product(a, 3, x, y);
    EXPECT_DOUBLE_EQ(y[0], 3.0 + 8.0);
    EXPECT_DOUBLE_EQ(y[1], 4.0 - 3.0);
    EXPECT_DOUBLE_EQ(y[2], -2.0 + 6.0);
    InpMtx_free(a);
  }
  double y[3];
  Eigenpair_product(nullptr, 3, x, y);  // the identity
  EXPECT_EQ(y[2], 3.0);
  EXPECT_EQ(Eigenpair_matrixScale(nullptr), 1.0);
}

TEST(EigenpairCheck, AccuracyIsTheToleranceAtLeastOneMillionth) {
  EXPECT_EQ(Eigenpair_accuracy(1e-10), 1e-6);
  EXPECT_EQ(Eigenpair_accuracy(1e-3), 1e-3);
  EXPECT_EQ(Eigenpair_accuracy(0.0), 1e-6);
  EXPECT_EQ(Eigenpair_accuracy(-1.0), 1e-6);
  EXPECT_EQ(Eigenpair_accuracy(NAN), 1e-6);
}

}  // namespace
