#include "engine/eigen_count.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/lanczos_internal.h"
#include "support/sparse_reference.h"
#include "support/temp_working_dir.h"

namespace {

// N(s) as the inertia of K - s B gives it, from the eigenvalues themselves:
// below s for vibration and the simple problem; for buckling (K positive
// definite) between 0 and s.
int inertiaOf(int problemType, const std::vector<double> &lambda, double s) {
  return static_cast<int>(std::count_if(lambda.begin(), lambda.end(), [&](double v) {
    if (problemType != 2) return v < s;
    return s > 0.0 ? (v > 0.0 && v < s) : (v < 0.0 && v > s);
  }));
}

int countIn(const std::vector<double> &lambda, double a, double b) {
  return static_cast<int>(
      std::count_if(lambda.begin(), lambda.end(), [&](double v) { return v >= a && v < b; }));
}

TEST(EigenCount, BetweenTwoPointsForEveryProblemTypeAndSign) {
  const std::vector<double> lambda = {-3.0, -1.0, -0.25, 0.5, 2.0, 2.0, 7.0};
  const std::vector<std::pair<double, double>> windows = {
      {-5.0, -2.0}, {-2.0, -0.1}, {-1.5, 0.0}, {0.0, 3.0}, {1.0, 8.0}, {-2.0, 2.5}, {-4.0, 10.0}};
  for (int type : {1, 2, 3}) {
    for (const auto &w : windows) {
      SCOPED_TRACE("type " + std::to_string(type) + " [" + std::to_string(w.first) + ", " +
                   std::to_string(w.second) + ")");
      EXPECT_EQ(EigenCount_between(type, w.first, inertiaOf(type, lambda, w.first), w.second,
                                   inertiaOf(type, lambda, w.second)),
                countIn(lambda, w.first, w.second));
    }
  }
}

// Windows counted through a handle over a diagonal pencil, whose
// eigenvalues k_i / m_i are known: the count is that of the eigenvalues in
// the window, which reaches from the lower bound (or as far below it) to
// just short of the farthest value given, so that a copy of that value
// lies outside.
struct WindowCase {
  const char *name;
  int problemType;
  int whichCode;
  double lower;
  std::vector<double> values;  // those to be listed
};

TEST(EigenCount, WindowsCountTheEigenvaluesNearerThanTheFarthest) {
  TempWorkingDir cwd;
  // Vibration and simple: 1, 2, 2, 4, 5 and -1.5; buckling (K = I, G =
  // 1 / lambda): the same values.
  const std::vector<double> lambda = {-1.5, 1.0, 2.0, 2.0, 4.0, 5.0};
  std::vector<double> k, m;
  for (double v : lambda) {
    k.push_back(v);
    m.push_back(1.0);
  }
  const WindowCase cases[] = {
      {"above_the_shift", 1, 1, 0.5, {1.0, 2.0}},
      {"above_the_shift_all", 1, 1, 0.5, {1.0, 2.0, 2.0, 4.0}},
      {"both_sides", 1, 3, 0.0, {-1.5, 1.0}},
      {"both_sides_nothing_below", 1, 3, 0.8, {1.0, 2.0}},
      {"simple_problem", 3, 3, 1.5, {1.0, 2.0, 2.0}},
      {"buckling_both_sides", 2, 3, 0.0, {-1.5, 1.0}},
      {"at_the_shift", 1, 1, 1.0, {1.0}},
  };
  for (const WindowCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> kk = k, mm = m;
    if (c.problemType == 2) {  // K x = lambda G x with K = I: G = 1 / lambda
      for (size_t i = 0; i < lambda.size(); ++i) {
        kk[i] = 1.0;
        mm[i] = 1.0 / lambda[i];
      }
    }
    InpMtx *K = makeInpMtx(diagonal(kk));
    InpMtx *M = makeInpMtx(diagonal(mm));
    SolverHandle handle{};
    SolverHandle_setupPencil(&handle, 1, static_cast<int>(lambda.size()), 0, K,
                             c.problemType == 3 ? nullptr : M);
    LanczosIteration run;
    run.handle = &handle;
    run.problemType = c.problemType;
    run.whichCode = c.whichCode;
    run.lower = c.lower;
    run.belowLower = inertiaOf(c.problemType, lambda, c.lower);
    const EigenWindow window = EigenCount_window(&run, c.values);
    auto distance = [&](double v) { return c.whichCode == 1 ? v - c.lower : fabs(v - c.lower); };
    double farthest = 0.0;
    for (double v : c.values) farthest = std::max(farthest, distance(v));
    EXPECT_LE(window.high - c.lower, farthest);
    EXPECT_LE(c.lower - window.low, c.whichCode == 1 ? 0.0 : farthest);
    EXPECT_EQ(window.count, countIn(lambda, window.low, window.high));
    // Inside: the values given that lie nearer than the farthest.
    const int nearer = static_cast<int>(std::count_if(
        c.values.begin(), c.values.end(), [&](double v) { return distance(v) < farthest; }));
    EXPECT_EQ(EigenCount_inside(window, c.values), nearer);
    SolverHandle_free(&handle);
    InpMtx_free(K);
    InpMtx_free(M);
  }
}

}  // namespace
