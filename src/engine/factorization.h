#ifndef ZENDROVA_ENGINE_FACTORIZATION_H
#define ZENDROVA_ENGINE_FACTORIZATION_H

#include "engine/solver_context.h"

// Numeric factorization of the context's matrix A (still in the old
// numbering; permuted and converted in place). 1 success, 0 failure with
// the library's error code (a front id) in *error. A singular matrix fails
// also under pivoting: rows that pivoting cannot eliminate make the error
// code the id of the root front where they stopped.
int SolverContext_factorMatrix(SolverContext *ctx, InpMtx *A, int *error, double pivotTolerance,
                               double patchValue);

// Factorization of K - shift M (K - shift I without M). 0 success, -1 failure
// (its line printed on standard output and the code left in "factor.err"),
// with pivoting as well as without, as for the matrix factorization. K and
// M of different entry types fail at once with their own line and no code.
int SolverContext_factorPencil(SolverContext *ctx, double shift, double pivotTolerance,
                               double patchValue);

// Factorization of K - shift M for an eigen run, at a shift or an
// eigenvalue bound whose inertia counts eigenvalues. With FactorReport_lines
// it is the pencil factorization, except that a plain one (no pivoting, no
// patch value) that meets a zero pivot is not the end: the point is
// factored again with pivoting, which goes through wherever K - shift M is
// regular, and only that one's time line is printed. So is a plain one
// that went through a zero pivot left as rounding, which one solve shows
// (its backward error far above rounding). The negative pivots then still
// count the eigenvalues below the shift exactly. Where the matrix is
// singular the pivoted one fails too, and the run fails as the plain one
// did: its line, and its code in "factor.err" (or goes on with the plain
// one where that went through).
// FactorReport_silent factors the same way for a count the run makes
// beyond its report: it prints nothing and leaves "factor.err" alone.
// 0 success, -1 failure.
enum FactorReport { FactorReport_silent = 0, FactorReport_lines = 1 };
int SolverContext_factorAtShift(SolverContext *ctx, double shift, double pivotTolerance,
                                double patchValue, FactorReport report);

// Solves for all columns of rhs at once (new numbering); sol and rhs may
// share storage. Always 0.
int SolverContext_solve(SolverContext *ctx, DenseMtx *sol, DenseMtx *rhs);

// flag 0: rows from the old to the new order; otherwise new back to old. 0.
int SolverContext_permuteRows(SolverContext *ctx, DenseMtx *mtx, int flag);

// Number of negative pivots of the current factorization.
int SolverContext_inertia(SolverContext *ctx);

// The error file "factor.err" in the current directory, an output of every
// run: removed first (by the solver mode before it reads anything, by the
// pencil factorization before it factors) and written when a
// factorization fails.
constexpr const char *FactorErr_fileName = "factor.err";
int FactorErr_remove(void);
void FactorErr_write(int code);

#endif
