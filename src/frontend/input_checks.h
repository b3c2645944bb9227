#ifndef ZENDROVA_FRONTEND_INPUT_CHECKS_H
#define ZENDROVA_FRONTEND_INPUT_CHECKS_H

#include "numeric/numeric_libraries.h"

// Checks both modes make before they hand input to the sparse library.

// The largest number of equations either mode accepts.
constexpr int Mode_equationLimit = 15000;

// 1 when neqns is within the limit; otherwise prints
// "ERROR : Number of DOF is currently limited to 15000." on standard error
// and returns 0.
int Mode_checkEquationLimit(int neqns);

// 1 when every stored row and column index of A (0-based in memory) lies in
// 0..neqns-1; otherwise prints one "ERROR : ..." line naming the label on
// standard output and returns 0. A is read as the file readers leave it:
// one entry per record, in record order, so the line gives the first bad
// record's number and its row and column as the file holds them (from 1).
int Mode_checkSparseIndices(InpMtx *A, int neqns, const char *label);

// 1 when the dense matrix has neqns rows; otherwise prints one "ERROR : ..."
// line naming the label on standard output and returns 0.
int Mode_checkDenseRows(DenseMtx *mtx, int neqns, const char *label);

// 1 when the dense matrix's entry type is the factorization's (1 real,
// 2 complex); otherwise prints one "ERROR : ..." line naming the label on
// standard output and returns 0.
int Mode_checkDenseType(DenseMtx *mtx, int type, const char *label);

// 1 when every diagonal entry of the real matrix A (the sum of its records
// at (i, i); 0 where it has none) is at least 0, or with positive set above
// 0; otherwise prints "ERROR : <label> : diagonal entry <i> is <what>." with
// the first offending equation (from 1) and the given what on standard
// output and returns 0. A matrix without real values passes.
int Mode_checkDiagonalSign(InpMtx *A, int neqns, bool positive, const char *label,
                           const char *what);

#endif
