#include "support/solver_problem.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <complex>
#include <sstream>

namespace {

void putInt(std::string *out, int32_t v) {
  unsigned char b[4];
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
  out->append(reinterpret_cast<char *>(b), 4);
}

void putDouble(std::string *out, double v) {
  uint64_t u;
  memcpy(&u, &v, 8);
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
  out->append(reinterpret_cast<char *>(b), 8);
}

int32_t getInt(const std::string &in, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return static_cast<int32_t>(u);
}

double getDouble(const std::string &in, size_t at) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  double v;
  memcpy(&v, &u, 8);
  return v;
}

std::string exact(double v) {
  char buf[40];
  snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

int valuesPerEntry(int inputMode) { return inputMode == 1 ? 1 : inputMode == 2 ? 2 : 0; }

using Complex = std::complex<double>;

Complex entryOf(const DenseData &d, int i, int j) {
  const size_t k = static_cast<size_t>(i) + static_cast<size_t>(j) * d.nrow;
  return d.type == 2 ? Complex(d.values[2 * k], d.values[2 * k + 1]) : Complex(d.values[k], 0.0);
}

}  // namespace

std::string sparseFileBinary(const SparseProblem &a) {
  std::string out;
  putInt(&out, a.inputMode);
  putInt(&out, static_cast<int32_t>(a.entries.size()));
  const int v = valuesPerEntry(a.inputMode);
  for (const ProblemEntry &e : a.entries) {
    putInt(&out, e.row + 1);
    putInt(&out, e.col + 1);
    if (v >= 1) putDouble(&out, e.re);
    if (v == 2) putDouble(&out, e.im);
  }
  return out;
}

std::string sparseFileText(const SparseProblem &a) {
  std::ostringstream out;
  out << "\n " << a.inputMode << " " << a.entries.size();
  const int v = valuesPerEntry(a.inputMode);
  for (const ProblemEntry &e : a.entries) {
    out << "\n " << e.row + 1 << "\n " << e.col + 1;
    if (v >= 1) out << "\n " << exact(e.re);
    if (v == 2) out << " " << exact(e.im);
  }
  return out.str();
}

std::string denseFileBinary(const DenseData &d) {
  std::string out;
  putInt(&out, d.type);
  putInt(&out, d.nrow);
  putInt(&out, d.ncol);
  for (double v : d.values) putDouble(&out, v);
  return out;
}

std::string denseFileText(const DenseData &d) {
  std::ostringstream out;
  out << d.type << " " << d.nrow << " " << d.ncol << "\n";
  for (double v : d.values) out << exact(v) << "\n";
  return out.str();
}

bool parseDenseBinary(const std::string &bytes, DenseData *d) {
  if (bytes.size() < 12) return false;
  d->type = getInt(bytes, 0);
  d->nrow = getInt(bytes, 4);
  d->ncol = getInt(bytes, 8);
  if ((d->type != 1 && d->type != 2) || d->nrow < 0 || d->ncol < 0) return false;
  const size_t count = static_cast<size_t>(d->nrow) * d->ncol * (d->type == 2 ? 2 : 1);
  if (bytes.size() < 12 + 8 * count) return false;
  d->values.resize(count);
  for (size_t k = 0; k < count; ++k) d->values[k] = getDouble(bytes, 12 + 8 * k);
  return true;
}

bool parseDenseText(const std::string &text, DenseData *d) {
  std::istringstream in(text);
  if (!(in >> d->type >> d->nrow >> d->ncol)) return false;
  if ((d->type != 1 && d->type != 2) || d->nrow < 0 || d->ncol < 0) return false;
  const size_t count = static_cast<size_t>(d->nrow) * d->ncol * (d->type == 2 ? 2 : 1);
  d->values.resize(count);
  for (size_t k = 0; k < count; ++k) {
    std::string word;  // strtod reads the three-digit exponents as well
    if (!(in >> word)) return false;
    d->values[k] = strtod(word.c_str(), nullptr);
  }
  return true;
}

DenseData applyProblem(const SparseProblem &a, const DenseData &x) {
  DenseData y;
  y.type = (x.type == 2 || a.inputMode == 2) ? 2 : 1;
  y.nrow = a.n;
  y.ncol = x.ncol;
  std::vector<Complex> acc(static_cast<size_t>(a.n) * x.ncol);
  for (const ProblemEntry &e : a.entries) {
    const Complex v = a.inputMode == 2 ? Complex(e.re, e.im) : Complex(e.re, 0.0);
    for (int j = 0; j < x.ncol; ++j) {
      acc[e.row + static_cast<size_t>(j) * a.n] += v * entryOf(x, e.col, j);
      if (a.symmetric && e.row != e.col) {
        acc[e.col + static_cast<size_t>(j) * a.n] += v * entryOf(x, e.row, j);
      }
    }
  }
  for (const Complex &c : acc) {
    y.values.push_back(c.real());
    if (y.type == 2) y.values.push_back(c.imag());
  }
  return y;
}

double relativeResidual(const SparseProblem &a, const DenseData &x, const DenseData &b) {
  const DenseData ax = applyProblem(a, x);
  double normA = 0.0;
  std::vector<double> rowSums(a.n, 0.0);
  for (const ProblemEntry &e : a.entries) {
    const double m = std::abs(Complex(e.re, a.inputMode == 2 ? e.im : 0.0));
    rowSums[e.row] += m;
    if (a.symmetric && e.row != e.col) rowSums[e.col] += m;
  }
  for (double s : rowSums) normA = std::max(normA, s);
  double worst = 0.0;
  for (int j = 0; j < b.ncol; ++j) {
    double r = 0.0, nx = 0.0, nb = 0.0;
    for (int i = 0; i < a.n; ++i) {
      r = std::max(r, std::abs(entryOf(ax, i, j) - entryOf(b, i, j)));
      nx = std::max(nx, std::abs(entryOf(x, i, j)));
      nb = std::max(nb, std::abs(entryOf(b, i, j)));
    }
    worst = std::max(worst, r / (normA * nx + nb));
  }
  return worst;
}

SparseProblem gridLaplacian(int nx, int ny) {
  SparseProblem a;
  a.n = nx * ny;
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

SparseProblem nonsymmetricBanded(int n) {
  SparseProblem a;
  a.n = n;
  a.symmetric = false;
  for (int i = 0; i < n; ++i) {
    a.entries.push_back({i, i, 10.0 + i, 0.0});
    if (i + 1 < n) a.entries.push_back({i, i + 1, -2.0 + 0.1 * i, 0.0});
    if (i > 0) a.entries.push_back({i, i - 1, 1.5, 0.0});
    if (i + 5 < n) a.entries.push_back({i + 5, i, 0.75 - 0.05 * i, 0.0});
  }
  return a;
}

SparseProblem complexSymmetric(int n) {
  SparseProblem a;
  a.n = n;
  a.inputMode = 2;
  for (int i = 0; i < n; ++i) {
    a.entries.push_back({i, i, 6.0 + 0.5 * i, 1.0 - 0.1 * i});
    if (i > 0) a.entries.push_back({i, i - 1, -1.0, 0.5});
    if (i > 2) a.entries.push_back({i, i - 3, 0.25, -0.75});
  }
  return a;
}

SparseProblem zeroDiagonalPairs(int pairs) {
  SparseProblem a;
  a.n = 2 * pairs;
  for (int p = 0; p < pairs; ++p) {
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
  for (int j = 0; j < ncol; ++j) {
    for (int i = 0; i < n; ++i) {
      b.values.push_back(1.0 + sin(0.7 * i + 1.3 * j));
      if (type == 2) b.values.push_back(cos(0.3 * i - j));
    }
  }
  return b;
}
