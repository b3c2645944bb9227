#include "engine/rayleigh_ritz.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "engine/dense_kernels.h"
#include "engine/dense_lapack.h"
#include "engine/eigen_count.h"
#include "engine/eigenpair_check.h"
#include "engine/lanczos_operator.h"

namespace {

// A Ritz value theta of the exhausted basis at or below this fraction of
// the largest |theta| is not resolved by the projection: the basis is
// B-orthonormal to the library's rounding, so the projected values carry
// errors of about eps times the largest, which at 1e-12 of it (a basis of
// a few hundred vectors) reach the value's fourth digit.
const double unresolvedThetaLevel = 1e-12;
// A direction of the purified space whose Z^T B Z value lies at or below
// this fraction of the largest is one B does not see (a null-space
// direction that purification left at rounding): it is dropped from the
// B-orthonormal basis, where it would be scaled up without bound.
const double unseenDirectionLevel = 1e-10;
// A Ritz value of the purified space's operator projection at or below this
// fraction of the largest |theta| is at the rounding of the dense solve
// (a few units of eps): no value at all.
const double purifiedThetaLevel = 1e-14;

// The k x k identity, column major.
std::vector<double> identityMatrix(int k) {
  std::vector<double> identity(static_cast<size_t>(k) * k, 0.0);
  for (int j = 0; j < k; ++j) {
    identity[j + static_cast<size_t>(j) * k] = 1.0;
  }
  return identity;
}

}  // namespace

void RayleighRitz_project(const double *left, const double *right, int N, int m,
                          double *projected) {
  std::fill(projected, projected + static_cast<size_t>(m) * m, 0.0);
  Dense_multiplyTransposeAdd(projected, left, right, m, N, m);
  Dense_symmetrize(projected, m);
}

int RayleighRitz_eigen(const double *A, double *Bp, int m, const double *C, int r, double *Y,
                       double *values) {
  if (C == nullptr) {
    if (Bp != nullptr) {
      return Dense_generalizedEigen(Y, values, A, Bp, m);
    }
    std::vector<double> identity = identityMatrix(m);
    return Dense_generalizedEigen(Y, values, A, identity.data(), m);
  }
  // A' = C^T A C, and its eigenpairs.
  std::vector<double> AC(static_cast<size_t>(m) * r, 0.0), Ar(static_cast<size_t>(r) * r, 0.0);
  Dense_multiplyAdd(AC.data(), A, C, m, m, r);
  Dense_multiplyTransposeAdd(Ar.data(), C, AC.data(), r, m, r);
  Dense_symmetrize(Ar.data(), r);
  std::vector<double> identity = identityMatrix(r);
  return Dense_generalizedEigen(Y, values, Ar.data(), identity.data(), r);
}

LanczosFailure RayleighRitz_listExhaustedBasis(LanczosIteration *run, int k) {
  const int N = run->N;
  double *V = DenseMtx_entries(run->V);
  const size_t block = static_cast<size_t>(N) * static_cast<size_t>(k);
  std::vector<double> BV(block), OPV(block);
  LanczosFailure failure;
  {
    WorkdViews views(run->X, run->Y);
    for (int j = 0; j < k; ++j) {
      LanczosOperator_applyInnerProduct(run, &views, LanczosOperator_column(V, N, j),
                                        LanczosOperator_column(BV.data(), N, j));
      failure = LanczosOperator_apply(run, &views, LanczosOperator_column(V, N, j),
                                      LanczosOperator_column(OPV.data(), N, j));
      if (failure.failed()) {
        return failure;
      }
    }
  }
  std::vector<double> T(static_cast<size_t>(k) * k), Vb(T.size());
  RayleighRitz_project(BV.data(), OPV.data(), N, k, T.data());
  RayleighRitz_project(BV.data(), V, N, k, Vb.data());
  std::vector<double> Y(T.size()), theta(k);
  // Vb is I in exact arithmetic, but where M is singular rounding can leave
  // the basis with directions M does not see: then the pairs come from the
  // Ritz step on the purified basis instead (see the repair).
  const int info = RayleighRitz_eigen(T.data(), Vb.data(), k, nullptr, k, Y.data(), theta.data());
  if (info != 0) {
    run->exhaustedStepInfo = info;
    run->IPARAM[iparamConverged] = 0;
    run->basisColumns = k;
    run->exhaustedStepFailed = true;
    return failure;
  }

  // Every value the projection gives is kept (only a theta of exactly 0,
  // an infinite eigenvalue, is not one); the pair check judges them.
  std::vector<int> order = EigenCount_nearestShiftFirst(*run, theta, 0.0);
  if (static_cast<int>(order.size()) > run->NEV) {
    order.resize(run->NEV);
  }
  double largest = 0.0;
  for (double t : theta) {
    largest = std::max(largest, fabs(t));
  }
  // The chosen vectors x = V y and their images OP x, in the order chosen.
  const int count = static_cast<int>(order.size());
  // The Ritz vectors of the pairs not chosen follow the chosen ones, so that
  // V's first k columns still span the invariant space.
  for (int i = 0; i < k; ++i) {
    if (std::find(order.begin(), order.end(), i) == order.end()) {
      order.push_back(i);
    }
  }
  std::vector<double> X(block), OPX(block);
  for (int c = 0; c < k; ++c) {
    const double *y = &Y[static_cast<size_t>(order[c]) * k];
    double *x = LanczosOperator_column(X.data(), N, c);
    double *opx = LanczosOperator_column(OPX.data(), N, c);
    for (int row = 0; row < N; ++row) {
      double xv = 0.0, op = 0.0;
      for (int j = 0; j < k; ++j) {
        xv += V[row + static_cast<size_t>(j) * N] * y[j];
        op += OPV[row + static_cast<size_t>(j) * N] * y[j];
      }
      x[row] = xv;
      opx[row] = op;
    }
  }
  // lambda = lower + 1/theta where the projection resolves theta; a theta
  // within unresolvedThetaLevel of the largest carries the projection's
  // rounding (eps times the largest) in its leading digits, while its
  // vector is as accurate as the others (its gap to them is large): its
  // value is the vector's Rayleigh quotient x^T K x / x^T B x.
  std::vector<double> lambda(count), shiftedTheta(count);
  std::vector<double> Kx(N), Bx(N);
  for (int c = 0; c < count; ++c) {
    const double t = theta[order[c]];
    lambda[c] = run->lower + 1.0 / t;
    shiftedTheta[c] = t;
    if (fabs(t) <= unresolvedThetaLevel * largest) {
      const double *x = LanczosOperator_column(X.data(), N, c);
      Eigenpair_product(run->K, N, x, Kx.data());
      Eigenpair_product(LanczosOperator_pencilB(*run), N, x, Bx.data());
      const double xBx = LanczosOperator_dot(x, Bx.data(), N);
      const double quotient = LanczosOperator_dot(x, Kx.data(), N) / xBx;
      if (xBx != 0.0 && isfinite(quotient) && quotient != run->lower) {
        lambda[c] = quotient;
        shiftedTheta[c] = 1.0 / (quotient - run->lower);
      }
    }
  }
  // Ascending in lambda (1/theta: lower + 1/theta rounds equal values apart
  // no more than 1/theta does).
  std::vector<int> ascending(count);
  for (int c = 0; c < count; ++c) {
    ascending[c] = c;
  }
  std::sort(ascending.begin(), ascending.end(), [&](int a, int b) {
    return 1.0 / shiftedTheta[a] < 1.0 / shiftedTheta[b];
  });
  std::vector<double> Xsorted(block);
  std::vector<double> r(N);
  run->computedBounds.assign(count, 0.0);
  double *d = DenseMtx_entries(run->D);
  for (int c = 0; c < k; ++c) {
    const int from = c < count ? ascending[c] : c;
    const double *x = LanczosOperator_column(X.data(), N, from);
    memcpy(LanczosOperator_column(Xsorted.data(), N, c), x, static_cast<size_t>(N) * sizeof(double));
    if (c >= count) {
      continue;
    }
    const double *opx = LanczosOperator_column(OPX.data(), N, from);
    const double t = shiftedTheta[from];
    for (int row = 0; row < N; ++row) {
      r[row] = opx[row] - t * x[row];
    }
    run->computedBounds[c] = LanczosOperator_errorBound(run, r.data(), t);
    d[c] = lambda[from];
  }
  X.swap(Xsorted);
  memcpy(V, X.data(), X.size() * sizeof(double));
  run->bounds = run->computedBounds.data();
  run->IPARAM[iparamConverged] = count;
  run->basisColumns = k;
  return failure;
}

LanczosFailure RayleighRitz_purifiedCandidates(LanczosIteration *run, const double *W,
                                               int columns, std::vector<double> *candidates,
                                               int *denseInfo) {
  const int N = run->N;
  const size_t n = static_cast<size_t>(N);
  std::vector<double> Z(n * columns), OPZ(n * columns), BZ(n * columns);
  int m = 0;
  LanczosFailure failure;
  {
    WorkdViews views(run->X, run->Y);
    for (int j = 0; j < columns; ++j) {
      double *z = &Z[m * n];
      failure = LanczosOperator_apply(run, &views, const_cast<double *>(W + j * n), z);
      if (failure.failed()) {
        return failure;
      }
      const double norm = Eigenpair_norm(z, N);
      if (norm > 0.0 && isfinite(norm)) {
        Dense_scale(z, 1.0 / norm, N, 1);
        ++m;
      }
    }
    for (int j = 0; j < m; ++j) {
      failure = LanczosOperator_apply(run, &views, &Z[j * n], &OPZ[j * n]);
      if (failure.failed()) {
        return failure;
      }
    }
  }
  if (m <= 0) {
    return failure;
  }
  for (int j = 0; j < m; ++j) {
    Eigenpair_product(LanczosOperator_innerB(*run), N, &Z[j * n], &BZ[j * n]);
  }
  const size_t mm = static_cast<size_t>(m) * m;
  std::vector<double> G(mm), T(mm);
  RayleighRitz_project(Z.data(), BZ.data(), N, m, G.data());
  RayleighRitz_project(BZ.data(), OPZ.data(), N, m, T.data());

  // G = U S U^T; the columns of C = U S^-1/2 over the directions B sees
  // give the B-orthonormal basis Z C.
  std::vector<double> U(mm), s(m);
  int info = RayleighRitz_eigen(G.data(), nullptr, m, nullptr, m, U.data(), s.data());
  if (info != 0 || !(s[m - 1] > 0.0)) {
    if (denseInfo != nullptr) {
      *denseInfo = info != 0 ? info : -1;
    }
    return failure;
  }
  std::vector<int> seen;
  for (int j = 0; j < m; ++j) {
    if (s[j] > unseenDirectionLevel * s[m - 1]) {
      seen.push_back(j);
    }
  }
  const int r = static_cast<int>(seen.size());
  std::vector<double> C(static_cast<size_t>(m) * r);
  for (int c = 0; c < r; ++c) {
    const double scale = 1.0 / sqrt(s[seen[c]]);
    for (int i = 0; i < m; ++i) {
      C[i + static_cast<size_t>(c) * m] = U[i + static_cast<size_t>(seen[c]) * m] * scale;
    }
  }
  // The operator projected: its eigenpairs theta, y over Z C.
  std::vector<double> Yr(static_cast<size_t>(r) * r), theta(r);
  info = RayleighRitz_eigen(T.data(), nullptr, m, C.data(), r, Yr.data(), theta.data());
  if (info != 0) {
    if (denseInfo != nullptr) {
      *denseInfo = info;
    }
    return failure;
  }
  std::vector<double> c(m), x(n);
  for (int i : EigenCount_nearestShiftFirst(*run, theta, purifiedThetaLevel)) {
    std::fill(c.begin(), c.end(), 0.0);
    Dense_multiplyAdd(c.data(), C.data(), &Yr[static_cast<size_t>(i) * r], m, r, 1);
    std::fill(x.begin(), x.end(), 0.0);
    Dense_multiplyAdd(x.data(), OPZ.data(), c.data(), N, m, 1);
    Dense_scale(x.data(), 1.0 / theta[i], N, 1);
    candidates->insert(candidates->end(), x.begin(), x.end());
  }

  // The same space projected on the pencil itself: with Z C B-orthonormal,
  // the eigenpairs of C^T Z^T K Z C are lambda (vibration, simple problem)
  // and those of C^T Z^T G Z C are 1 / lambda (buckling, K-orthonormal).
  InpMtx *side = run->problemType == 2 ? run->M : run->K;
  std::vector<double> SZ(n * m), S(mm);
  for (int j = 0; j < m; ++j) {
    Eigenpair_product(side, N, &Z[j * n], &SZ[j * n]);
  }
  RayleighRitz_project(Z.data(), SZ.data(), N, m, S.data());
  std::vector<double> values(r);
  if (RayleighRitz_eigen(S.data(), nullptr, m, C.data(), r, Yr.data(), values.data()) != 0) {
    return failure;
  }
  for (int i = 0; i < r; ++i) {
    const double lambda = run->problemType == 2 ? 1.0 / values[i] : values[i];
    theta[i] = lambda != run->lower && isfinite(lambda) ? 1.0 / (lambda - run->lower) : 0.0;
  }
  // Level 0: only a value at the shift itself or an infinite one is left out.
  for (int i : EigenCount_nearestShiftFirst(*run, theta, 0.0)) {
    std::fill(c.begin(), c.end(), 0.0);
    Dense_multiplyAdd(c.data(), C.data(), &Yr[static_cast<size_t>(i) * r], m, r, 1);
    std::fill(x.begin(), x.end(), 0.0);
    Dense_multiplyAdd(x.data(), Z.data(), c.data(), N, m, 1);
    candidates->insert(candidates->end(), x.begin(), x.end());
  }
  return failure;
}
