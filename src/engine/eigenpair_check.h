#ifndef ZENDROVA_ENGINE_EIGENPAIR_CHECK_H
#define ZENDROVA_ENGINE_EIGENPAIR_CHECK_H

#include "platform/numeric_libraries.h"

// What makes (lambda, x) an eigenpair of the pencil K x = lambda B x worth
// listing: its residual against the matrices themselves, not the
// iteration's own estimate, measured componentwise: against |K| |x| and
// |B| |x|, which scale with x's entries as K x and B x do. So the verdict
// does not change when the entries of one unknown are scaled (units, a
// large mass, a stiff spring, a penalty support). B is the mass matrix,
// the geometric matrix, or the identity (null).

// A scale of a real symmetric matrix stored as one triangle (the sparse
// library's coordinates of any type): its Frobenius norm, each stored
// off-diagonal entry standing for two. 1 for a null matrix, the identity
// of N >= 1 equations counted as of norm 1, which is all a scale needs.
double Eigenpair_matrixScale(InpMtx *A);

// y := A x over N entries (A null: the identity).
void Eigenpair_product(InpMtx *A, int N, const double *x, double *y);

// y := |A| |x| over N entries, the entries' magnitudes (A null: |x|).
void Eigenpair_absoluteProduct(InpMtx *A, int N, const double *x, double *y);

// Euclidean norm of N entries.
double Eigenpair_norm(const double *x, int N);

// A pair's vector and its products, N entries each.
struct EigenpairProducts {
  const double *x = nullptr;
  const double *Kx = nullptr;
  const double *Bx = nullptr;
  // |K| |x| and |B| |x|; where null, the judge makes them from K and B
  // (B null: the identity) when the verdict needs them: a pair that meets
  // the residual test with B x and |lambda| B x clear of K's and B's scales
  // does not.
  const double *absKx = nullptr;
  const double *absBx = nullptr;
  InpMtx *K = nullptr;
  InpMtx *B = nullptr;
  // The matrices' scales (Eigenpair_matrixScale), which tell an infinite
  // eigenvalue among the pairs that fail the residual test.
  double scaleK = 0.0;
  double scaleB = 0.0;
};

// The verdict on one pair.
struct EigenpairVerdict {
  // B x vanishes to rounding against |B| |x|: x lies in the null space of
  // B, an infinite eigenvalue whatever lambda the iteration gave it. So
  // does every lambda with |lambda| eps || |B| |x| || >= || |K| |x| || > 0
  // (eps the rounding unit): there B x = K x / lambda is rounding. A pair
  // that fails the residual test is also infinite where B x is rounding
  // against the scale of B or |lambda| eps |B| >= |K|.
  bool infinite = false;
  // ||K x - lambda B x|| <= accuracy * max(||K x||, |lambda| ||B x||)
  // (which also bounds the componentwise backward error against
  // max(|| |K| |x| ||, |lambda| || |B| |x| ||) by accuracy); where
  // |lambda| ||B x|| <= accuracy || |K| |x| || (lambda zero to the accuracy
  // asked, K x as small as its error) that backward error itself is held
  // to accuracy; or the residual lies at the rounding of those terms (1e-13 of them: a zero
  // eigenvalue, K x rounding next to |K| |x|), or, for a null vector of
  // K (K x at its rounding), within the rounding that the shift leaves on
  // a value computed from it (a zero eigenvalue of a vector K does not see
  // at all has nothing else to measure against).
  // And the pair is not infinite.
  bool accurate = false;
  // ||K x - lambda B x|| / max(||K x||, |lambda| ||B x||)
  double residual = 0.0;
};

// accuracy is the relative accuracy asked for, at least 1e-6 (see
// Eigenpair_accuracy); shift is the shift the value was computed from.
EigenpairVerdict Eigenpair_judge(const EigenpairProducts &pair, int N, double lambda,
                                 double accuracy, double shift);

// The accuracy a listed pair must meet for a requested tolerance w:
// max(w, 1e-6); a tolerance that is no number asks for 1e-6.
double Eigenpair_accuracy(double tolerance);

#endif
