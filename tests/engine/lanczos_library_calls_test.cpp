#include "engine/eigen_library_calls.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "engine/convergence_tally.h"
#include "monitor/monitor_posts.h"

namespace {

TEST(LanczosLibraryCalls, WhichCodesAndWorkLengths) {
  const struct {
    int code;
    const char *which;
  } cases[] = {{1, "LA"}, {2, "SA"}, {3, "LM"}, {4, "SM"}, {5, "BE"}, {0, "LA"}, {6, "LA"},
               {-1, "LA"}};
  for (const auto &c : cases) {
    EXPECT_STREQ(Lanczos_whichText(c.code), c.which) << c.code;
  }
  EXPECT_EQ(Lanczos_worklLength(1), 9);
  EXPECT_EQ(Lanczos_worklLength(9), 153);
}

// The 1-D Laplacian tridiag(-1, 2, -1) of order n with unit mass:
// eigenvalues 2 - 2 cos(k pi / (n + 1)).
double laplacianEigenvalue(int k, int n) { return 2.0 - 2.0 * cos(k * M_PI / (n + 1)); }

// y = (L - sigma I)^-1 x by elimination of the tridiagonal system.
void shiftedLaplacianSolve(int n, double sigma, const double *x, double *y) {
  std::vector<double> c(n), d(n);
  double pivot = 2.0 - sigma;
  c[0] = -1.0 / pivot;
  d[0] = x[0] / pivot;
  for (int i = 1; i < n; ++i) {
    pivot = 2.0 - sigma + c[i - 1];
    c[i] = -1.0 / pivot;
    d[i] = (x[i] + d[i - 1]) / pivot;
  }
  y[n - 1] = d[n - 1];
  for (int i = n - 2; i >= 0; --i) {
    y[i] = d[i] - c[i] * y[i + 1];
  }
}

struct Iteration {
  int info = 0;
  int converged = 0;
  std::vector<double> eigenvalues;
  std::vector<double> vectors;  // n x ncv, column major
};

// Runs the shift-invert iteration for the Laplacian with B = I through the
// two wrappers, answering the requests as the driver does.
Iteration iterateLaplacian(int n, int nev, int ncv, double sigma, int whichCode, double tol) {
  Iteration it;
  std::vector<double> resid(n), workd(3 * n), workl(Lanczos_worklLength(ncv));
  it.vectors.assign(static_cast<size_t>(n) * ncv, 0.0);
  it.eigenvalues.assign(nev, 0.0);
  std::vector<int> select(ncv);
  int iparam[11] = {0};
  int ipntr[11] = {0};
  iparam[0] = 1;
  iparam[2] = 300;
  iparam[3] = 1;
  iparam[6] = 3;
  int ido = 0;
  for (;;) {
    Lanczos_callSaupd(&ido, &n, &nev, &tol, resid.data(), &ncv, it.vectors.data(), iparam,
                      ipntr, workd.data(), workl.data(), &it.info, &whichCode);
    double *y = &workd[ipntr[1] - 1];
    if (ido == -1) {
      shiftedLaplacianSolve(n, sigma, &workd[ipntr[0] - 1], y);
    } else if (ido == 1) {
      shiftedLaplacianSolve(n, sigma, &workd[ipntr[2] - 1], y);
    } else if (ido == 2) {
      std::copy_n(&workd[ipntr[0] - 1], n, y);
    } else {
      break;
    }
  }
  it.converged = iparam[4];
  int info = 0;
  Lanczos_callSeupd(select.data(), it.eigenvalues.data(), it.vectors.data(), &sigma, &n, &nev,
                    &tol, resid.data(), &ncv, it.vectors.data(), iparam, ipntr, workd.data(),
                    workl.data(), &info, &whichCode);
  return it;
}

TEST(LanczosLibraryCalls, ShiftInvertGivesTheEigenpairsAboveAndAroundTheShift) {
  const int n = 60;
  // LA above a positive shift: the four eigenvalues just above it, ascending.
  const double sigma = 0.5 * (laplacianEigenvalue(10, n) + laplacianEigenvalue(11, n));
  Iteration above = iterateLaplacian(n, 4, 9, sigma, 1, 1e-10);
  ASSERT_EQ(above.info, 0);
  ASSERT_EQ(above.converged, 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(above.eigenvalues[k], laplacianEigenvalue(11 + k, n), 1e-10) << k;
  }
  // LM at 0: the four lowest; each vector of unit length and an eigenvector.
  Iteration lowest = iterateLaplacian(n, 4, 9, 0.0, 3, 1e-10);
  ASSERT_EQ(lowest.converged, 4);
  for (int k = 0; k < 4; ++k) {
    const double lambda = laplacianEigenvalue(k + 1, n);
    EXPECT_NEAR(lowest.eigenvalues[k], lambda, 1e-10) << k;
    const double *x = &lowest.vectors[static_cast<size_t>(k) * n];
    double norm = 0.0, residual = 0.0;
    for (int i = 0; i < n; ++i) {
      const double lx = 2.0 * x[i] - (i > 0 ? x[i - 1] : 0.0) - (i + 1 < n ? x[i + 1] : 0.0);
      residual += (lx - lambda * x[i]) * (lx - lambda * x[i]);
      norm += x[i] * x[i];
    }
    EXPECT_NEAR(norm, 1.0, 1e-10) << k;
    EXPECT_LT(sqrt(residual), 1e-8) << k;
  }
}

// The library draws its start vector from a seed that lives as long as the
// process, so the count of restarts is reproducible only in a fresh one:
// the threadsafe style runs the statement in a newly started test program.
TEST(LanczosLibraryCallsDeathTest, HookSeesEveryRestartAndItsConvergedCount) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int testsBefore = Lanczos_convergenceTests;
        Iteration it = iterateLaplacian(1000, 4, 9, 0.0, 3, 1e-7);
        fprintf(stderr, "info %d converged %d tests %d last %d max %d\n", it.info,
                it.converged, Lanczos_convergenceTests - testsBefore, Lanczos_lastConverged,
                Monitor_convergedMax);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "info 0 converged 4 tests 3 last 4 max 4\n");
}

}  // namespace
