#ifndef ZENDROVA_TESTS_SUPPORT_SOLVER_PROBLEM_H
#define ZENDROVA_TESTS_SUPPORT_SOLVER_PROBLEM_H

#include <string>
#include <vector>

#include "support/sparse_reference.h"

// Linear systems for tests that run the solver as a whole: the files of a
// problem written out byte by byte as the file formats lay them down, and
// the solution files parsed back the same way.

// A dense matrix column by column; complex entries as (re, im) pairs.
struct DenseData {
  int type = 1;
  int nrow = 0;
  int ncol = 0;
  std::vector<double> values;
};

std::string sparseFileBinary(const TripletMatrix &a);  // ".smb"
std::string sparseFileText(const TripletMatrix &a);    // ".sma", full precision
std::string denseFileBinary(const DenseData &d);       // ".dmb"
std::string denseFileText(const DenseData &d);         // ".dma", full precision

// Parses a ".dmb" or ".dma" file's content; false when it is malformed.
bool parseDenseBinary(const std::string &bytes, DenseData *d);
bool parseDenseText(const std::string &text, DenseData *d);

// max over the columns of ||A x - b|| / ||b||.
double solutionResidual(const TripletMatrix &a, const DenseData &x, const DenseData &b);

// Test matrices. All are well conditioned unless said otherwise.
TripletMatrix gridLaplacian(int nx, int ny);   // SPD, lower triangle
TripletMatrix nonsymmetricBanded(int n);       // every entry stored, diagonally dominant
TripletMatrix complexSymmetric(int n);         // lower triangle, complex
TripletMatrix complexHermitian(int n);         // lower triangle, real diagonal
TripletMatrix zeroDiagonalPairs(int pairs);    // symmetric indefinite, zero diagonal

// A right-hand side of n rows and ncol columns with varied entries.
DenseData rightHandSides(int n, int ncol, int type);

#endif
