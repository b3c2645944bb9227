#include "engine/eigenpair_check.h"

#include <float.h>
#include <math.h>
#include <string.h>

namespace {

// B x below this fraction of |B| |x| is rounding: the product of a vector
// in B's null space comes out at a few units of the last place, or a little
// above where the iteration leaves a trace of other vectors in it. A finite
// eigenpair has B x = K x / lambda, far above this for any lambda the
// pencil's own scales allow.
const double infiniteLevel = 1e-10;
// A residual below this fraction of |K| |x| is the rounding of K x: a
// product of a few tens of terms a row rounds to some units of eps (2.2e-16)
// times |K| |x| each; 1e-13 leaves room for rows of a few hundred entries.
const double roundingLevel = 1e-13;

}  // namespace

double Eigenpair_matrixScale(InpMtx *A) {
  if (A == nullptr) {
    return 1.0;
  }
  const int nent = InpMtx_nent(A);
  const int *first = InpMtx_ivec1(A);
  const int *second = InpMtx_ivec2(A);
  const double *values = InpMtx_dvec(A);
  if (nent <= 0 || values == nullptr) {
    return 0.0;
  }
  const bool chevrons = InpMtx_coordType(A) == INPMTX_BY_CHEVRONS;
  double sum = 0.0;
  for (int k = 0; k < nent; ++k) {
    const bool diagonal = chevrons ? second[k] == 0 : first[k] == second[k];
    sum += (diagonal ? 1.0 : 2.0) * values[k] * values[k];
  }
  return sqrt(sum);
}

void Eigenpair_product(InpMtx *A, int N, const double *x, double *y) {
  if (A == nullptr) {
    memcpy(y, x, static_cast<size_t>(N) * sizeof(double));
    return;
  }
  memset(y, 0, static_cast<size_t>(N) * sizeof(double));
  double alpha[2] = {1.0, 0.0};
  InpMtx_sym_mmmVector(A, y, alpha, const_cast<double *>(x));
}

double Eigenpair_norm(const double *x, int N) {
  double sum = 0.0;
  for (int i = 0; i < N; ++i) {
    sum += x[i] * x[i];
  }
  return sqrt(sum);
}

EigenpairVerdict Eigenpair_judge(const double *x, const double *Kx, const double *Bx, int N,
                                 double lambda, double accuracy, double scaleK, double scaleB) {
  EigenpairVerdict verdict;
  const double normX = Eigenpair_norm(x, N);
  const double normKx = Eigenpair_norm(Kx, N);
  const double normBx = Eigenpair_norm(Bx, N);
  double sum = 0.0;
  for (int i = 0; i < N; ++i) {
    const double r = Kx[i] - lambda * Bx[i];
    sum += r * r;
  }
  const double residual = sqrt(sum);
  const double against = fmax(normKx, fabs(lambda) * normBx);
  verdict.residual = against > 0.0 ? residual / against : (residual > 0.0 ? HUGE_VAL : 0.0);
  // |lambda| |B| eps >= |K|: then B x = K x / lambda is rounding for any x,
  // whatever rounding left in the computed B x.
  verdict.infinite = !(normX > 0.0) || !isfinite(lambda) ||
                     normBx <= infiniteLevel * scaleB * normX ||
                     fabs(lambda) * DBL_EPSILON * scaleB >= scaleK;
  verdict.accurate = !verdict.infinite && isfinite(residual) &&
                     (residual <= accuracy * against || residual <= roundingLevel * scaleK * normX);
  return verdict;
}

double Eigenpair_accuracy(double tolerance) {
  return tolerance > 1e-6 ? tolerance : 1e-6;
}
