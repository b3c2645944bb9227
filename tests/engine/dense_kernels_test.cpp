/*
 * Checks the column-major dense kernels against plain reference loops. Each reference uses the
 * same floating-point operations in the same order as the kernel is expected to, so results are
 * compared bit for bit with expectSameBits. Inputs come from fixed seeds, so every run sees the
 * same numbers. Shapes with a zero or negative dimension must leave every output element as it
 * was.
 */
#include "engine/dense_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// A fixed seed always gives the same array of values, uniform in [-10, 10), so expected results
// can be rebuilt on every run.
std::vector<double> randomArray(std::size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-10.0, 10.0);
  std::vector<double> v(count);
  for (double &x : v) x = dist(gen);
  return v;
}

// Bit-for-bit equality of two arrays, element by element.
void expectSameBits(const std::vector<double> &expected, const std::vector<double> &actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t t = 0; t < expected.size(); ++t) {
    // NaN never compares equal, even to itself, so a NaN only requires a NaN in the same place.
    // Other values use exact ==, which also accepts 0.0 against -0.0.
    if (std::isnan(expected[t])) {
      EXPECT_TRUE(std::isnan(actual[t])) << "at " << t;
    } else {
      EXPECT_EQ(expected[t], actual[t]) << "at " << t;
    }
  }
}

TEST(DenseKernels, TransposeCopyOfTwoByThree) {
  // Column-major layout: the 2 by 3 source has columns (1, 2), (3, 4) and (5, 6); its transpose is
  // 3 by 2 with columns (1, 3, 5) and (2, 4, 6).
  const std::vector<double> src = {1, 2, 3, 4, 5, 6};  // [1 3 5; 2 4 6]
  std::vector<double> dst(6, -1.0);
  Dense_transposeCopy(dst.data(), src.data(), 2, 3);
  EXPECT_EQ(dst, (std::vector<double>{1, 3, 5, 2, 4, 6}));  // [1 2; 3 4; 5 6]
}

TEST(DenseKernels, TransposeCopyWritesNothingForAnEmptyShape) {
  const std::vector<double> src = {1, 2, 3, 4};
  // The 9.0 fill of dst exposes any write made for a zero or negative row or column count.
  for (const auto &rc : {std::pair<int, int>{0, 2}, {2, 0}, {-1, 2}, {2, -3}}) {
    std::vector<double> dst(4, 9.0);
    Dense_transposeCopy(dst.data(), src.data(), rc.first, rc.second);
    EXPECT_EQ(dst, std::vector<double>(4, 9.0)) << rc.first << " by " << rc.second;
  }
}

TEST(DenseKernels, SymmetrizeAveragesEachOffDiagonalPairOnce) {
  std::vector<double> one = {5.0};
  Dense_symmetrize(one.data(), 1);
  EXPECT_EQ(one, std::vector<double>{5.0});

  // Element k + i * n is a(k, i), so two[1] is a(1, 0) = 3 and two[2] is a(0, 1) = 6. Both become
  // (3 + 6) * 0.5 = 4.5, and the diagonal is kept.
  std::vector<double> two = {1.0, 3.0, 6.0, 4.0};  // a(1,0) = 3, a(0,1) = 6
  Dense_symmetrize(two.data(), 2);
  EXPECT_EQ(two, (std::vector<double>{1.0, 4.5, 4.5, 4.0}));

  const int n = 5;
  const std::vector<double> original = randomArray(n * n, 1);
  std::vector<double> expected = original;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) {
      // Both members of a pair are computed from original values. A kernel that averaged a(i, k)
      // and then reused that result for a(k, i) would fail the bit comparison.
      if (i != k) expected[k + i * n] = (original[k + i * n] + original[i + k * n]) * 0.5;
    }
  }
  std::vector<double> actual = original;
  Dense_symmetrize(actual.data(), n);
  expectSameBits(expected, actual);
}

TEST(DenseKernels, ElementwiseKernelsOverTheWholeArray) {
  const int n = 3, m = 4;
  const std::vector<double> a0 = randomArray(n * m, 2), b = randomArray(n * m, 3);
  std::vector<double> sum(n * m), difference(n * m), scaled(n * m);
  // Each expected element is a single operation on the same inputs, so the kernels must match it
  // exactly.
  for (int t = 0; t < n * m; ++t) {
    sum[t] = a0[t] + b[t];
    difference[t] = a0[t] - b[t];
    scaled[t] = -2.5 * a0[t];
  }

  std::vector<double> a = a0;
  Dense_add(a.data(), b.data(), n, m);
  expectSameBits(sum, a);
  a = a0;
  Dense_subtract(a.data(), b.data(), n, m);
  expectSameBits(difference, a);
  a = a0;
  Dense_scale(a.data(), -2.5, n, m);
  expectSameBits(scaled, a);
  // Dense_copy overwrites the scaled contents entirely with b, and Dense_zero then clears the
  // array.
  Dense_copy(a.data(), b.data(), n, m);
  expectSameBits(b, a);
  Dense_zero(a.data(), n, m);
  EXPECT_EQ(a, std::vector<double>(n * m, 0.0));
}

TEST(DenseKernels, ElementwiseKernelsTouchNothingWithoutElements) {
  const std::vector<double> b(6, 2.0);
  for (const auto &nm : {std::pair<int, int>{0, 3}, {3, 0}, {-1, 3}, {2, -3}}) {
    const int n = nm.first, m = nm.second;
    std::vector<double> a(6, 7.0);
    Dense_zero(a.data(), n, m);
    Dense_copy(a.data(), b.data(), n, m);
    Dense_scale(a.data(), 3.0, n, m);
    Dense_add(a.data(), b.data(), n, m);
    Dense_subtract(a.data(), b.data(), n, m);
    EXPECT_EQ(a, std::vector<double>(6, 7.0)) << n << " by " << m;
  }
}

TEST(DenseKernels, MultiplyAddAccumulatesColumnByColumn) {
  const int m = 4, k = 3, n = 5;
  const std::vector<double> a = randomArray(m * k, 4), c0 = randomArray(m * n, 6);
  std::vector<double> b = randomArray(k * n, 5);
  // Sets b(1, 2) to zero so the reference's skip of a zero factor is exercised.
  b[1 + 2 * k] = 0.0;
  std::vector<double> expected = c0;
  // Loop order j, l, i: column j of c gets b(l, j) times column l of a added for l = 0, 1, 2 in
  // turn. A bit-equal kernel must accumulate in this order.
  for (int j = 0; j < n; ++j) {
    for (int l = 0; l < k; ++l) {
      for (int i = 0; i < m; ++i) {
        if (b[l + j * k] != 0.0) expected[i + j * m] += b[l + j * k] * a[i + l * m];
      }
    }
  }
  std::vector<double> c = c0;
  Dense_multiplyAdd(c.data(), a.data(), b.data(), m, k, n);
  expectSameBits(expected, c);
}

TEST(DenseKernels, MultiplyAddSkipsAColumnForAZeroFactor) {
  // Column 0 of a holds an infinity and a NaN; b(0, 0) = 0 must skip it, so
  // no 0 * inf reaches c. Column 1 of a is (1, 2) and b(1, 0) = 3.
  const double inf = std::numeric_limits<double>::infinity();
  // The column for b(0, 0) = 0 is skipped, so c = (10, 20) + 3 * (1, 2) = (13, 26).
  const std::vector<double> a = {inf, std::nan(""), 1.0, 2.0};
  const std::vector<double> b = {0.0, 3.0};
  std::vector<double> c = {10.0, 20.0};
  Dense_multiplyAdd(c.data(), a.data(), b.data(), 2, 2, 1);
  EXPECT_EQ(c, (std::vector<double>{13.0, 26.0}));
}

TEST(DenseKernels, MultiplyTransposeAddAddsEachTermToC) {
  const int p = 3, q = 4, r = 2;
  const std::vector<double> a = randomArray(q * p, 7), b = randomArray(q * r, 8);
  const std::vector<double> c0 = randomArray(p * r, 9);
  std::vector<double> expected = c0;
  // Reference for c += a^T b, with a q by p and b q by r. Each product is added straight to the
  // running c value rather than summed apart first, which rounds differently.
  for (int j = 0; j < r; ++j) {
    for (int i = 0; i < p; ++i) {
      for (int l = 0; l < q; ++l)
        expected[i + j * p] = a[l + i * q] * b[l + j * q] + expected[i + j * p];
    }
  }
  std::vector<double> c = c0;
  Dense_multiplyTransposeAdd(c.data(), a.data(), b.data(), p, q, r);
  expectSameBits(expected, c);

  // With p = r = 1 this is a dot product added to c: 1 + (4 + 10 + 18) = 33.
  std::vector<double> dot = {1.0};
  const std::vector<double> x = {1.0, 2.0, 3.0}, y = {4.0, 5.0, 6.0};
  Dense_multiplyTransposeAdd(dot.data(), x.data(), y.data(), 1, 3, 1);
  EXPECT_EQ(dot[0], 33.0);
}

TEST(DenseKernels, MultiplyKernelsLeaveCUnchangedForEmptyShapes) {
  const std::vector<double> a(16, 1.0), b(16, 1.0);
  // Each row gives the three sizes with one of them zero or negative, and c's 3.0 fill must
  // survive both kernels.
  const int shapes[][3] = {{0, 2, 2}, {2, 0, 2}, {2, 2, 0}, {-1, 2, 2}, {2, -1, 2}, {2, 2, -1}};
  for (const auto &s : shapes) {
    std::vector<double> c(4, 3.0);
    Dense_multiplyAdd(c.data(), a.data(), b.data(), s[0], s[1], s[2]);
    Dense_multiplyTransposeAdd(c.data(), a.data(), b.data(), s[0], s[1], s[2]);
    EXPECT_EQ(c, std::vector<double>(4, 3.0)) << s[0] << " " << s[1] << " " << s[2];
  }
}

}  // namespace
