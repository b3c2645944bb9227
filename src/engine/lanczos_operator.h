#ifndef ZENDROVA_ENGINE_LANCZOS_OPERATOR_H
#define ZENDROVA_ENGINE_LANCZOS_OPERATOR_H

// The operator of shift-invert Lanczos, its inner product and deflation.
// OP = (K - lower M)^-1 C with C = M (vibration), the geometric matrix
// (buckling) or I (simple problem); the inner product's operator B is M, K
// for buckling, or I. Inputs: an iteration record (matrices, handle, shift,
// problem type) and vectors of its N entries. A failed solve is returned as
// a LanczosFailure (kind solve, the solve's result) and printed by the
// stage that called: nothing here prints.

#include "engine/lanczos_internal.h"

// Column j of an N-row column-major block.
double *LanczosOperator_column(double *block, int N, int j);

// x^T y over N entries.
double LanczosOperator_dot(const double *x, const double *y, int N);

// sqrt(x^T B x) from B x: the norm in the iteration's inner product, 0
// where rounding makes x^T B x negative.
double LanczosOperator_innerNorm(const double *x, const double *Bx, int N);

// The pencil's second matrix B of K x = lambda B x, and the operator of the
// iteration's inner product (M; K for buckling; null: the identity).
InpMtx *LanczosOperator_pencilB(const LanczosIteration &run);
InpMtx *LanczosOperator_innerB(const LanczosIteration &run);

// run->Y := B run->X, the inner product's operator. For buckling that is
// K, while the operator inverted is applied to M X: OP = (K - lower M)^-1 M
// is self-adjoint in the K inner product and lower + 1/theta gives back the
// eigenvalues of K x = lambda M x.
void LanczosOperator_innerProduct(LanczosIteration *run);

// run->Y := the product OP applies before its solve: M X for buckling,
// else B X.
void LanczosOperator_product(LanczosIteration *run);

// y := OP x through the operand views; the solve works in place in y.
LanczosFailure LanczosOperator_apply(LanczosIteration *run, WorkdViews *views, double *x,
                                     double *y);

// y := B x through the operand views.
void LanczosOperator_applyInnerProduct(LanczosIteration *run, WorkdViews *views, double *x,
                                       double *y);

// y -= sum theta_a x_a (B x_a)^T x: the deflated operator's product, after
// y = OP x.
void LanczosOperator_deflate(const Deflation &deflation, int N, const double *x, double *y);

// The error bound of the table's residue, as the library bounds its own
// values: ||r||_B / theta^2 with r = OP x - theta x (changed into nothing
// useful here) and theta = 1 / (lambda - lower).
double LanczosOperator_errorBound(LanczosIteration *run, double *r, double theta);

// The bound of (lambda, x) computed from x: one application of OP, the
// inverse of the factorization the handle holds (at run->factoredShift).
// bound is 0 where lambda is that shift itself.
LanczosFailure LanczosOperator_errorBoundOf(LanczosIteration *run, const double *x,
                                            double lambda, double *bound);

#endif
