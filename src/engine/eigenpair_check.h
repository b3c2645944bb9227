#ifndef ZENDROVA_ENGINE_EIGENPAIR_CHECK_H
#define ZENDROVA_ENGINE_EIGENPAIR_CHECK_H

#include "platform/numeric_libraries.h"

// What makes (lambda, x) an eigenpair of the pencil K x = lambda B x worth
// listing: its residual against the matrices themselves, not the
// iteration's own estimate. B is the mass matrix, the geometric matrix, or
// the identity (null).

// A scale of a real symmetric matrix stored as one triangle (the sparse
// library's coordinates of any type): its Frobenius norm, each stored
// off-diagonal entry standing for two. 1 for a null matrix, the identity
// of N >= 1 equations counted as of norm 1, which is all a scale needs.
double Eigenpair_matrixScale(InpMtx *A);

// y := A x over N entries (A null: the identity).
void Eigenpair_product(InpMtx *A, int N, const double *x, double *y);

// Euclidean norm of N entries.
double Eigenpair_norm(const double *x, int N);

// The verdict on one pair, from x, K x and B x (N entries each).
struct EigenpairVerdict {
  // B x vanishes to rounding against |B| |x|: x lies in the null space of
  // B, an infinite eigenvalue whatever lambda the iteration gave it. So
  // does every lambda with |lambda| |B| eps >= |K| (eps the rounding unit):
  // there B x = K x / lambda is rounding for any x.
  bool infinite = false;
  // ||K x - lambda B x|| <= accuracy * max(||K x||, |lambda| ||B x||), or
  // at the rounding of the product K x itself (a zero eigenvalue has
  // K x = 0 and nothing larger to measure against).
  bool accurate = false;
  double residual = 0.0;  // ||K x - lambda B x|| / max(||K x||, |lambda| ||B x||)
};

// accuracy is the relative accuracy asked for, at least 1e-6 (see
// Eigenpair_accuracy); scaleK and scaleB from Eigenpair_matrixScale.
EigenpairVerdict Eigenpair_judge(const double *x, const double *Kx, const double *Bx, int N,
                                 double lambda, double accuracy, double scaleK, double scaleB);

// The accuracy a listed pair must meet for a requested tolerance w:
// max(w, 1e-6); a tolerance that is no number asks for 1e-6.
double Eigenpair_accuracy(double tolerance);

#endif
