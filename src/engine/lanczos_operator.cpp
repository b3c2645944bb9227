/*
 * Applies the shift-invert operator, its inner product, deflation and error bounds by pointing the
 * record's X and Y operands, through WorkdViews, at the caller's vectors before each product or
 * solve. The products and solves read and write only run->X and run->Y, so the views must be
 * pointed first. An error bound takes one application of OP and one B product.
 */
#include "engine/lanczos_operator.h"

#include <math.h>

#include <algorithm>


double *LanczosOperator_column(double *block, int N, int j) {
  return block + static_cast<size_t>(j) * static_cast<size_t>(N);
}

double LanczosOperator_dot(const double *x, const double *y, int N) {
  double sum = 0.0;
  for (int i = 0; i < N; ++i) {
    sum += x[i] * y[i];
  }
  return sum;
}

// The clamp keeps a rounding-level negative x^T B x from producing NaN.
double LanczosOperator_innerNorm(const double *x, const double *Bx, int N) {
  return sqrt(std::max(0.0, LanczosOperator_dot(x, Bx, N)));
}

InpMtx *LanczosOperator_pencilB(const LanczosIteration &run) {
  return run.problemType == 3 ? nullptr : run.M;
}

InpMtx *LanczosOperator_innerB(const LanczosIteration &run) {
  return run.problemType == 3 ? nullptr : (run.problemType == 2 ? run.K : run.M);
}

void LanczosOperator_innerProduct(LanczosIteration *run) {
  double alpha[2] = {1.0, 0.0};
  if (run->problemType == 3) {
    // For the simple problem B is I, so Y becomes a copy of X.
    DVcopy(run->N, run->Y->entries, run->X->entries);
  } else {
    // Y is zeroed first because the product is added into it.
    DenseMtx_zero(run->Y);
    InpMtx_sym_mmm(run->problemType == 2 ? run->K : run->M, run->Y, alpha, run->X);
  }
}

void LanczosOperator_product(LanczosIteration *run) {
  if (run->problemType == 2) {
    double alpha[2] = {1.0, 0.0};
    DenseMtx_zero(run->Y);
    InpMtx_sym_mmm(run->M, run->Y, alpha, run->X);
  } else {
    LanczosOperator_innerProduct(run);
  }
}

LanczosFailure LanczosOperator_apply(LanczosIteration *run, WorkdViews *views, double *x,
                                     double *y) {
  views->point(x, y);
  LanczosOperator_product(run);
  // The product already sits in y, so the solve takes it from there and leaves OP x in y.
  views->point(y, y);
  LanczosFailure failure;
  const int solved = SolverHandle_solve(run->handle, run->Y, run->X);
  if (solved != 0) {
    failure.kind = LanczosFailure::solve;
    failure.code = solved;
  }
  return failure;
}

void LanczosOperator_applyInnerProduct(LanczosIteration *run, WorkdViews *views, double *x,
                                       double *y) {
  views->point(x, y);
  LanczosOperator_innerProduct(run);
}

void LanczosOperator_deflate(const Deflation &deflation, int N, const double *x, double *y) {
  const size_t n = static_cast<size_t>(N);
  for (int a = 0; a < deflation.count; ++a) {
    const double *xa = &deflation.x[a * n];
    const double *bxa = &deflation.Bx[a * n];
    // Example: with theta_a 0.5 and (B x_a)^T x = 2, c is 1 and one x_a is taken from y.
    const double c = deflation.theta[a] * LanczosOperator_dot(bxa, x, N);
    for (size_t i = 0; i < n; ++i) {
      y[i] -= c * xa[i];
    }
  }
}

double LanczosOperator_errorBound(LanczosIteration *run, double *r, double theta) {
  std::vector<double> Br(static_cast<size_t>(run->N));
  {
    // The scope restores X's and Y's own entries before the norm is taken.
    WorkdViews views(run->X, run->Y);
    LanczosOperator_applyInnerProduct(run, &views, r, Br.data());
  }
  return LanczosOperator_innerNorm(r, Br.data(), run->N) / (theta * theta);
}

LanczosFailure LanczosOperator_errorBoundOf(LanczosIteration *run, const double *x,
                                            double lambda, double *bound) {
  const int N = run->N;
  const double gap = lambda - run->factoredShift;
  *bound = 0.0;
  LanczosFailure failure;
  // At the shift itself theta would be infinite, so the bound stays 0.
  if (gap == 0.0) {
    return failure;
  }
  const double theta = 1.0 / gap;
  std::vector<double> r(N);
  {
    WorkdViews views(run->X, run->Y);
    failure = LanczosOperator_apply(run, &views, const_cast<double *>(x), r.data());
  }
  if (failure.failed()) {
    return failure;
  }
  // Example: lambda 3 at factoredShift 1 gives theta 0.5, so r = OP x - 0.5 x.
  for (int i = 0; i < N; ++i) {
    r[i] -= theta * x[i];
  }
  *bound = LanczosOperator_errorBound(run, r.data(), theta);
  return failure;
}
