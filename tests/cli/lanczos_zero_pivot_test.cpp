// Whole "lanczos" runs at shifts and bounds where the factorization without
// pivoting meets a zero pivot although K - s M is regular: the chain
// tridiag(-1, 3, -1) of 60 in its natural order at s = 2, where
// K - 2 M = tridiag(-1, 1, -1) begins with the singular block
// [[1, -1], [-1, 1]] and the factorization stops, and the 8 x 9 grid
// Laplacian at s = 6, where it goes through the zero left as a rounding
// error. M = I, or the simple problem. Each run is judged against the
// analytic eigenvalues and counts made from them, each written vector by
// its residual computed here from x.dmb.

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/eigen_reference.h"
#include "support/lanczos_report.h"
#include "support/run_program.h"
#include "support/solver_problem.h"
#include "support/workspace.h"

namespace {

// K = d I minus the couplings of an nx x ny grid (ny = 1: a chain), in
// the natural order, with its eigenvalues
// d - 2 cos(i pi / (nx + 1)) - 2 cos(j pi / (ny + 1)), ascending.
struct GridModel {
  TripletMatrix K;
  std::vector<double> eigenvalues;
};

GridModel gridModel(int nx, int ny, double d) {
  GridModel g{TripletMatrix(nx * ny, SPOOLES_REAL, SPOOLES_SYMMETRIC), {}};
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      const int i = y * nx + x;
      g.K.add(i, i, d);
      if (x + 1 < nx) g.K.add(i, i + 1, -1.0);
      if (y + 1 < ny) g.K.add(i, i + nx, -1.0);
      g.eigenvalues.push_back(d - 2.0 * cos((x + 1) * M_PI / (nx + 1)) -
                              (ny > 1 ? 2.0 * cos((y + 1) * M_PI / (ny + 1)) : 0.0));
    }
  }
  std::sort(g.eigenvalues.begin(), g.eigenvalues.end());
  return g;
}

int countBelow(const std::vector<double> &eigenvalues, double s) {
  return static_cast<int>(std::count_if(eigenvalues.begin(), eigenvalues.end(),
                                        [s](double e) { return e < s; }));
}

// The read line's size of a real matrix file: 16 bytes an entry, in K.
std::string sizeK(const TripletMatrix &a) {
  return std::to_string(16 * a.entries.size() / 1024) + " K";
}

struct ZeroPivotRun {
  const char *name;
  bool grid;  // the grid at 6, else the chain at 2
  int type;   // 1 vibration, 3 simple
  double lower;
  double upper;  // 0: no upper bound
  int wanted;
};

std::string figure(double v) {
  char text[32];
  snprintf(text, sizeof text, "%.17g", v);
  return text;
}

TEST(LanczosZeroPivot, ShiftsAndBoundsAtAZeroPivotListTheEigenvaluesAbove) {
  const ZeroPivotRun runs[] = {
      {"chain, vibration, lower bound", false, 1, 2.0, 0.0, 4},
      {"chain, simple, lower bound", false, 3, 2.0, 0.0, 4},
      {"chain, vibration, upper bound", false, 1, 1.0, 2.0, 30},
      {"chain, simple, upper bound", false, 3, 1.5, 2.0, 30},
      {"chain, vibration, both", false, 1, 2.0, 2.5, 30},
      {"grid, vibration, lower bound", true, 1, 6.0, 7.0, 10},
      {"grid, simple, lower bound", true, 3, 6.0, 0.0, 4},
      {"grid, vibration, upper bound", true, 1, 5.5, 6.0, 10},
  };
  const GridModel chain = gridModel(60, 1, 3.0);
  const GridModel grid = gridModel(8, 9, 4.0);
  for (const ZeroPivotRun &c : runs) {
    SCOPED_TRACE(c.name);
    const GridModel &model = c.grid ? grid : chain;
    const TripletMatrix &K = model.K;
    const int n = K.n;
    const TripletMatrix M = identity(n);
    Workspace ws;
    ws.put("k.smb", K);
    std::vector<std::string> args = {"lanczos", "-n=" + std::to_string(n), "-w=1e-10",
                                     "-q=" + std::to_string(c.wanted), "-l=" + figure(c.lower)};
    if (c.type == 1) {
      ws.put("m.smb", M);
    } else {
      args.push_back("-t=3");
    }
    if (c.upper > 0.0) args.push_back("-u=" + figure(c.upper));
    // An error file of an earlier run: removed, and no new one follows.
    ws.put("factor.err", "3\n");
    const ProgramResult r = ws.run(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fileExists(ws.dir.file("factor.err")));

    // Every eigenvalue lies above the lower bound, which is positive: the
    // run lists the ones just above it, as many as wanted and in range.
    const std::vector<double> &all = model.eigenvalues;
    const int first = countBelow(all, c.lower);
    const int inRange = c.upper > 0.0 ? countBelow(all, c.upper) - first : 0;
    const int count = inRange > 0 ? std::min(inRange, c.wanted) : c.wanted;
    const std::vector<double> want(all.begin() + first, all.begin() + first + count);

    const std::vector<TableRow> rows = Report_tableRows(r.out);
    ASSERT_EQ(rows.size(), want.size()) << r.out;
    std::string table;
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_NEAR(rows[k].eigenvalue, want[k], 1e-6 * want[k]) << k;
      table += rows[k].text + "\n";
    }
    // The report of any run that factors without failing: one time line
    // per factorization, no other line.
    std::string report =
        "IMPLICITELY RESTARTED LANCZOS SOLVER\n"
        "Version 1.06\n"
        "CPU T : Sparse Matrix A : 'k.smb' read. (Type=REAL, Size=" +
        sizeK(K) + ")\n";
    if (c.type == 1) {
      report += "CPU T : Sparse Matrix B : 'm.smb' read. (Type=REAL, Size=" + sizeK(M) + ")\n";
    }
    if (c.upper > 0.0) report += "CPU T : Factorisation\n";
    report += "CPU T : Factorisation\n"
              " Mem Peak  = M K (VM Peak = M K)\n";
    if (inRange > 0) {
      report += "Number of eigenvalues found in specified range = " + std::to_string(inRange) +
                "\n";
    }
    report += Report_maskedListingTail(count, table);
    EXPECT_EQ(Report_maskFigures(r.out), report);

    const DenseData e = ws.dense("e.dmb");
    const DenseData x = ws.dense("x.dmb");
    ASSERT_EQ(e.nrow, count);
    ASSERT_EQ(x.nrow, n);
    ASSERT_EQ(x.ncol, count);
    for (int k = 0; k < count; ++k) {
      EXPECT_NEAR(e.values[k], want[k], 1e-9 * want[k]) << k;
      EXPECT_LT(Eigen_relativeResidual(K, &M, e.values[k], &x.values[k * n]), 1e-8) << k;
    }
    EXPECT_LT(Eigen_orthonormalityError(&M, n, count, x.values), 1e-9);
  }
}

}  // namespace
