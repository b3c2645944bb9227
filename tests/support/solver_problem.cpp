/*
 * Writes sparse and dense matrices in the solver's binary and text file layouts, parses dense
 * solution files back, and builds the test matrices and right-hand sides. Types are 1 for real and
 * 2 for complex. Matrices hold 0-based triplets and are written 1-based. Complex values are stored
 * as re, im pairs.
 */
#include "support/solver_problem.h"

#include <stdio.h>
#include <stdlib.h>

#include <sstream>

#include "support/le_bytes.h"

namespace {

std::string exact(double v) {
  char buf[40];
  // "%.17g" prints enough digits for any double to read back exactly.
  snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Type 1 stores one value per entry and type 2 stores two. Any other type writes only the row and
// column.
int valuesPerEntry(int inputMode) { return inputMode == 1 ? 1 : inputMode == 2 ? 2 : 0; }

}  // namespace

std::string sparseFileBinary(const TripletMatrix &a) {
  LeBytes out;
  out.i32(a.type).i32(static_cast<int32_t>(a.entries.size()));
  const int v = valuesPerEntry(a.type);
  for (const Triplet &e : a.entries) {
    // Indices go into the file 1-based. For example, entry (0, 2) is written as 1, 3.
    out.i32(e.row + 1).i32(e.col + 1);
    if (v >= 1) out.f64(e.re);
    if (v == 2) out.f64(e.im);
  }
  return out.str();
}

std::string sparseFileText(const TripletMatrix &a) {
  std::ostringstream out;
  // The text form starts with a newline and puts every number after "\n ". The only exception is
  // the imaginary part, which shares a line with its real part.
  out << "\n " << a.type << " " << a.entries.size();
  const int v = valuesPerEntry(a.type);
  for (const Triplet &e : a.entries) {
    out << "\n " << e.row + 1 << "\n " << e.col + 1;
    if (v >= 1) out << "\n " << exact(e.re);
    if (v == 2) out << " " << exact(e.im);
  }
  return out.str();
}

std::string denseFileBinary(const DenseData &d) {
  LeBytes out;
  out.i32(d.type).i32(d.nrow).i32(d.ncol);
  for (double v : d.values) out.f64(v);
  return out.str();
}

std::string denseFileText(const DenseData &d) {
  std::ostringstream out;
  out << d.type << " " << d.nrow << " " << d.ncol << "\n";
  for (double v : d.values) out << exact(v) << "\n";
  return out.str();
}

bool parseDenseBinary(const std::string &bytes, DenseData *d) {
  if (bytes.size() < 12) return false;
  d->type = leInt32At(bytes, 0);
  d->nrow = leInt32At(bytes, 4);
  d->ncol = leInt32At(bytes, 8);
  if ((d->type != 1 && d->type != 2) || d->nrow < 0 || d->ncol < 0) return false;
  // For example, type 2 with 3 rows and 2 columns gives 12 doubles, so at least 12 + 96 = 108
  // bytes are needed. Bytes beyond that are ignored.
  const size_t count = static_cast<size_t>(d->nrow) * d->ncol * (d->type == 2 ? 2 : 1);
  if (bytes.size() < 12 + 8 * count) return false;
  d->values.resize(count);
  for (size_t k = 0; k < count; ++k) d->values[k] = leDoubleAt(bytes, 12 + 8 * k);
  return true;
}

bool parseDenseText(const std::string &text, DenseData *d) {
  std::istringstream in(text);
  if (!(in >> d->type >> d->nrow >> d->ncol)) return false;
  if ((d->type != 1 && d->type != 2) || d->nrow < 0 || d->ncol < 0) return false;
  const size_t count = static_cast<size_t>(d->nrow) * d->ncol * (d->type == 2 ? 2 : 1);
  d->values.resize(count);
  for (size_t k = 0; k < count; ++k) {
    // Each number is read as a word; a word strtod cannot parse becomes 0 instead of causing a
    // failure.
    std::string word;  // strtod reads the three-digit exponents as well
    if (!(in >> word)) return false;
    d->values[k] = strtod(word.c_str(), nullptr);
  }
  return true;
}

double solutionResidual(const TripletMatrix &a, const DenseData &x, const DenseData &b) {
  return relativeResidual(a, x.values, b.values, b.ncol);
}

TripletMatrix gridLaplacian(int nx, int ny) {
  // Only the diagonal and the entries below it are stored, at k-1 and k-nx. For example, with nx =
  // 3, row 4 holds (4,4) = 4.54, (4,3) = -1 and (4,1) = -1.004.
  TripletMatrix a(nx * ny, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const int k = i + j * nx;
      a.entries.push_back({k, k, 4.5 + 0.01 * k, 0.0});
      if (i > 0) a.entries.push_back({k, k - 1, -1.0, 0.0});
      if (j > 0) a.entries.push_back({k, k - nx, -1.0 - 0.001 * k, 0.0});
    }
  }
  return a;
}

TripletMatrix nonsymmetricBanded(int n) {
  TripletMatrix a(n, SPOOLES_REAL, SPOOLES_NONSYMMETRIC);
  for (int i = 0; i < n; ++i) {
    // Each row holds its diagonal and its two neighbours, plus an entry five rows below the
    // diagonal in column i.
    a.entries.push_back({i, i, 10.0 + i, 0.0});
    if (i + 1 < n) a.entries.push_back({i, i + 1, -2.0 + 0.1 * i, 0.0});
    if (i > 0) a.entries.push_back({i, i - 1, 1.5, 0.0});
    if (i + 5 < n) a.entries.push_back({i + 5, i, 0.75 - 0.05 * i, 0.0});
  }
  return a;
}

TripletMatrix complexSymmetric(int n) {
  TripletMatrix a(n, SPOOLES_COMPLEX, SPOOLES_SYMMETRIC);
  for (int i = 0; i < n; ++i) {
    a.entries.push_back({i, i, 6.0 + 0.5 * i, 1.0 - 0.1 * i});
    if (i > 0) a.entries.push_back({i, i - 1, -1.0, 0.5});
    if (i > 2) a.entries.push_back({i, i - 3, 0.25, -0.75});
  }
  return a;
}

TripletMatrix complexHermitian(int n) {
  TripletMatrix a(n, SPOOLES_COMPLEX, SPOOLES_HERMITIAN);
  for (int i = 0; i < n; ++i) {
    a.entries.push_back({i, i, 5.0 + 0.25 * i, 0.0});
    if (i > 0) a.entries.push_back({i, i - 1, -1.0, 0.75});
    if (i > 3) a.entries.push_back({i, i - 4, 0.5, -0.25});
  }
  return a;
}

TripletMatrix zeroDiagonalPairs(int pairs) {
  TripletMatrix a(2 * pairs, SPOOLES_REAL, SPOOLES_SYMMETRIC);
  for (int p = 0; p < pairs; ++p) {
    // No diagonal entry is stored. For pairs = 2, the 4 x 4 lower triangle holds (1,0) = 1, (2,1)
    // = 0.1 and (3,2) = 2.
    a.entries.push_back({2 * p + 1, 2 * p, 1.0 + p, 0.0});
    if (p > 0) a.entries.push_back({2 * p, 2 * p - 1, 0.1, 0.0});
  }
  return a;
}

DenseData rightHandSides(int n, int ncol, int type) {
  DenseData b;
  b.type = type;
  b.nrow = n;
  b.ncol = ncol;
  // The count doubles for complex data. The seed depends on the shape: for n = 10 and ncol = 2 it
  // is 72, and a real right-hand side gets 20 values.
  b.values = sampleValues(n * ncol * (type == 2 ? 2 : 1), static_cast<unsigned>(n + 31 * ncol));
  return b;
}
