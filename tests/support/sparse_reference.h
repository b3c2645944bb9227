#ifndef ZENDROVA_TESTS_SUPPORT_SPARSE_REFERENCE_H
#define ZENDROVA_TESTS_SUPPORT_SPARSE_REFERENCE_H

#include <vector>

#include "platform/numeric_libraries.h"

// A small sparse matrix held by the tests themselves, with its own product,
// so that solutions can be checked against residuals that do not go through
// the library under test.
struct Triplet {
  int row;
  int col;
  double re;
  double im;
};

struct TripletMatrix {
  int n = 0;
  int type = SPOOLES_REAL;               // 1 real, 2 complex (0: indices only, for
                                         // makeInpMtx alone)
  int symmetry = SPOOLES_NONSYMMETRIC;   // 0 symmetric, 1 Hermitian: one triangle stored,
                                         // an entry (i,j) off the diagonal also stands for
                                         // (j,i) (conjugated for 1); 2: every entry stored
  std::vector<Triplet> entries;

  TripletMatrix() = default;
  TripletMatrix(int order, int entryType, int symmetryFlag)
      : n(order), type(entryType), symmetry(symmetryFlag) {}
  void add(int row, int col, double re, double im = 0.0) { entries.push_back({row, col, re, im}); }
};

// The entries as an InpMtx by rows (input mode = type), as the files would give
// it; free it with InpMtx_free.
InpMtx *makeInpMtx(const TripletMatrix &a);

// y = A x for ncol columns held column by column (n values per column, or 2n
// doubles for complex, real part first).
std::vector<double> multiply(const TripletMatrix &a, const std::vector<double> &x, int ncol);

// max over the columns of ||A x - b|| / ||b|| (2-norms).
double relativeResidual(const TripletMatrix &a, const std::vector<double> &x,
                        const std::vector<double> &b, int ncol);

// Column-major DenseMtx (row increment 1, column increment nrow) holding the
// given entries; free it with DenseMtx_free.
DenseMtx *makeDenseMtx(int type, int nrow, int ncol, const std::vector<double> &columns);
// Copy of the entries of a DenseMtx made by makeDenseMtx (or of that layout).
std::vector<double> denseEntries(DenseMtx *mtx);

// Deterministic values in [-1, 1) for right-hand sides.
std::vector<double> sampleValues(int count, unsigned seed);

// The 1-D Laplacian tridiag(-1, 2, -1) of order n, upper triangle, symmetric;
// eigenvalues 2 - 2 cos(k pi / (n + 1)), k = 1..n.
TripletMatrix laplacian1D(int n);
// The same chain over the n equations but `free`, which no entry touches
// (a node that no element reaches): its neighbours are coupled to each other.
TripletMatrix laplacian1DAround(int n, int free);

// The n x n identity and real diagonal matrices (symmetric storage).
TripletMatrix identity(int n);
TripletMatrix diagonal(const std::vector<double> &d);

#endif
