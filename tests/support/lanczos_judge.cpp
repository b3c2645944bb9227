/*
 * Judges a whole run of the lanczos program against eigenvalues computed in the test. A pencil's
 * finite eigenvalues are computed once when it is built. LanczosSettings_of reads the run's
 * options, and Lanczos_sought picks from those eigenvalues the ones the run must list.
 * Lanczos_runAndJudge writes the matrices to a workspace, runs the program and compares its
 * status, count line, table, e.dmb and x.dmb with that list. Each vector is checked for its
 * residual, its normalisation and its independence from other copies of a repeated value, and the
 * report is printed when a check failed.
 */
#include "support/lanczos_judge.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <iostream>

#include "support/eigen_reference.h"
#include "support/lanczos_report.h"
#include "support/workspace.h"

namespace {

// The matrix the vectors are normalised in: M, K for buckling, the identity.
const TripletMatrix *normOf(const EigenPencil &p) {
  // Type 1 normalises in B, type 2 in K, and any other type in the identity (nullptr).
  return p.type == 1 ? &p.B : p.type == 2 ? &p.K : nullptr;
}

std::string listOf(const std::vector<double> &values) {
  std::string text;
  char number[32];
  for (double v : values) {
    // Each value gets a leading blank and seven significant digits: {1, 2.5} gives " 1 2.5".
    snprintf(number, sizeof number, " %.7g", v);
    text += number;
  }
  return text;
}

// Prints a run's report after the checks when one of them failed.
struct ReportOnFailure {
  // A reference, so the string must outlive this object; in Lanczos_runAndJudge it is r.out,
  // declared before it and so destroyed after it.
  const std::string &report;
  ~ReportOnFailure() {
    // HasFailure covers every failure so far in the current test, not only those of this run.
    if (testing::Test::HasFailure()) {
      std::cout << "The run's report:\n" << report;
    }
  }
};

}  // namespace

EigenPencil EigenPencil_fromDenseSolve(int type, TripletMatrix K, TripletMatrix B) {
  EigenPencil p;
  p.type = type;
  // The eigenvalues are computed before K and B are moved into the pencil.
  p.finite = Eigen_finiteEigenvalues(K, B);
  p.K = std::move(K);
  p.B = std::move(B);
  return p;
}

LanczosSettings LanczosSettings_of(const std::vector<std::string> &options) {
  LanczosSettings s;
  for (const std::string &option : options) {
    // Each option is read as "-X=value": the letter at index 1 picks the setting, and the value
    // starts at index 3. Unknown letters are ignored, and atof or atoi give 0 for text that is not
    // a number.
    const char *value = option.c_str() + 3;
    switch (option[1]) {
      case 'l':
        s.lower = atof(value);
        break;
      case 'u':
        s.upper = atof(value);
        break;
      case 'q':
        s.wanted = atoi(value);
        break;
      case 'w':
        s.accuracy = atof(value);
        break;
      case 'o':
        s.normalisation = atoi(value);
        break;
      default:
        break;
    }
  }
  return s;
}

bool LanczosSettings_rangeInForce(const LanczosSettings &s) {
  // A range counts only when an upper bound below 1e29 was given (the default is 1e30) and it lies
  // above lower.
  return s.upper < 1e29 && s.lower < s.upper;
}

int Lanczos_countInRange(const std::vector<double> &finite, const LanczosSettings &s) {
  return static_cast<int>(std::count_if(finite.begin(), finite.end(), [&](double v) {
    return v >= s.lower && v <= s.upper;
  }));
}

std::vector<double> Lanczos_sought(const std::vector<double> &finite, const LanczosSettings &s) {
  std::vector<double> listed;
  const bool range = LanczosSettings_rangeInForce(s);
  // For example, with finite {1, 3, 5, 9}, -l=2 and wanted 2, this keeps {3, 5, 9} and the trim
  // below leaves {3, 5}.
  if (range || s.lower > 0.0) {
    for (double v : finite) {
      if (v >= s.lower && (!range || v <= s.upper)) {
        listed.push_back(v);
      }
    }
  } else {
    // Ordered by distance from lower, ties keeping ascending order: lower -4 and {-5, 1, 3} give
    // distances 1, 5, 7, so wanted 2 keeps {-5, 1}.
    listed = finite;
    std::stable_sort(listed.begin(), listed.end(), [&](double a, double b) {
      return fabs(a - s.lower) < fabs(b - s.lower);
    });
  }
  if (static_cast<int>(listed.size()) > s.wanted) {
    // A negative wanted leaves the list empty.
    listed.resize(std::max(0, s.wanted));
  }
  std::sort(listed.begin(), listed.end());
  return listed;
}

std::string Lanczos_runAndJudge(const EigenPencil &p, const std::vector<std::string> &options) {
  const int n = p.K.n;
  const LanczosSettings s = LanczosSettings_of(options);
  const std::vector<double> want = Lanczos_sought(p.finite, s);
  const int count = static_cast<int>(want.size());

  Workspace ws;
  ws.put("k.smb", p.K);
  // Type 3 writes only k.smb.
  if (p.type != 3) {
    ws.put("m.smb", p.B);
  }
  std::vector<std::string> args = {"lanczos", "-n=" + std::to_string(n),
                                   "-t=" + std::to_string(p.type)};
  args.insert(args.end(), options.begin(), options.end());
  const ProgramResult r = ws.run(args);
  const ReportOnFailure showReport{r.out};
  EXPECT_EQ(r.status, 0) << r.err;
  // After a failed run nothing else is examined.
  if (r.status != 0) {
    return r.out;
  }
  EXPECT_EQ(r.err, "");

  const std::string line = "Number of eigenvalues found in specified range = ";
  // The count line must appear, with the exact count, only when a range is in force and holds at
  // least one eigenvalue; otherwise it must be absent.
  const int inRange = LanczosSettings_rangeInForce(s) ? Lanczos_countInRange(p.finite, s) : 0;
  if (inRange > 0) {
    EXPECT_NE(r.out.find(line + std::to_string(inRange) + "\n"), std::string::npos);
  } else {
    EXPECT_EQ(r.out.find(line), std::string::npos);
  }

  const std::vector<TableRow> rows = Report_tableRows(r.out);
  EXPECT_EQ(rows.size(), want.size()) << "sought:" << listOf(want);
  if (rows.size() != want.size()) {
    return r.out;
  }
  // Nothing sought: the table is already known to be empty, and the run must warn and write
  // neither file.
  if (count == 0) {
    EXPECT_NE(r.out.find("WARNING : No eigenvalues found in specified range!\n"),
              std::string::npos);
    EXPECT_FALSE(fileExists(ws.dir.file("e.dmb")));
    EXPECT_FALSE(fileExists(ws.dir.file("x.dmb")));
    return r.out;
  }
  const DenseData e = ws.dense("e.dmb");
  const DenseData x = ws.dense("x.dmb");
  EXPECT_EQ(e.nrow, count);
  EXPECT_EQ(e.ncol, 1);
  EXPECT_EQ(x.nrow, n);
  EXPECT_EQ(x.ncol, count);
  if (e.nrow != count || x.nrow != n || x.ncol != count) {
    return r.out;
  }

  const TripletMatrix *B = p.type == 3 ? nullptr : &p.B;
  const TripletMatrix *norm = normOf(p);
  // The tolerance is never tighter than 1e-6, even when -w asks for less.
  const double accuracy = std::max(s.accuracy, 1e-6);
  for (int k = 0; k < count; ++k) {
    SCOPED_TRACE("row " + std::to_string(k + 1) + ", want " + std::to_string(want[k]));
    const double lambda = e.values[k];
    EXPECT_EQ(rows[k].mode, k + 1);
    EXPECT_NEAR(rows[k].eigenvalue, lambda, 6e-7 * fabs(lambda));  // the table's 7 digits
    // A loose -w holds the value only to about -w.
    EXPECT_NEAR(lambda, want[k], accuracy * fabs(want[k]));
    // The listed RESIDUE bounds the error: the distance to the reference is at most residue times
    // lambda, plus 1e-9 relative for rounding.
    EXPECT_LE(fabs(lambda - want[k]), fabs(rows[k].residue * lambda) + 1e-9 * fabs(want[k]))
        << "RESIDUE " << rows[k].residue;
    if (k > 0) {
      EXPECT_LE(e.values[k - 1], lambda);
    }
    // x.dmb is column major, n by count, so vector k starts at offset k * n.
    const double *column = &x.values[static_cast<size_t>(k) * n];
    EXPECT_LE(Eigen_pencilResidual(p.K, B, lambda, column), 2.0 * accuracy);
    const double squared = Eigen_innerProduct(norm, n, column, column);
    // -o=2 needs the entry of largest magnitude to equal exactly +1.0; -o=1 with a positive lambda
    // needs x^T N x = 1 / lambda, and every other case x^T N x = 1, N being normOf's matrix.
    if (s.normalisation == 2) {
      EXPECT_DOUBLE_EQ(*std::max_element(column, column + n,
                                         [](double a, double b) { return fabs(a) < fabs(b); }),
                       1.0);
    } else if (s.normalisation == 1 && lambda > 0.0) {
      EXPECT_NEAR(squared, 1.0 / lambda, 1e-6 / lambda);
    } else {
      EXPECT_NEAR(squared, 1.0, 1e-6);
    }
    // A repeated value: each copy has a vector of its own.
    for (int j = 0; j < k; ++j) {
      // Values within 1e-6 relative count as copies of one eigenvalue; their vectors must be
      // nearly orthogonal in N, with |cosine| below 1e-3.
      if (fabs(e.values[j] - lambda) <= 1e-6 * fabs(lambda)) {
        const double *other = &x.values[static_cast<size_t>(j) * n];
        const double cosine = Eigen_innerProduct(norm, n, other, column) /
                              sqrt(squared * Eigen_innerProduct(norm, n, other, other));
        EXPECT_LT(fabs(cosine), 1e-3) << "copy of row " << j + 1;
      }
    }
  }
  return r.out;
}
