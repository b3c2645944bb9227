#include "engine/lanczos_driver.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "engine/dense_kernels.h"
#include "engine/dense_lapack.h"
#include "engine/eigenpair_check.h"
#include "engine/eigen_library_calls.h"
#include "monitor/memory_report.h"
#include "monitor/monitor_posts.h"
#include "platform/exp3_format.h"
#include "platform/run_clock.h"

namespace {

// 1 / (2 x 3.14159265358): the factor from eigenvalue to cycles of the table.
const double cyclesPerRadian = 0.15915494309239148;

// The IPARAM and IPNTR slots the driver sets or reads, as indices of the C
// arrays: the library's IPARAM(k) is iparam[k - 1].
enum IparamSlot {
  iparamShifts = 0,         // IPARAM(1): 1, exact shifts
  iparamMaxIterations = 2,  // IPARAM(3): restart iterations at most
  iparamBlockSize = 3,      // IPARAM(4): 1
  iparamConverged = 4,      // IPARAM(5): converged Ritz values, set when the iteration ends
  iparamMode = 6,           // IPARAM(7): 3, shift-invert
};
// An IPNTR value is a position in WORKD or WORKL counted from 1.
enum IpntrSlot {
  ipntrX = 0,       // IPNTR(1): X of a request, in WORKD
  ipntrY = 1,       // IPNTR(2): Y of a request, in WORKD
  ipntrBX = 2,      // IPNTR(3): B X of request 1, in WORKD
  ipntrRitz = 7,    // IPNTR(8): the NCV Ritz values turned back by the shift, in WORKL
  ipntrBounds = 8,  // IPNTR(9): their NCV error bounds, in WORKL
};

const char *infoText(int info) {
  switch (info) {
    case 1:
      return "Maximum number of iterations taken";
    case 3:
      return "No shifts could be applied during a cycle of the Lanczos iteration";
    case -8:
      return "Error in tridiagonal matrix eigenvalue calculation";
    case -9999:
      return "Could not build a Lanczos factorization";
    default:
      return "Unknown";
  }
}

DenseMtx *newRealColumns(int nrow, int ncol) {
  DenseMtx *mtx = DenseMtx_new();
  DenseMtx_init(mtx, SPOOLES_REAL, 0, 0, nrow, ncol, 1, nrow);
  return mtx;
}

void printTableHeader(void) {
  fprintf(stdout, "\n%-8.8s %16.16s %16.16s %16.16s\n\n", "MODE", "EIGENVALUE", "CYCLES [Hz]",
          "RESIDUE");
}

void printTableRow(int mode, double eigenvalue, double residue) {
  fprintf(stdout, "%8.1d %s %s %s\n", mode, Exp3_text(eigenvalue, 16, 6, 1).text,
          Exp3_text(sqrt(eigenvalue) * cyclesPerRadian, 16, 6, 1).text,
          Exp3_text(residue, 16, 6, 1).text);
}

// First stored value of a matrix; 0 when it holds none.
double firstValue(InpMtx *mtx) {
  if (mtx == nullptr || InpMtx_nent(mtx) <= 0 || InpMtx_dvec(mtx) == nullptr) {
    return 0.0;
  }
  return InpMtx_dvec(mtx)[0];
}

// One equation needs no iteration: lambda = k / m, and the vector is
// normalised in the inner product of the iteration (M; K for buckling).
int solveOneEquation(InpMtx *K, InpMtx *M, int problemType, DenseMtx **eigenvalues,
                     DenseMtx **eigenvectors, int *count) {
  const double k = firstValue(K);
  const double m = problemType == 3 ? 1.0 : firstValue(M);
  double lambda = 0.0;
  double entry = 1.0;
  if (m != 0.0 && !isnan(m)) {
    lambda = k / m;
    if (problemType != 2) {
      entry = 1.0 / sqrt(m);
    } else if (k > 0.0) {
      entry = 1.0 / sqrt(k);
    }  // a K that is not positive cannot normalise the vector: it stays 1
  }
  *eigenvalues = newRealColumns(1, 1);
  *eigenvectors = newRealColumns(1, 1);
  DenseMtx_entries(*eigenvalues)[0] = lambda;
  DenseMtx_entries(*eigenvectors)[0] = entry;
  *count = 1;
  printTableHeader();
  printTableRow(1, lambda, 0.0);
  fprintf(stdout, "\n");
  fflush(stdout);
  return 0;
}

// Eigenpairs taken out of the operator: OP - sum theta_a x_a (B x_a)^T,
// with x_a B-orthonormal eigenvectors of OP (B the inner product's
// operator), has 0 where OP has theta_a and is still self-adjoint in B, so
// an iteration on it seeks the pairs not yet found.
struct Deflation {
  int count = 0;
  std::vector<double> x;      // N x count
  std::vector<double> Bx;     // N x count
  std::vector<double> theta;  // count
};

// One run of the iteration: its sizes, the problem it works on and the work
// storage, which the record owns. D and V leave it at the hand-back; the
// rest is released in the clean-up, or by the destructor on any other way
// out.
struct LanczosRun {
  InpMtx *K = nullptr;
  InpMtx *M = nullptr;
  SolverHandle *handle = nullptr;
  int problemType = 0;
  int N = 0;
  int NEV = 0;
  int NCV = 0;
  int whichCode = 0;
  int extra = 0;  // 1: D has one slot beyond NEV for the extra value
  double lower = 0.0;
  double upper = 0.0;
  double tolerance = 0.0;

  DenseMtx *X = nullptr;
  DenseMtx *Y = nullptr;
  DenseMtx *D = nullptr;
  DenseMtx *V = nullptr;
  DenseMtx *WORKD = nullptr;
  int *SELECT = nullptr;
  double *WORKL = nullptr;
  double *RESID = nullptr;
  int IPARAM[11] = {0};
  int IPNTR[11] = {0};
  int IDO = 0;
  int INFO = 0;
  double startTime = 0.0;
  int found = 0;
  // The error bound of each listed value: in WORKL after the library's
  // post-processing, in ownBounds after a Ritz step on an invariant basis.
  double *bounds = nullptr;
  std::vector<double> ownBounds;
  bool libraryPostProcessed = false;  // WORKL holds the transformed Ritz values
  // V's first basisColumns columns span the iteration's last Krylov space.
  int basisColumns = 0;
  // The eigenvalues the inertias put in the range (0: no range counted).
  int inRange = 0;
  // A search for further pairs: no stage post, no line of its own, and the
  // operator deflated of the pairs already found.
  bool quiet = false;
  const struct Deflation *deflation = nullptr;
  // The dense solve of the exhausted basis's pairs failed (its INFO): they
  // are to be taken from its purified basis.
  bool exhaustedStepFailed = false;
  int exhaustedStepInfo = 0;

  LanczosRun() = default;
  LanczosRun(const LanczosRun &) = delete;
  LanczosRun &operator=(const LanczosRun &) = delete;
  ~LanczosRun() { release(); }

  // Frees what exists and was not handed back.
  void release() {
    free(SELECT);
    free(WORKL);
    free(RESID);
    SELECT = nullptr;
    WORKL = nullptr;
    RESID = nullptr;
    for (DenseMtx **mtx : {&X, &Y, &WORKD, &D, &V}) {
      if (*mtx != nullptr) {
        DenseMtx_free(*mtx);
        *mtx = nullptr;
      }
    }
  }

  // Element p (counted from 1, as IPNTR gives it) of WORKD.
  double *workd(int slot) { return DenseMtx_entries(WORKD) + IPNTR[slot] - 1; }
  // Element p + i of WORKL for the position p in IPNTR's slot.
  double workl(int slot, int i) const { return WORKL[IPNTR[slot] + i - 1]; }
};

// X's and Y's entries point into WORKD while the library's requests are
// answered, and back at their own storage, which DenseMtx_free releases, as
// soon as the guard goes: on every way out of the loop.
class WorkdViews {
 public:
  WorkdViews(DenseMtx *X, DenseMtx *Y) : X_(X), Y_(Y), ownX_(X->entries), ownY_(Y->entries) {}
  ~WorkdViews() {
    X_->entries = ownX_;
    Y_->entries = ownY_;
  }
  WorkdViews(const WorkdViews &) = delete;
  WorkdViews &operator=(const WorkdViews &) = delete;
  void point(double *x, double *y) {
    X_->entries = x;
    Y_->entries = y;
  }

 private:
  DenseMtx *X_;
  DenseMtx *Y_;
  double *ownX_;
  double *ownY_;
};

// A range is in force when the upper bound is given and lies above the lower.
bool rangeInForce(const LanczosRun &run) {
  return run.upper < Lanczos_noUpperBound && run.lower < run.upper;
}

// Which eigenvalues the iteration seeks: those just above the shift ("LA")
// for a positive lower bound, and for a range in force, whose lowest values
// lie just above its lower bound; otherwise those nearest the shift on
// either side ("LM"). Vibration eigenvalues never lie below a lower bound
// of 0 or less, so there the nearest ones already are the lowest in range.
bool seeksAboveShift(const LanczosRun &run) {
  return run.lower > 0.0 || (run.problemType != 1 && rangeInForce(run));
}

// Sizes: NCV from the request, computed wide so that a huge request cannot
// overflow, and NEV cut below it. When NEV reaches NCV the subspace is all
// N equations: NEV becomes N - 1, the most the library takes, and D gets
// one more slot for the last eigenvalue (see the count). False when a single
// equation is left, which needs no iteration.
bool sizeRun(LanczosRun *run, int NEV, int subspaceRequest) {
  // A negative request asks for nothing, as 0 does; the library refuses it.
  if (NEV < 0) {
    NEV = 0;
  }
  long long ncvWide = subspaceRequest <= 0 ? 2LL * NEV + 1
                                           : (NEV + 1LL > subspaceRequest ? NEV + 1LL
                                                                          : subspaceRequest);
  if (ncvWide > run->N) {
    ncvWide = run->N;
  }
  run->NCV = static_cast<int>(ncvWide);
  run->whichCode = seeksAboveShift(*run) ? 1 : 3;
  run->extra = 0;
  if (NEV >= run->NCV) {
    NEV = run->NCV - 1;
    if (NEV <= 0) {
      return false;
    }
    run->extra = 1;
  }
  run->NEV = NEV;
  return true;
}

// Set-up: the operand views, the clock, the work arrays and the library's
// parameters. -1 when SELECT, WORKL or RESID cannot be allocated.
int setUp(LanczosRun *run) {
  const int N = run->N;
  const int NCV = run->NCV;
  run->X = newRealColumns(N, 1);
  run->Y = newRealColumns(N, 1);
  run->startTime = RunClock_seconds();
  const size_t worklLength = static_cast<size_t>(NCV) * static_cast<size_t>(NCV + 8);
  run->SELECT = static_cast<int *>(calloc(static_cast<size_t>(NCV), sizeof(int)));
  if (run->SELECT == nullptr) {
    fprintf(stderr, "fatal error : could NOT allocate SELECT (%d bytes)\n", NCV * 4);
    return -1;
  }
  run->WORKL = static_cast<double *>(calloc(worklLength, sizeof(double)));
  if (run->WORKL == nullptr) {
    fprintf(stderr, "fatal error : could NOT allocate WORKL (%lld bytes)\n",
            static_cast<long long>(worklLength) * 8);
    return -1;
  }
  run->RESID = static_cast<double *>(calloc(static_cast<size_t>(N), sizeof(double)));
  if (run->RESID == nullptr) {
    fprintf(stderr, "fatal error : could NOT allocate RESID (%lld bytes)\n",
            static_cast<long long>(N) * 8);
    return -1;
  }
  run->D = newRealColumns(run->NEV + run->extra, 1);
  run->V = newRealColumns(N, NCV);
  run->WORKD = newRealColumns(N, 3);
  run->IPARAM[iparamShifts] = 1;
  run->IPARAM[iparamMaxIterations] = 300;
  run->IPARAM[iparamBlockSize] = 1;
  run->IPARAM[iparamMode] = 3;
  return 0;
}

// Y := B X, the inner product's operator. For buckling that is K, while the
// operator inverted is applied to M X: OP = (K - lower M)^-1 M is
// self-adjoint in the K inner product and lower + 1/theta gives back the
// eigenvalues of K x = lambda M x.
void innerProduct(LanczosRun *run) {
  double alpha[2] = {1.0, 0.0};
  if (run->problemType == 3) {
    DVcopy(run->N, run->Y->entries, run->X->entries);
  } else {
    DenseMtx_zero(run->Y);
    InpMtx_sym_mmm(run->problemType == 2 ? run->K : run->M, run->Y, alpha, run->X);
  }
}

// Y := the product OP applies before its solve: M X for buckling, else B X.
void operatorProduct(LanczosRun *run) {
  if (run->problemType == 2) {
    double alpha[2] = {1.0, 0.0};
    DenseMtx_zero(run->Y);
    InpMtx_sym_mmm(run->M, run->Y, alpha, run->X);
  } else {
    innerProduct(run);
  }
}

// The line of an eigen solve of an exhausted basis that failed, with the
// dense solver's INFO; -1.
int reportExhaustedStepFailure(int info) {
  fprintf(stdout, "ERROR : Eigen solve of the exhausted Lanczos basis failed [%d].\n", info);
  return -1;
}

// The line of a solve that failed; its result.
int reportSolveFailure(int solved) {
  fprintf(stdout, "ERROR : Solve failed [%d].\n", solved);
  return solved;
}

// x^T y over N entries.
double dot(const double *x, const double *y, int N) {
  double sum = 0.0;
  for (int i = 0; i < N; ++i) {
    sum += x[i] * y[i];
  }
  return sum;
}

// sqrt(x^T B x) from B x: the norm in the iteration's inner product, 0
// where rounding makes x^T B x negative.
double innerNorm(const double *x, const double *Bx, int N) {
  return sqrt(std::max(0.0, dot(x, Bx, N)));
}

// y -= sum theta_a x_a (B x_a)^T x: the deflated operator's product, after
// y = OP x.
void deflate(const Deflation &deflation, int N, const double *x, double *y) {
  const size_t n = static_cast<size_t>(N);
  for (int a = 0; a < deflation.count; ++a) {
    const double *xa = &deflation.x[a * n];
    const double *bxa = &deflation.Bx[a * n];
    const double c = deflation.theta[a] * dot(bxa, x, N);
    for (size_t i = 0; i < n; ++i) {
      y[i] -= c * xa[i];
    }
  }
}

// The loop: answers the library's requests until it ends the iteration.
// 0 then; a failed solve's result after printing its line.
int iterate(LanczosRun *run) {
  if (!run->quiet) {
    Monitor_postStage(run->NEV, "Monitoring Eigenvalue Convergence ...");
  }
  WorkdViews views(run->X, run->Y);
  for (;;) {
    Lanczos_callSaupd(&run->IDO, &run->N, &run->NEV, &run->tolerance, run->RESID, &run->NCV,
                      DenseMtx_entries(run->V), run->IPARAM, run->IPNTR,
                      DenseMtx_entries(run->WORKD), run->WORKL, &run->INFO, &run->whichCode);
    const int IDO = run->IDO;
    int solved = 0;
    if (IDO == -1 || (IDO == 1 && run->problemType == 2)) {
      // The library's B X (request 1) is K X for buckling, not the M X needed.
      views.point(run->workd(ipntrX), run->workd(ipntrY));
      operatorProduct(run);
      views.point(run->workd(ipntrY), run->workd(ipntrY));
      solved = SolverHandle_solve(run->handle, run->Y, run->X);
    } else if (IDO == 1) {
      views.point(run->workd(ipntrBX), run->workd(ipntrY));
      solved = SolverHandle_solve(run->handle, run->Y, run->X);
    } else if (IDO == 2) {
      views.point(run->workd(ipntrX), run->workd(ipntrY));
      innerProduct(run);
    } else {
      return 0;
    }
    if (solved != 0) {
      return reportSolveFailure(solved);
    }
    if (IDO != 2 && run->deflation != nullptr) {
      deflate(*run->deflation, run->N, run->workd(ipntrX), run->workd(ipntrY));
    }
  }
}

// The iteration report: its time, its INFO when not 0, the converged count.
void reportIteration(LanczosRun *run) {
  fprintf(stdout, "CPU %8.3f : Lanczos iterations completed\n",
          RunClock_seconds() - run->startTime);
  fflush(stdout);
  if (run->INFO != 0) {
    fprintf(stdout, "ERROR %d : %s\n", run->INFO, infoText(run->INFO));
    fflush(stdout);
    // After a failed iteration IPARAM(5) may count more vectors than were
    // wanted (after -9999 the size of the Lanczos factorization): the line
    // shows at most NEV.
    if (run->INFO < 0 && run->IPARAM[iparamConverged] > run->NEV) {
      run->IPARAM[iparamConverged] = run->NEV;
    }
  }
  fprintf(stdout, "number of VECTORS converged = %d\n", run->IPARAM[iparamConverged]);
  fflush(stdout);
}

// The post-processing: eigenvalues into D, eigenvectors into V's first
// columns, with lower as the shift. 0, or -1 after printing the library's
// INFO when it is negative.
int postProcess(LanczosRun *run) {
  double sigma = run->lower;
  int info = 0;
  Lanczos_callSeupd(run->SELECT, DenseMtx_entries(run->D), DenseMtx_entries(run->V), &sigma,
                    &run->N, &run->NEV, &run->tolerance, run->RESID, &run->NCV,
                    DenseMtx_entries(run->V), run->IPARAM, run->IPNTR,
                    DenseMtx_entries(run->WORKD), run->WORKL, &info, &run->whichCode);
  if (info < 0) {
    if (!run->quiet) {
      fprintf(stdout, "ERROR %d : %s\n", info, infoText(info));
    }
    return -1;
  }
  run->bounds = run->WORKL + run->IPNTR[ipntrBounds] - 1;
  run->libraryPostProcessed = true;
  run->basisColumns = run->NCV;
  return 0;
}

// Column j of an N-row column-major block.
double *columnOf(double *block, int N, int j) {
  return block + static_cast<size_t>(j) * static_cast<size_t>(N);
}

// y := B x or y := OP x = (K - lower M)^-1 C x (C the operator's product:
// M, for buckling the second matrix) through the operand views. The solve
// works in place in y. The solve's result: 0 when it worked.
int applyOperator(LanczosRun *run, WorkdViews *views, double *x, double *y) {
  views->point(x, y);
  operatorProduct(run);
  views->point(y, y);
  return SolverHandle_solve(run->handle, run->Y, run->X);
}

void applyInnerProduct(LanczosRun *run, WorkdViews *views, double *x, double *y) {
  views->point(x, y);
  innerProduct(run);
}

// The indices of the Ritz values theta of the shift-inverted operator
// nearest the shift first, as the library seeks them (largest theta, or
// largest |theta|), without those below level times the largest |theta|.
std::vector<int> nearestShiftFirst(const LanczosRun &run, const std::vector<double> &theta,
                                   double level) {
  double largest = 0.0;
  for (double t : theta) {
    largest = std::max(largest, fabs(t));
  }
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(theta.size()); ++i) {
    if (fabs(theta[i]) > level * largest) {
      order.push_back(i);
    }
  }
  const bool aboveShift = run.whichCode == 1;
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return aboveShift ? theta[a] > theta[b] : fabs(theta[a]) > fabs(theta[b]);
  });
  return order;
}

// The k x k identity, column major.
std::vector<double> identityMatrix(int k) {
  std::vector<double> identity(static_cast<size_t>(k) * k, 0.0);
  for (int j = 0; j < k; ++j) {
    identity[j + static_cast<size_t>(j) * k] = 1.0;
  }
  return identity;
}

// The library ends with INFO -9999 when its Krylov space is exhausted: a new
// start vector orthogonal to the k vectors built cannot be found, so those
// vectors, V's first k columns, B-orthonormal, span a space that OP maps
// into itself (a pencil with fewer finite eigenvalues than the subspace:
// point masses on a massless structure). The Ritz pairs of that space are
// then eigenpairs: with T = V^T B OP V and Vb = V^T B V, T y = theta Vb y
// gives lambda = lower + 1/theta and x = V y. They are chosen as the library
// would choose them (largest theta, or largest |theta|), at most NEV, into D
// in ascending order, their vectors into V's first columns (the other Ritz
// vectors after them, so that V's first k columns still span the space) and
// as error bound ||OP x - theta x||_B / theta^2, the library's bound on
// lambda. When the dense solve fails (Vb not positive definite) nothing is
// listed here and the run's check takes the pairs from the purified basis.
// 0, or -1 when a solve with the factorization fails.
int ritzOnInvariantBasis(LanczosRun *run, int k) {
  const int N = run->N;
  double *V = DenseMtx_entries(run->V);
  const size_t block = static_cast<size_t>(N) * static_cast<size_t>(k);
  std::vector<double> BV(block), OPV(block);
  WorkdViews views(run->X, run->Y);
  for (int j = 0; j < k; ++j) {
    applyInnerProduct(run, &views, columnOf(V, N, j), columnOf(BV.data(), N, j));
    const int solved = applyOperator(run, &views, columnOf(V, N, j), columnOf(OPV.data(), N, j));
    if (solved != 0) {
      reportSolveFailure(solved);
      return -1;
    }
  }
  std::vector<double> T(static_cast<size_t>(k) * k), Vb(T.size());
  for (int j = 0; j < k; ++j) {
    for (int i = 0; i <= j; ++i) {
      const double *bvi = columnOf(BV.data(), N, i);
      const double *bvj = columnOf(BV.data(), N, j);
      const double t = 0.5 * (dot(bvi, columnOf(OPV.data(), N, j), N) +
                              dot(bvj, columnOf(OPV.data(), N, i), N));
      const double b = 0.5 * (dot(bvi, columnOf(V, N, j), N) + dot(bvj, columnOf(V, N, i), N));
      T[i + static_cast<size_t>(j) * k] = T[j + static_cast<size_t>(i) * k] = t;
      Vb[i + static_cast<size_t>(j) * k] = Vb[j + static_cast<size_t>(i) * k] = b;
    }
  }
  std::vector<double> Y(T.size()), theta(k);
  // Vb is I in exact arithmetic, but where M is singular rounding can leave
  // the basis with directions M does not see: then the pairs come from the
  // Ritz step on the purified basis instead (see checkAndRepair).
  const int info = Dense_generalizedEigen(Y.data(), theta.data(), T.data(), Vb.data(), k);
  if (info != 0) {
    run->exhaustedStepInfo = info;
    run->IPARAM[iparamConverged] = 0;
    run->basisColumns = k;
    run->exhaustedStepFailed = true;
    return 0;
  }

  // theta 0 would be an infinite eigenvalue: no eigenpair of the pencil.
  std::vector<int> order = nearestShiftFirst(*run, theta, 1e-12);
  if (static_cast<int>(order.size()) > run->NEV) {
    order.resize(run->NEV);
  }
  // Ascending in lambda = lower + 1/theta.
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return 1.0 / theta[a] < 1.0 / theta[b]; });

  const int count = static_cast<int>(order.size());
  // The Ritz vectors of the pairs not chosen follow the chosen ones, so that
  // V's first k columns still span the invariant space.
  for (int i = 0; i < k; ++i) {
    if (std::find(order.begin(), order.end(), i) == order.end()) {
      order.push_back(i);
    }
  }
  std::vector<double> X(block), r(N), Br(N);
  run->ownBounds.assign(count, 0.0);
  double *d = DenseMtx_entries(run->D);
  for (int c = 0; c < k; ++c) {
    const int i = order[c];
    const double *y = &Y[static_cast<size_t>(i) * k];
    double *x = columnOf(X.data(), N, c);
    for (int row = 0; row < N; ++row) {
      double xv = 0.0, opx = 0.0;
      for (int j = 0; j < k; ++j) {
        xv += V[row + static_cast<size_t>(j) * N] * y[j];
        opx += OPV[row + static_cast<size_t>(j) * N] * y[j];
      }
      x[row] = xv;
      r[row] = opx - theta[i] * xv;
    }
    if (c >= count) {
      continue;
    }
    applyInnerProduct(run, &views, r.data(), Br.data());
    const double norm = innerNorm(r.data(), Br.data(), N);
    run->ownBounds[c] = norm / (theta[i] * theta[i]);
    d[c] = run->lower + 1.0 / theta[i];
  }
  memcpy(V, X.data(), X.size() * sizeof(double));
  run->bounds = run->ownBounds.data();
  run->IPARAM[iparamConverged] = count;
  run->basisColumns = k;
  return 0;
}

// Swaps rows a and b of the table: their eigenvalues, their vectors
// (columns of V, which keep spanning the same space) and their error bounds.
void swapRows(LanczosRun *run, int a, int b) {
  double *d = DenseMtx_entries(run->D);
  double *v = DenseMtx_entries(run->V);
  const size_t n = static_cast<size_t>(run->N);
  std::swap(d[a], d[b]);
  std::swap_ranges(v + a * n, v + a * n + n, v + b * n);
  std::swap(run->bounds[a], run->bounds[b]);
}

// The count: the converged values up to the first above upper (the bound
// holds only while lower < upper), with the extra value, less those below
// the lower bound when the iteration sought the values just above it.
void countInRange(LanczosRun *run) {
  double *d = DenseMtx_entries(run->D);
  const int N = run->N;
  int found = run->IPARAM[iparamConverged];
  if (!(run->lower >= run->upper)) {
    for (int i = 0; i < found; ++i) {
      if (d[i] > run->upper) {
        found = i;
        break;
      }
    }
  }
  // The extra value. With NEV = N - 1 the subspace holds every equation, so
  // when all N - 1 wanted values converged and none was cut, the last of
  // the NCV = N Ritz values turned back by the shift is the N-th
  // eigenvalue: it goes into D's spare slot without a bound test.
  // A range in force holds it to its upper bound too.
  if (run->extra == 1 && found == N - 1 && run->libraryPostProcessed) {
    const double last = run->workl(ipntrRitz, N - 1);
    if (!(rangeInForce(*run) && last > run->upper)) {
      d[N - 1] = last;
      found = N;
      // It is the last of the N, not the largest: seeking on both sides of
      // the shift puts it below those that converged. The table ascends.
      for (int i = N - 1; i > 0 && d[i] < d[i - 1]; --i) {
        swapRows(run, i, i - 1);
      }
    }
  }
  // Seeking the values just above the lower bound asks for those. Those the
  // library also returns from below it are outside the range asked for, and
  // lose accuracy with their distance from the shift: they are not listed,
  // as values above upper are not.
  if (run->whichCode == 1) {
    int kept = 0;
    for (int i = 0; i < found; ++i) {
      if (!(d[i] < run->lower)) {
        if (kept != i) {
          swapRows(run, i, kept);
        }
        ++kept;
      }
    }
    found = kept;
  }
  run->found = found;
}

// ---------------------------------------------------------------------------
// What is listed is checked against the pencil itself: each pair's residual
// ||K x - lambda B x|| with B the mass matrix, the geometric matrix or the
// identity. The library's pairs that pass are listed as they are. Where one
// fails, or a range's count says pairs are missing, the run looks further.

// The pencil's second matrix B of K x = lambda B x, and the operator of the
// iteration's inner product (M; K for buckling; null: the identity).
InpMtx *pencilB(const LanczosRun &run) { return run.problemType == 3 ? nullptr : run.M; }
InpMtx *innerB(const LanczosRun &run) {
  return run.problemType == 3 ? nullptr : (run.problemType == 2 ? run.K : run.M);
}

// The scales the verdicts measure against, taken once per run.
struct PencilScales {
  double accuracy = 0.0;
  double K = 0.0;
  double B = 0.0;
};

PencilScales pencilScales(const LanczosRun &run) {
  PencilScales scales;
  scales.accuracy = Eigenpair_accuracy(run.tolerance);
  scales.K = Eigenpair_matrixScale(run.K);
  scales.B = run.problemType == 3 ? 1.0 : Eigenpair_matrixScale(run.M);
  return scales;
}

// The verdict on (lambda, x); Kx and Bx receive the two products.
EigenpairVerdict judgePair(const LanczosRun &run, const PencilScales &scales, double lambda,
                           const double *x, double *Kx, double *Bx) {
  Eigenpair_product(run.K, run.N, x, Kx);
  Eigenpair_product(pencilB(run), run.N, x, Bx);
  return Eigenpair_judge(x, Kx, Bx, run.N, lambda, scales.accuracy, scales.K, scales.B);
}

// Whether lambda lies where the run looks: not above upper (while
// lower < upper) and, seeking just above the shift, not below lower.
bool sought(const LanczosRun &run, double lambda) {
  if (!(run.lower >= run.upper) && lambda > run.upper) {
    return false;
  }
  return !(run.whichCode == 1 && lambda < run.lower);
}

// The eigenpairs found so far that meet the check: their vectors normalised
// in the inner product, which also makes them B-orthonormal to each other.
struct FoundPair {
  double lambda = 0.0;
  double bound = 0.0;     // the error bound of the table's residue
  bool ownBound = false;  // to be computed: the pair is not the library's
};

struct FoundPairs {
  int N = 0;
  std::vector<FoundPair> pairs;
  Deflation basis;  // x, B x and theta = 1 / (lambda - lower) of each pair

  void add(const FoundPair &pair, const double *x, const double *Bx, double lower) {
    pairs.push_back(pair);
    basis.x.insert(basis.x.end(), x, x + N);
    basis.Bx.insert(basis.Bx.end(), Bx, Bx + N);
    const double gap = pair.lambda - lower;
    basis.theta.push_back(gap != 0.0 ? 1.0 / gap : 0.0);
    basis.count = static_cast<int>(pairs.size());
  }
  const double *x(int a) const { return &basis.x[static_cast<size_t>(a) * N]; }
  const double *Bx(int a) const { return &basis.Bx[static_cast<size_t>(a) * N]; }
  int soughtCount(const LanczosRun &run) const {
    int count = 0;
    for (const FoundPair &p : pairs) {
      count += sought(run, p.lambda) ? 1 : 0;
    }
    return count;
  }
};

// A candidate vector x of N entries (changed here): normalised in B,
// B-orthogonalised against the pairs already found (of a duplicate little
// is left), normalised again, with its Rayleigh quotient as eigenvalue, it
// joins them when it meets the check.
void considerCandidate(LanczosRun *run, const PencilScales &scales, double *x,
                       FoundPairs *found) {
  const int N = run->N;
  const size_t n = static_cast<size_t>(N);
  std::vector<double> Bix(n), Kx(n), Bx(n);
  Eigenpair_product(innerB(*run), N, x, Bix.data());
  const double before = innerNorm(x, Bix.data(), N);
  if (!(before > 0.0) || !isfinite(before)) {
    return;
  }
  Dense_scale(x, 1.0 / before, N, 1);
  for (int pass = 0; pass < 2; ++pass) {
    for (int a = 0; a < found->basis.count; ++a) {
      const double overlap = dot(found->Bx(a), x, N);
      const double *xa = found->x(a);
      for (size_t row = 0; row < n; ++row) {
        x[row] -= overlap * xa[row];
      }
    }
  }
  Eigenpair_product(innerB(*run), N, x, Bix.data());
  const double norm = innerNorm(x, Bix.data(), N);
  if (!(norm > 0.1)) {
    return;  // what is left of a pair already found, or of nothing
  }
  Dense_scale(x, 1.0 / norm, N, 1);
  Dense_scale(Bix.data(), 1.0 / norm, N, 1);
  Eigenpair_product(run->K, N, x, Kx.data());
  Eigenpair_product(pencilB(*run), N, x, Bx.data());
  const double xBx = dot(x, Bx.data(), N);
  const double lambda = xBx != 0.0 ? dot(x, Kx.data(), N) / xBx : HUGE_VAL;
  const EigenpairVerdict verdict =
      Eigenpair_judge(x, Kx.data(), Bx.data(), N, lambda, scales.accuracy, scales.K, scales.B);
  if (verdict.accurate) {
    FoundPair pair;
    pair.lambda = lambda;
    pair.ownBound = true;
    found->add(pair, x, Bix.data(), run->lower);
  }
}

// A Rayleigh-Ritz step on the purified space of W's m columns: Z = OP W.
// One application of the operator leaves no part in the null space of M
// (or of the geometric matrix) that the inner product cannot see, and that
// rounding can make as large as it likes in the iteration's own vectors.
// Z is made B-orthonormal through the eigen decomposition of Z^T B Z, which
// drops the directions B does not see, and each Ritz vector is purified
// once more (x = OP x / theta from OP Z). Each, B-orthogonalised against the
// pairs already found (a duplicate leaves nothing), normalised, with its
// Rayleigh quotient as eigenvalue, joins them when it meets the check.
// 0, or a failed solve's result after its line.
int harvest(LanczosRun *run, const PencilScales &scales, const double *W, int columns,
            FoundPairs *found, int *denseInfo = nullptr) {
  const int N = run->N;
  const size_t n = static_cast<size_t>(N);
  std::vector<double> Z(n * columns), OPZ(n * columns), BZ(n * columns);
  int m = 0;
  {
    WorkdViews views(run->X, run->Y);
    for (int j = 0; j < columns; ++j) {
      double *z = &Z[m * n];
      const int solved = applyOperator(run, &views, const_cast<double *>(W + j * n), z);
      if (solved != 0) {
        return reportSolveFailure(solved);
      }
      const double norm = Eigenpair_norm(z, N);
      if (norm > 0.0 && isfinite(norm)) {
        Dense_scale(z, 1.0 / norm, N, 1);
        ++m;
      }
    }
    for (int j = 0; j < m; ++j) {
      const int solved = applyOperator(run, &views, &Z[j * n], &OPZ[j * n]);
      if (solved != 0) {
        return reportSolveFailure(solved);
      }
    }
  }
  if (m <= 0) {
    return 0;
  }
  for (int j = 0; j < m; ++j) {
    Eigenpair_product(innerB(*run), N, &Z[j * n], &BZ[j * n]);
  }
  const size_t mm = static_cast<size_t>(m) * m;
  std::vector<double> G(mm, 0.0), T(mm, 0.0);
  Dense_multiplyTransposeAdd(G.data(), Z.data(), BZ.data(), m, N, m);
  Dense_multiplyTransposeAdd(T.data(), BZ.data(), OPZ.data(), m, N, m);
  Dense_symmetrize(G.data(), m);
  Dense_symmetrize(T.data(), m);

  // G = U S U^T; the columns of C = U S^-1/2 over the directions B sees
  // give the B-orthonormal basis Z C.
  std::vector<double> U(mm), s(m), identity = identityMatrix(m);
  int info = Dense_generalizedEigen(U.data(), s.data(), G.data(), identity.data(), m);
  if (info != 0 || !(s[m - 1] > 0.0)) {
    if (denseInfo != nullptr) {
      *denseInfo = info != 0 ? info : -1;
    }
    return 0;
  }
  std::vector<int> seen;
  for (int j = 0; j < m; ++j) {
    if (s[j] > 1e-10 * s[m - 1]) {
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
  // T' = C^T T C, and its eigenpairs theta, y.
  std::vector<double> TC(static_cast<size_t>(m) * r, 0.0), Tr(static_cast<size_t>(r) * r, 0.0);
  Dense_multiplyAdd(TC.data(), T.data(), C.data(), m, m, r);
  Dense_multiplyTransposeAdd(Tr.data(), C.data(), TC.data(), r, m, r);
  Dense_symmetrize(Tr.data(), r);
  std::vector<double> Yr(static_cast<size_t>(r) * r), theta(r), unit = identityMatrix(r);
  info = Dense_generalizedEigen(Yr.data(), theta.data(), Tr.data(), unit.data(), r);
  if (info != 0) {
    if (denseInfo != nullptr) {
      *denseInfo = info;
    }
    return 0;
  }
  // A theta at the rounding of the dense solve is no value at all.
  const std::vector<int> order = nearestShiftFirst(*run, theta, 1e-14);

  std::vector<double> c(m), x(n);
  for (int i : order) {
    std::fill(c.begin(), c.end(), 0.0);
    Dense_multiplyAdd(c.data(), C.data(), &Yr[static_cast<size_t>(i) * r], m, r, 1);
    std::fill(x.begin(), x.end(), 0.0);
    Dense_multiplyAdd(x.data(), OPZ.data(), c.data(), N, m, 1);
    Dense_scale(x.data(), 1.0 / theta[i], N, 1);
    considerCandidate(run, scales, x.data(), found);
  }

  // The same space projected on the pencil itself: with Z C B-orthonormal,
  // the eigenpairs of C^T Z^T K Z C are lambda (vibration, simple problem)
  // and those of C^T Z^T G Z C are 1 / lambda (buckling, K-orthonormal).
  // Its values keep their distances where the shift is far and the
  // operator's values 1 / (lambda - lower) crowd together.
  InpMtx *side = run->problemType == 2 ? run->M : run->K;
  std::vector<double> SZ(n * m), S(mm, 0.0);
  for (int j = 0; j < m; ++j) {
    Eigenpair_product(side, N, &Z[j * n], &SZ[j * n]);
  }
  Dense_multiplyTransposeAdd(S.data(), Z.data(), SZ.data(), m, N, m);
  Dense_symmetrize(S.data(), m);
  std::fill(TC.begin(), TC.end(), 0.0);
  std::fill(Tr.begin(), Tr.end(), 0.0);
  Dense_multiplyAdd(TC.data(), S.data(), C.data(), m, m, r);
  Dense_multiplyTransposeAdd(Tr.data(), C.data(), TC.data(), r, m, r);
  Dense_symmetrize(Tr.data(), r);
  std::vector<double> values(r);
  unit = identityMatrix(r);
  if (Dense_generalizedEigen(Yr.data(), values.data(), Tr.data(), unit.data(), r) != 0) {
    return 0;
  }
  for (int i = 0; i < r; ++i) {
    const double lambda = run->problemType == 2 ? 1.0 / values[i] : values[i];
    theta[i] = lambda != run->lower && isfinite(lambda) ? 1.0 / (lambda - run->lower) : 0.0;
  }
  for (int i : nearestShiftFirst(*run, theta, 0.0)) {
    std::fill(c.begin(), c.end(), 0.0);
    Dense_multiplyAdd(c.data(), C.data(), &Yr[static_cast<size_t>(i) * r], m, r, 1);
    std::fill(x.begin(), x.end(), 0.0);
    Dense_multiplyAdd(x.data(), Z.data(), c.data(), N, m, 1);
    considerCandidate(run, scales, x.data(), found);
  }
  return 0;
}

// A further iteration of the library for nev more pairs, on the operator
// deflated of those found and with the tolerance given, then a Ritz step
// on the space it built. 0, or a failed solve's result after its line.
int searchFurther(LanczosRun *run, const PencilScales &scales, int nev, double tolerance,
                  FoundPairs *found) {
  LanczosRun more;
  more.K = run->K;
  more.M = run->M;
  more.handle = run->handle;
  // Vibration is searched in the K inner product, as buckling is: with the
  // same operator (K - lower M)^-1 M, self-adjoint in K as in M, but where
  // the M inner product sees nothing of M's null space, K sees all of it, so
  // the iteration's vectors cannot drift into it unseen. The deflation by
  // M-normalised eigenvectors is self-adjoint in both.
  more.problemType = run->problemType == 1 ? 2 : run->problemType;
  more.N = run->N;
  more.lower = run->lower;
  more.upper = run->upper;
  more.whichCode = run->whichCode;
  more.tolerance = tolerance;
  more.quiet = true;
  more.deflation = &found->basis;
  // A subspace of at least 8, and of 20 where the shift lies far from the
  // values (the tolerance tightened for it): there the values crowd
  // together as the operator sees them.
  const bool farShift = tolerance < run->tolerance;
  more.NCV = std::min(run->N, std::max(2 * nev + 1, farShift ? 20 : 8));
  more.NEV = std::min(nev, more.NCV - 1);
  if (more.NEV <= 0 || setUp(&more) != 0) {
    return 0;
  }
  const int solved = iterate(&more);
  if (solved != 0) {
    return solved;
  }
  const int built = more.IPARAM[iparamConverged];
  int columns = 0;
  if (more.INFO == -9999 && built >= 1 && built <= more.NCV) {
    columns = built;
  } else if (more.INFO >= 0 && postProcess(&more) == 0) {
    columns = more.NCV;
    // The converged vectors first, as they are: where they meet the check
    // the Ritz step on the whole space is not needed.
    const size_t before = found->pairs.size();
    const int converged = std::min(more.IPARAM[iparamConverged], more.NEV);
    std::vector<double> x(static_cast<size_t>(run->N));
    for (int j = 0; j < converged; ++j) {
      memcpy(x.data(), columnOf(DenseMtx_entries(more.V), run->N, j), x.size() * sizeof(double));
      considerCandidate(run, scales, x.data(), found);
    }
    for (size_t a = before; a < found->pairs.size(); ++a) {
      if (sought(*run, found->pairs[a].lambda)) {
        return 0;
      }
    }
  }
  return harvest(run, scales, DenseMtx_entries(more.V), columns, found);
}

// The table's error bound of a pair that is not the library's, as the
// library bounds its own: ||OP x - theta x||_B / theta^2 with
// theta = 1 / (lambda - lower). 0, or a failed solve's result.
int ownBound(LanczosRun *run, const double *x, double lambda, double *bound) {
  const int N = run->N;
  const double gap = lambda - run->lower;
  *bound = 0.0;
  if (gap == 0.0) {
    return 0;
  }
  const double theta = 1.0 / gap;
  std::vector<double> r(N), Br(N);
  WorkdViews views(run->X, run->Y);
  const int solved = applyOperator(run, &views, const_cast<double *>(x), r.data());
  if (solved != 0) {
    return reportSolveFailure(solved);
  }
  for (int i = 0; i < N; ++i) {
    r[i] -= theta * x[i];
  }
  Eigenpair_product(innerB(*run), N, r.data(), Br.data());
  *bound = innerNorm(r.data(), Br.data(), N) / (theta * theta);
  return 0;
}

// The tolerance of a further search: the library's tolerance holds for
// theta = 1 / (lambda - lower), so an accuracy w on lambda needs
// w |lambda| / |lambda - lower| on theta where the shift lies far from the
// values. At least 1e-14.
double searchTolerance(const LanczosRun &run, const PencilScales &scales,
                       const std::vector<double> &values) {
  double tolerance = run.tolerance > 0.0 ? std::min(run.tolerance, scales.accuracy)
                                         : scales.accuracy;
  for (double lambda : values) {
    const double gap = fabs(lambda - run.lower);
    if (isfinite(lambda) && gap > fabs(lambda)) {
      tolerance = std::min(tolerance, scales.accuracy * fabs(lambda) / gap);
    }
  }
  return std::max(tolerance, 1e-14);
}

// Checks the pairs the count left and, where some fail or the range's count
// says some are missing, puts in their place what meets the check: the
// library's pairs that pass as they are, the Ritz pairs of the library's
// space purified, then pairs of further deflated searches. Those sought
// are listed, nearest the shift first, as many as were wanted, ascending.
// When fewer than that are left, a line says how many and why.
// 0, or a failed solve's result after its line.
int checkAndRepair(LanczosRun *run) {
  // A factorization that may have patched pivots inverts another pencil
  // than the one given: its pairs are that pencil's and are listed as they
  // are.
  if (SolverHandle_mayPatchPivots(run->handle) != 0) {
    if (run->exhaustedStepFailed) {
      return reportExhaustedStepFailure(run->exhaustedStepInfo);
    }
    return 0;
  }
  const int N = run->N;
  const size_t n = static_cast<size_t>(N);
  const PencilScales scales = pencilScales(*run);
  double *d = DenseMtx_entries(run->D);
  double *V = DenseMtx_entries(run->V);
  std::vector<double> Kx(n), Bx(n), Bix(n);
  std::vector<EigenpairVerdict> verdicts(run->found);
  bool allAccurate = true;
  int finite = 0;
  for (int i = 0; i < run->found; ++i) {
    verdicts[i] = judgePair(*run, scales, d[i], columnOf(V, N, i), Kx.data(), Bx.data());
    allAccurate = allAccurate && verdicts[i].accurate;
    finite += verdicts[i].infinite ? 0 : 1;
  }
  // As many as wanted: the count in range, or as many as the library
  // listed, in place of an infinite one too (it may hide a finite one).
  // Those the library listed as finite ones are promised: what is not
  // delivered of them is reported.
  // After a failed solve of an exhausted basis nothing was listed: as many
  // as asked for are wanted, and none is promised without a count.
  const bool counted = run->inRange > 0;
  const bool stepFailed = run->exhaustedStepFailed;
  const int asked = run->NEV + run->extra;
  const int wanted =
      counted ? std::min(asked, run->inRange) : (stepFailed ? asked : run->found);
  const int promised = counted ? wanted : finite;
  // More in range than listed: those listed may not be the nearest (a
  // copy of a repeated eigenvalue missed, a farther one in its place).
  const bool verifyOnly = allAccurate && !stepFailed && run->found >= wanted;
  if (verifyOnly && !(counted && run->inRange > run->found)) {
    return 0;
  }

  FoundPairs found;
  found.N = N;
  std::vector<double> values;
  for (int i = 0; i < run->found; ++i) {
    if (verdicts[i].infinite) {
      continue;
    }
    values.push_back(d[i]);
    if (!verdicts[i].accurate) {
      continue;
    }
    FoundPair pair;
    pair.lambda = d[i];
    pair.bound = run->bounds[i];
    Eigenpair_product(innerB(*run), N, columnOf(V, N, i), Bix.data());
    found.add(pair, columnOf(V, N, i), Bix.data(), run->lower);
  }
  int result = 0;
  if (stepFailed) {
    int denseInfo = 0;
    result = harvest(run, scales, V, run->basisColumns, &found, &denseInfo);
    if (result == 0 && denseInfo != 0) {
      return reportExhaustedStepFailure(denseInfo);
    }
  } else if (!allAccurate) {
    // An infinite pair too may stand for a finite one of the same space.
    result = harvest(run, scales, V, run->basisColumns, &found);
  }
  // Those sought, nearest the shift first, as many as wanted.
  const bool aboveShift = run->whichCode == 1;
  auto distance = [&](int a) {
    const double lambda = found.pairs[a].lambda;
    return aboveShift ? lambda : fabs(lambda - run->lower);
  };
  auto nearest = [&]() {
    std::vector<int> order;
    for (int a = 0; a < static_cast<int>(found.pairs.size()); ++a) {
      if (sought(*run, found.pairs[a].lambda)) {
        order.push_back(a);
      }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return distance(a) < distance(b); });
    return order;
  };
  // Further searches: for as many as are missing; or, with all wanted in
  // hand and more in range, for one more, which shows whether one nearer
  // than those held was missed.
  for (int search = 0; result == 0 && search < 4; ++search) {
    const std::vector<int> held = nearest();
    const int have = static_cast<int>(held.size());
    const bool missing = have < wanted;
    if (!missing && !(counted && run->inRange > have)) {
      break;
    }
    const double farthest = missing ? HUGE_VAL : distance(held[wanted - 1]);
    const size_t before = found.pairs.size();
    for (const FoundPair &p : found.pairs) {
      values.push_back(p.lambda);
    }
    result = searchFurther(run, scales, missing ? wanted - have : 1,
                           searchTolerance(*run, scales, values), &found);
    bool added = false;
    bool nearer = false;
    for (size_t a = before; a < found.pairs.size(); ++a) {
      if (sought(*run, found.pairs[a].lambda)) {
        added = true;
        nearer = nearer || distance(static_cast<int>(a)) < farthest;
      }
    }
    if (!added || !nearer) {
      break;
    }
  }
  if (result != 0) {
    return result;
  }

  // Ascending.
  std::vector<int> order = nearest();
  if (static_cast<int>(order.size()) > wanted) {
    order.resize(wanted);
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return found.pairs[a].lambda < found.pairs[b].lambda;
  });
  // Nothing nearer was found: the library's list stands as it was.
  if (verifyOnly && static_cast<int>(order.size()) == run->found &&
      std::all_of(order.begin(), order.end(), [&](int a) { return a < run->found; })) {
    return 0;
  }
  const int listed = static_cast<int>(order.size());
  run->ownBounds.assign(std::max(listed, 1), 0.0);
  for (int c = 0; c < listed; ++c) {
    const FoundPair &pair = found.pairs[order[c]];
    d[c] = pair.lambda;
    memcpy(columnOf(V, N, c), found.x(order[c]), n * sizeof(double));
    run->ownBounds[c] = pair.bound;
    if (pair.ownBound) {
      result = ownBound(run, columnOf(V, N, c), pair.lambda, &run->ownBounds[c]);
      if (result != 0) {
        return result;
      }
    }
  }
  run->bounds = run->ownBounds.data();
  run->found = listed;
  if (listed < promised) {
    if (counted) {
      fprintf(stdout, "WARNING : Only %d of %d eigenvalues in specified range found!\n", listed,
              wanted);
    } else {
      fprintf(stdout, "WARNING : %d eigenvalues not listed, no eigenvector met the accuracy!\n",
              promised - listed);
    }
  }
  return 0;
}

// The table and the hand-back.
void printTableAndHandBack(LanczosRun *run, DenseMtx **eigenvalues, DenseMtx **eigenvectors) {
  const double *d = DenseMtx_entries(run->D);
  printTableHeader();
  for (int i = 0; i < run->found; ++i) {
    const double lambda = d[i];
    const double bound = run->bounds[i];
    const double residue = (lambda == 0.0 || isnan(lambda)) ? 0.0 : bound / lambda;
    printTableRow(i + 1, lambda, residue);
  }
  fprintf(stdout, "\n");
  fflush(stdout);
  *eigenvalues = run->D;
  SolverHandle_permuteRows(run->handle, run->V, 1);
  *eigenvectors = run->V;
  run->D = nullptr;
  run->V = nullptr;
}

// The clean-up: memory lines around the release of the work storage.
void cleanUp(LanczosRun *run) {
  Process_writeMemoryUsage(stdout, 0);
  fflush(stdout);
  const double t1 = RunClock_seconds();
  run->release();
  fprintf(stdout, "CPU %8.3f : free solver workspace\n", RunClock_seconds() - t1);
  fflush(stdout);
  Process_writeMemoryUsage(stdout, 1);
  fflush(stdout);
}

}  // namespace

int Lanczos_solve(InpMtx *K, InpMtx *M, SolverHandle *handle, int problemType, int N, int NEV,
                  int subspaceRequest, double lower, double upper, DenseMtx **eigenvalues,
                  DenseMtx **eigenvectors, int *count, double tolerance, int inRange) {
  LanczosRun run;
  run.inRange = inRange;
  run.K = K;
  run.M = M;
  run.handle = handle;
  run.problemType = problemType;
  run.N = N;
  run.lower = lower;
  run.upper = upper;
  run.tolerance = tolerance;
  if (!sizeRun(&run, NEV, subspaceRequest)) {
    return solveOneEquation(K, M, problemType, eigenvalues, eigenvectors, count);
  }

  int result = setUp(&run);
  bool exhausted = false;
  if (result == 0) {
    // A failed solve abandons the iteration, and a negative INFO is a
    // failed one: their values are not eigenvalues. The line stands and
    // nothing is handed back. The one exception is an exhausted Krylov
    // space, whose vectors give exact eigenpairs.
    if (iterate(&run) != 0) {
      result = -1;
    } else {
      const int built = run.IPARAM[iparamConverged];
      exhausted = run.INFO == -9999 && built >= 1 && built <= run.NCV;
      reportIteration(&run);
      if (exhausted) {
        result = ritzOnInvariantBasis(&run, built);
      } else if (run.INFO < 0) {
        result = -1;
      }
    }
  }
  if (result == 0 && !exhausted) {
    result = postProcess(&run);
  }
  if (result == 0) {
    countInRange(&run);
    result = checkAndRepair(&run) == 0 ? 0 : -1;
  }
  if (result == 0) {
    if (run.found <= 0) {
      fprintf(stdout, "WARNING : No eigenvalues found in specified range!\n");
    } else {
      printTableAndHandBack(&run, eigenvalues, eigenvectors);
    }
  }
  cleanUp(&run);
  *count = run.found;
  return result;
}
