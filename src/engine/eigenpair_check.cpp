#include "engine/eigenpair_check.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include <vector>

namespace {

// B x below this fraction of |B| |x| is rounding: the product of a vector
// in B's null space comes out at a few units of the last place of |B| |x|,
// or a little above where the iteration leaves a trace of other vectors in
// it (the library converges to about 1e-12 of its operator). A finite
// eigenpair has B x = K x / lambda, which nothing makes cancel to this
// fraction of its own terms.
const double infiniteLevel = 1e-10;
// A residual below this fraction of the magnitudes of the products' terms,
// || |K| |x| || and |lambda| || |B| |x| ||, is their rounding: each entry of
// a product rounds to some units of eps (2.2e-16) times its terms; 1e-13
// leaves room for rows of a few hundred entries. A zero eigenvalue (a
// rigid-body mode: K x rounding next to |K| |x|) passes so.
const double roundingLevel = 1e-13;
// A value computed as shift + 1 / theta carries the shift's rounding: some
// units of eps times |shift|; 64 units leave room for the sums that
// produced it. It is allowed only to a zero eigenvalue, whose K x is
// rounding.
const double shiftRounding = 64.0 * DBL_EPSILON;

// Row and column of stored entry k, whatever the coordinates.
void entryPosition(InpMtx *A, int k, int *row, int *column) {
  const int first = InpMtx_ivec1(A)[k];
  const int second = InpMtx_ivec2(A)[k];
  switch (InpMtx_coordType(A)) {
    case INPMTX_BY_CHEVRONS:
      // Chevron c, offset d: (c, c + d) for d >= 0, (c - d, c) below.
      *row = second >= 0 ? first : first - second;
      *column = second >= 0 ? first + second : first;
      break;
    case INPMTX_BY_COLUMNS:
      *row = second;
      *column = first;
      break;
    default:
      *row = first;
      *column = second;
      break;
  }
}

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

void Eigenpair_absoluteProduct(InpMtx *A, int N, const double *x, double *y) {
  if (A == nullptr) {
    for (int i = 0; i < N; ++i) {
      y[i] = fabs(x[i]);
    }
    return;
  }
  memset(y, 0, static_cast<size_t>(N) * sizeof(double));
  const int nent = InpMtx_nent(A);
  const double *values = InpMtx_dvec(A);
  if (nent <= 0 || values == nullptr) {
    return;
  }
  for (int k = 0; k < nent; ++k) {
    int row = 0, column = 0;
    entryPosition(A, k, &row, &column);
    if (row < 0 || column < 0 || row >= N || column >= N) {
      continue;
    }
    const double a = fabs(values[k]);
    y[row] += a * fabs(x[column]);
    if (row != column) {
      y[column] += a * fabs(x[row]);
    }
  }
}

double Eigenpair_norm(const double *x, int N) {
  double sum = 0.0;
  for (int i = 0; i < N; ++i) {
    sum += x[i] * x[i];
  }
  return sqrt(sum);
}

EigenpairVerdict Eigenpair_judge(const EigenpairProducts &pair, int N, double lambda,
                                 double accuracy, double shift) {
  EigenpairVerdict verdict;
  const double normX = Eigenpair_norm(pair.x, N);
  const double normKx = Eigenpair_norm(pair.Kx, N);
  const double normBx = Eigenpair_norm(pair.Bx, N);
  double sum = 0.0;
  for (int i = 0; i < N; ++i) {
    const double r = pair.Kx[i] - lambda * pair.Bx[i];
    sum += r * r;
  }
  const double residual = sqrt(sum);
  // Against the vector's own products: tighter than against their terms'
  // magnitudes (||K x|| <= || |K| |x| ||), and as the iteration's own
  // tolerance measures it.
  const double against = fmax(normKx, fabs(lambda) * normBx);
  // || |B| |x| || <= scaleB ||x|| and || |K| |x| || >= ||K x||: a pair that
  // meets the residual test with B x and lambda clear of those bounds is
  // finite and accurate whatever the magnitudes are.
  if (pair.absKx == nullptr && pair.absBx == nullptr && pair.scaleB > 0.0 &&
      isfinite(residual) && isfinite(lambda) && normX > 0.0 && residual <= accuracy * against &&
      normBx > infiniteLevel * pair.scaleB * normX &&
      fabs(lambda) * DBL_EPSILON * pair.scaleB * normX < normKx) {
    verdict.residual = against > 0.0 ? residual / against : 0.0;
    verdict.accurate = true;
    return verdict;
  }
  std::vector<double> magnitudes;
  const double *absKx = pair.absKx;
  const double *absBx = pair.absBx;
  if (absKx == nullptr || absBx == nullptr) {
    magnitudes.resize(2 * static_cast<size_t>(N));
    if (absKx == nullptr) {
      Eigenpair_absoluteProduct(pair.K, N, pair.x, magnitudes.data());
      absKx = magnitudes.data();
    }
    if (absBx == nullptr) {
      Eigenpair_absoluteProduct(pair.B, N, pair.x, magnitudes.data() + N);
      absBx = magnitudes.data() + N;
    }
  }
  const double normAbsKx = Eigenpair_norm(absKx, N);
  const double normAbsBx = Eigenpair_norm(absBx, N);
  // The magnitudes the products are made of: their rounding.
  const double terms = fmax(normAbsKx, fabs(lambda) * normAbsBx);
  verdict.residual = against > 0.0 ? residual / against : (residual > 0.0 ? HUGE_VAL : 0.0);
  // Where lambda B x lies below the accuracy of the terms of K x, lambda is
  // zero to that accuracy and K x is as small as its error: the residual
  // against K x then says nothing, and the pair is judged by its
  // componentwise backward error.
  const bool zero = fabs(lambda) * normBx <= accuracy * normAbsKx;
  // K x at its rounding: x is a null vector of K (a rigid-body mode, an
  // unknown K does not see at all), and a zero eigenvalue computed from the
  // shift is off by the shift's rounding alone. Elsewhere that rounding is
  // no measure: at a far shift it exceeds the whole of lambda B x, and a
  // vector far from any eigenvector would pass.
  const bool nullOfK = normKx <= roundingLevel * normAbsKx;
  const bool small = isfinite(residual) && (residual <= accuracy * against ||
                                            (zero && residual <= accuracy * terms) ||
                                            residual <= roundingLevel * terms ||
                                            (nullOfK && residual <= shiftRounding * fabs(shift) *
                                                                        normAbsBx));
  verdict.infinite = !(normX > 0.0) || !isfinite(lambda) || normBx <= infiniteLevel * normAbsBx ||
                     (normAbsKx > 0.0 && fabs(lambda) * DBL_EPSILON * normAbsBx >= normAbsKx);
  // A pair that fails the residual test is no finite eigenpair either way;
  // it is taken for an infinite one (nothing is then missing in its place)
  // where B x is rounding against the whole of B, or lambda lies beyond
  // what the shift-invert transform resolves (|lambda| eps |B| >= |K|).
  // A diagonal B has |B x| = |B| |x| for every x, so a vector in its null
  // space with a trace of others is seen only so.
  if (!small && !verdict.infinite && pair.scaleB > 0.0) {
    verdict.infinite = normBx <= infiniteLevel * pair.scaleB * normX ||
                       fabs(lambda) * DBL_EPSILON * pair.scaleB >= pair.scaleK;
  }
  verdict.accurate = small && !verdict.infinite;
  return verdict;
}

double Eigenpair_accuracy(double tolerance) {
  return tolerance > 1e-6 ? tolerance : 1e-6;
}
