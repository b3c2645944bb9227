// Whole "lanczos" runs at shifts and bounds where the factorization without
// pivoting meets an exact zero pivot although K - s M is regular: the chain
// tridiag(-1, 3, -1) of 60 in its natural order, M = I (or the simple
// problem), at s = 2, where K - 2 M = tridiag(-1, 1, -1) begins with the
// singular block [[1, -1], [-1, 1]]. Each run is judged against the
// analytic eigenvalues 3 - 2 cos(k pi / 61) and counts made from them, each
// written vector by its residual computed here from x.dmb.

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

const int n = 60;

TripletMatrix chain() {
  TripletMatrix a(n, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int i = 0; i < n; ++i) {
    a.add(i, i, 3.0);
    if (i + 1 < n) a.add(i, i + 1, -1.0);
  }
  return a;
}

double eigenvalue(int k) { return 3.0 - 2.0 * cos(k * M_PI / (n + 1)); }

int countBelow(double s) {
  int count = 0;
  for (int k = 1; k <= n; ++k) count += eigenvalue(k) < s ? 1 : 0;
  return count;
}

struct ZeroPivotRun {
  const char *name;
  int type;  // 1 vibration, 3 simple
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
      {"vibration, lower bound", 1, 2.0, 0.0, 4},
      {"simple, lower bound", 3, 2.0, 0.0, 4},
      {"vibration, upper bound", 1, 1.0, 2.0, 30},
      {"simple, upper bound", 3, 1.5, 2.0, 30},
      {"vibration, both", 1, 2.0, 2.5, 30},
  };
  const TripletMatrix K = chain();
  const TripletMatrix M = identity(n);
  for (const ZeroPivotRun &c : runs) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.put("k.smb", K);
    std::vector<std::string> args = {"lanczos", "-n=60", "-w=1e-10",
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
    const int inRange = c.upper > 0.0 ? countBelow(c.upper) - countBelow(c.lower) : 0;
    const int count = inRange > 0 ? std::min(inRange, c.wanted) : c.wanted;
    const int first = countBelow(c.lower) + 1;
    std::vector<double> want;
    for (int k = first; k < first + count; ++k) want.push_back(eigenvalue(k));

    const std::vector<TableRow> rows = Report_tableRows(r.out);
    ASSERT_EQ(rows.size(), want.size()) << r.out;
    std::string table;
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_NEAR(rows[k].eigenvalue, want[k], 1e-6 * want[k]) << k;
      table += rows[k].text + "\n";
    }
    // The report of any run that factors without failing: one time line
    // per factorization, no other line. (K's 119 entries take 1 K, M's 60
    // take 0 K.)
    std::string report =
        "IMPLICITELY RESTARTED LANCZOS SOLVER\n"
        "Version 1.06\n"
        "CPU T : Sparse Matrix A : 'k.smb' read. (Type=REAL, Size=1 K)\n";
    if (c.type == 1) report += "CPU T : Sparse Matrix B : 'm.smb' read. (Type=REAL, Size=0 K)\n";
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
