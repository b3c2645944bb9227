#ifndef ZENDROVA_TESTS_SUPPORT_SOLVER_PROBLEM_H
#define ZENDROVA_TESTS_SUPPORT_SOLVER_PROBLEM_H

#include <string>
#include <vector>

// Linear systems for tests that run the solver as a whole: the files of a
// problem written out byte by byte as the file formats lay them down, the
// solution files parsed back the same way, and residuals computed here.

// One stored entry, indices from 0; im is used only for complex matrices.
struct ProblemEntry {
  int row;
  int col;
  double re;
  double im;
};

struct SparseProblem {
  int n = 0;
  int inputMode = 1;  // 1 real, 2 complex
  // true: entries hold one triangle and each off-diagonal entry stands for
  // itself and its mirror, as the solver reads a symmetric matrix
  bool symmetric = true;
  std::vector<ProblemEntry> entries;
};

// A dense matrix column by column; complex entries as (re, im) pairs.
struct DenseData {
  int type = 1;
  int nrow = 0;
  int ncol = 0;
  std::vector<double> values;
};

std::string sparseFileBinary(const SparseProblem &a);  // ".smb"
std::string sparseFileText(const SparseProblem &a);    // ".sma", full precision
std::string denseFileBinary(const DenseData &d);       // ".dmb"
std::string denseFileText(const DenseData &d);         // ".dma", full precision

// Parses a ".dmb" or ".dma" file's content; false when it is malformed.
bool parseDenseBinary(const std::string &bytes, DenseData *d);
bool parseDenseText(const std::string &text, DenseData *d);

// A x for every column of x (x's type decides real or complex arithmetic).
DenseData applyProblem(const SparseProblem &a, const DenseData &x);

// max over columns of |A x - b| / (|A| |x| + |b|), in the max norm.
double relativeResidual(const SparseProblem &a, const DenseData &x, const DenseData &b);

// Test matrices. All are well conditioned unless said otherwise.
SparseProblem gridLaplacian(int nx, int ny);             // SPD, lower triangle
SparseProblem nonsymmetricBanded(int n);                 // full pattern, diagonally dominant
SparseProblem complexSymmetric(int n);                   // lower triangle, complex
SparseProblem zeroDiagonalPairs(int pairs);              // symmetric indefinite, zero diagonal

// A right-hand side of n rows and ncol columns with varied entries.
DenseData rightHandSides(int n, int ncol, int type);

#endif
