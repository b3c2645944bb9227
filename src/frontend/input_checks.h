#ifndef ZENDROVA_FRONTEND_INPUT_CHECKS_H
#define ZENDROVA_FRONTEND_INPUT_CHECKS_H

#include <stdio.h>

#include "platform/numeric_libraries.h"

// Checks both modes make before they hand input to the sparse library.
// Each prints one "ERROR : ..." line when it refuses and returns 0;
// 1 means the input may be used.

// The largest number of equations either mode accepts.
constexpr int Mode_equationLimit = 15000;

// 1 when neqns is within the limit; otherwise prints
// "ERROR : Number of DOF is currently limited to 15000." on standard error
// and returns 0.
int Mode_checkEquationLimit(int neqns);

// The solver mode's numeric options, refused on standard output: a
// symmetry flag (-s) other than 0, 1 or 2; a pivot tolerance (-f) or patch
// value (-p) that is not a number or is infinite.
int Mode_checkSolverOptions(int symmetryflag, double pivotTolerance, double patchValue);

// The lanczos mode's numeric options, refused on standard error: a
// symmetry flag (-g) other than 0, 1 or 2; a lower bound (-l), pivot
// tolerance (-f), patch value (-p) or accuracy (-w) that is not a number or
// is infinite; an upper bound (-u) that is not a number. An infinite upper
// bound means none: *upper becomes +infinity, above every bound in force.
int Mode_checkLanczosOptions(int symmetryflag, double lower, double *upper,
                             double pivotTolerance, double patchValue, double accuracy);

// 1 when the output file named by option -<output> and the file named by
// option -<other>, an input of the run or, with otherWritten, its other
// output, are not the same file on disk (FileIdentity_same), so writing
// the output destroys neither; otherwise prints "ERROR : -<output> and
// -<other> name the same file '<outputName>'." on the stream and returns 0.
int Mode_checkDistinctFiles(FILE *stream, char output, const char *outputName, char other,
                            const char *otherName, bool otherWritten = false);

// The same for the file named by option -<option>, an input or an output,
// and the error file "factor.err" in the working directory, which every
// solver run removes
// first, every factorization of a lanczos run removes before it factors,
// and both write when a factorization fails: 1 when they are not the same
// file, both taken as written (so the name factor.err is refused even
// where no such file exists yet); otherwise prints "ERROR : -<option> and
// factor.err name the same file '<name>'." on the stream and returns 0.
int Mode_checkDistinctFromErrorFile(FILE *stream, char option, const char *name);

// A sparse input as the file readers leave it (one entry per record, in
// record order, indices from 0), checked in one pass, on standard output
// with the label, in this order: values present (input mode 1 or 2), at
// least one entry, then record by record every row and column in 1..neqns
// and every value finite (the line gives the first bad record's number and
// its row and column as the file holds them, from 1). When it passes and
// reach is not null, *reach is the largest index of its entries, from 1:
// the number of equations the matrix reaches.
int Mode_checkSparseMatrix(InpMtx *A, int neqns, const char *label, int *reach);

// The equations after the largest index that the matrices of a run reach
// have no entries: each is a zero pivot, which only a patch value can stand
// in for, and only without pivoting. Without one in effect (patchValue not
// above 0, or a pivot tolerance other than 0) such a run could only fail and
// the number of equations is surely a mistake: prints "ERROR : <label> : the
// largest index is <reach>, but the number of equations is <neqns>." on
// standard output and returns 0. Otherwise 1, and the run goes on.
int Mode_checkEquationsReached(const char *label, int reach, int neqns, double pivotTolerance,
                               double patchValue);

// A dense input checked on standard output with the label: neqns rows, at
// least one column, and every value finite (the line gives the first bad
// entry's row and column, from 1).
int Mode_checkDenseMatrix(DenseMtx *mtx, int neqns, const char *label);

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
