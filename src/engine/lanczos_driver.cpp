#include "engine/lanczos_driver.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "engine/dense_lapack.h"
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

// The line of a solve that failed; its result.
int reportSolveFailure(int solved) {
  fprintf(stdout, "ERROR : Solve failed [%d].\n", solved);
  return solved;
}

// The loop: answers the library's requests until it ends the iteration.
// 0 then; a failed solve's result after printing its line.
int iterate(LanczosRun *run) {
  Monitor_postStage(run->NEV, "Monitoring Eigenvalue Convergence ...");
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
    fprintf(stdout, "ERROR %d : %s\n", info, infoText(info));
    return -1;
  }
  run->bounds = run->WORKL + run->IPNTR[ipntrBounds] - 1;
  run->libraryPostProcessed = true;
  return 0;
}

// Column j of an N-row column-major block.
double *columnOf(double *block, int N, int j) {
  return block + static_cast<size_t>(j) * static_cast<size_t>(N);
}

// x^T y over N entries.
double dot(const double *x, const double *y, int N) {
  double sum = 0.0;
  for (int i = 0; i < N; ++i) {
    sum += x[i] * y[i];
  }
  return sum;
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

// The library ends with INFO -9999 when its Krylov space is exhausted: a new
// start vector orthogonal to the k vectors built cannot be found, so those
// vectors, V's first k columns, B-orthonormal, span a space that OP maps
// into itself (a pencil with fewer finite eigenvalues than the subspace:
// point masses on a massless structure). The Ritz pairs of that space are
// then eigenpairs: with T = V^T B OP V and Vb = V^T B V, T y = theta Vb y
// gives lambda = lower + 1/theta and x = V y. They are chosen as the library
// would choose them (largest theta, or largest |theta|), at most NEV, into D
// in ascending order, their vectors into V's first columns and as error
// bound ||OP x - theta x||_B / theta^2, the library's bound on lambda.
// 0, or -1 when the dense solve or a solve with the factorization fails.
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
  if (Dense_generalizedEigen(Y.data(), theta.data(), T.data(), Vb.data(), k) != 0) {
    return -1;
  }

  // theta 0 would be an infinite eigenvalue: no eigenpair of the pencil.
  double largest = 0.0;
  for (double t : theta) {
    largest = std::max(largest, fabs(t));
  }
  std::vector<int> order;
  for (int i = 0; i < k; ++i) {
    if (fabs(theta[i]) > 1e-12 * largest) {
      order.push_back(i);
    }
  }
  const bool aboveShift = run->whichCode == 1;
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return aboveShift ? theta[a] > theta[b] : fabs(theta[a]) > fabs(theta[b]);
  });
  if (static_cast<int>(order.size()) > run->NEV) {
    order.resize(run->NEV);
  }
  // Ascending in lambda = lower + 1/theta.
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return 1.0 / theta[a] < 1.0 / theta[b]; });

  const int count = static_cast<int>(order.size());
  std::vector<double> X(static_cast<size_t>(N) * count), r(N), Br(N);
  run->ownBounds.assign(count, 0.0);
  double *d = DenseMtx_entries(run->D);
  for (int c = 0; c < count; ++c) {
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
    applyInnerProduct(run, &views, r.data(), Br.data());
    const double norm = sqrt(std::max(0.0, dot(r.data(), Br.data(), N)));
    run->ownBounds[c] = norm / (theta[i] * theta[i]);
    d[c] = run->lower + 1.0 / theta[i];
  }
  memcpy(V, X.data(), X.size() * sizeof(double));
  run->bounds = run->ownBounds.data();
  run->IPARAM[iparamConverged] = count;
  return 0;
}

// Keeps row `to` of the table from row `from`: its eigenvalue, its vector
// (a column of V) and its error bound.
void moveRow(LanczosRun *run, int from, int to) {
  double *d = DenseMtx_entries(run->D);
  double *v = DenseMtx_entries(run->V);
  const size_t n = static_cast<size_t>(run->N);
  d[to] = d[from];
  memmove(v + to * n, v + from * n, n * sizeof(double));
  run->bounds[to] = run->bounds[from];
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
          moveRow(run, i, kept);
        }
        ++kept;
      }
    }
    found = kept;
  }
  run->found = found;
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
                  DenseMtx **eigenvectors, int *count, double tolerance) {
  LanczosRun run;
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
