#include "engine/eigenpair_check.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "support/sparse_reference.h"

namespace {

// The verdict on (lambda, x) for K x = lambda B x, with its products.
EigenpairVerdict judgeOn(InpMtx *K, InpMtx *B, const std::vector<double> &x, double lambda,
                         double accuracy, double shift) {
  const int N = static_cast<int>(x.size());
  std::vector<double> Kx(N), Bx(N), absKx(N), absBx(N);
  Eigenpair_product(K, N, x.data(), Kx.data());
  Eigenpair_product(B, N, x.data(), Bx.data());
  Eigenpair_absoluteProduct(K, N, x.data(), absKx.data());
  Eigenpair_absoluteProduct(B, N, x.data(), absBx.data());
  EigenpairProducts products;
  products.x = x.data();
  products.Kx = Kx.data();
  products.Bx = Bx.data();
  products.absKx = absKx.data();
  products.absBx = absBx.data();
  products.scaleK = Eigenpair_matrixScale(K);
  products.scaleB = Eigenpair_matrixScale(B);
  const EigenpairVerdict given = Eigenpair_judge(products, N, lambda, accuracy, shift);
  // The judge makes the magnitudes itself where it needs them: the same
  // verdict.
  products.absKx = nullptr;
  products.absBx = nullptr;
  products.K = K;
  products.B = B;
  const EigenpairVerdict made = Eigenpair_judge(products, N, lambda, accuracy, shift);
  EXPECT_EQ(made.accurate, given.accurate);
  EXPECT_EQ(made.infinite, given.infinite);
  EXPECT_EQ(made.residual, given.residual);
  return given;
}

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
    const EigenpairVerdict v = judgeOn(k, b, c.x, c.lambda, 1e-6, 1.0);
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
    const double minus[3] = {-1.0, 2.0, -3.0};
    Eigenpair_absoluteProduct(a, 3, minus, y);
    EXPECT_DOUBLE_EQ(y[0], 3.0 + 8.0);
    EXPECT_DOUBLE_EQ(y[1], 4.0 + 3.0);
    EXPECT_DOUBLE_EQ(y[2], 2.0 + 6.0);
    InpMtx_free(a);
  }
  double y[3];
  Eigenpair_product(nullptr, 3, x, y);  // the identity
  EXPECT_EQ(y[2], 3.0);
  const double minus[3] = {-1.0, 2.0, -3.0};
  Eigenpair_absoluteProduct(nullptr, 3, minus, y);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[2], 3.0);
  EXPECT_EQ(Eigenpair_matrixScale(nullptr), 1.0);
}

// K = [[2, -1], [-1, 2]], B = I has the eigenpairs (1, (1, 1)) and
// (3, (1, -1)). Scaling unknown 2 by s (K -> D K D, B -> D B D, x -> D^-1 x,
// D = diag(1, s): a unit, a large mass, a stiff spring) leaves the
// eigenvalues and must leave every verdict on listing as it is: which pairs
// are accurate, and that those are finite.
TEST(EigenpairCheck, VerdictsDoNotChangeWhenOneUnknownIsScaled) {
  const struct {
    const char *what;
    double x1, x2;  // the unscaled vector
    double lambda;
    bool accurate;
  } cases[] = {
      {"the first eigenpair", 1.0, 1.0, 1.0, true},
      {"the second eigenpair", 1.0, -1.0, 3.0, true},
      {"a value 1e-4 off", 1.0, 1.0, 1.0001, false},
      {"a mixture of the two", 1.0, 0.2, 1.2, false},
  };
  for (double s : {1.0, 1e-10, 1e-5, 1e5, 1e10}) {
    TripletMatrix K(2, SPOOLES_REAL, SPOOLES_SYMMETRIC);
    K.add(0, 0, 2.0);
    K.add(0, 1, -s);
    K.add(1, 1, 2.0 * s * s);
    InpMtx *k = makeInpMtx(K);
    InpMtx *b = makeInpMtx(diagonal({1.0, s * s}));
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.what) + " with unknown 2 scaled by " + std::to_string(s));
      const EigenpairVerdict v = judgeOn(k, b, {c.x1, c.x2 / s}, c.lambda, 1e-6, 0.0);
      EXPECT_EQ(v.accurate, c.accurate);
      if (c.accurate) {
        EXPECT_FALSE(v.infinite);
      }
    }
    InpMtx_free(k);
    InpMtx_free(b);
  }
}

// Entries far apart in one matrix: a penalty support (1e20 on a diagonal of
// K) must not make a mixture of modes pass, a large mass must not make the
// others' vectors look infinite, and a rigid-body mode (K x at rounding)
// passes at its computed zero.
TEST(EigenpairCheck, PenaltiesLargeMassesAndRigidBodyModes) {
  InpMtx *penaltyK = makeInpMtx(diagonal({1.0, 2.0, 1e20}));
  InpMtx *unit = makeInpMtx(diagonal({1.0, 1.0, 1.0}));
  EXPECT_FALSE(judgeOn(penaltyK, unit, {1.0, 1.0, 0.0}, 1.5, 1e-6, 0.0).accurate);
  EXPECT_TRUE(judgeOn(penaltyK, unit, {0.0, 1.0, 0.0}, 2.0, 1e-6, 0.0).accurate);
  EXPECT_TRUE(judgeOn(penaltyK, unit, {0.0, 0.0, 1.0}, 1e20, 1e-6, 0.0).accurate);

  // K = [[1, -1], [-1, 1]] (a free spring), M = diag(1, 1e10): eigenvalues
  // 0 (rigid, (1, 1)) and 1 + 1e-10 (vector (1, -1e-10)).
  TripletMatrix K(2, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  K.add(0, 0, 1.0);
  K.add(0, 1, -1.0);
  K.add(1, 1, 1.0);
  InpMtx *spring = makeInpMtx(K);
  InpMtx *heavy = makeInpMtx(diagonal({1.0, 1e10}));
  const EigenpairVerdict flexible = judgeOn(spring, heavy, {1.0, -1e-10}, 1.0 + 1e-10, 1e-6, 0.0);
  EXPECT_FALSE(flexible.infinite);
  EXPECT_TRUE(flexible.accurate);
  const EigenpairVerdict rigid = judgeOn(spring, heavy, {1.0, 1.0}, 1e-17, 1e-6, -0.5);
  EXPECT_FALSE(rigid.infinite);
  EXPECT_TRUE(rigid.accurate);
  EXPECT_FALSE(judgeOn(spring, heavy, {1.0, 1.0}, 1e-3, 1e-6, -0.5).accurate);
  InpMtx_free(penaltyK);
  InpMtx_free(unit);
  InpMtx_free(spring);
  InpMtx_free(heavy);
}

TEST(EigenpairCheck, AccuracyIsTheToleranceAtLeastOneMillionth) {
  EXPECT_EQ(Eigenpair_accuracy(1e-10), 1e-6);
  EXPECT_EQ(Eigenpair_accuracy(1e-3), 1e-3);
  EXPECT_EQ(Eigenpair_accuracy(0.0), 1e-6);
  EXPECT_EQ(Eigenpair_accuracy(-1.0), 1e-6);
  EXPECT_EQ(Eigenpair_accuracy(NAN), 1e-6);
}

}  // namespace
