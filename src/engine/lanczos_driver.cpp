#include "engine/lanczos_driver.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "engine/eigen_library_calls.h"
#include "monitor/memory_report.h"
#include "monitor/monitor_posts.h"
#include "platform/exp3_format.h"
#include "platform/run_clock.h"

namespace {

// 1 / (2 x 3.14159265358): the factor from eigenvalue to cycles of the table.
const double cyclesPerRadian = 0.15915494309239148;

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

}  // namespace

int Lanczos_solve(InpMtx *K, InpMtx *M, SolverHandle *handle, int problemType, int N, int NEV,
                  int subspaceRequest, double lower, double upper, DenseMtx **eigenvalues,
                  DenseMtx **eigenvectors, int *count, double tolerance) {
  // A negative request asks for nothing, as 0 does; the library refuses it.
  if (NEV < 0) {
    NEV = 0;
  }
  // Subspace size, computed wide so that a huge request cannot overflow.
  long long ncvWide = subspaceRequest <= 0 ? 2LL * NEV + 1
                                           : (NEV + 1LL > subspaceRequest ? NEV + 1LL
                                                                          : subspaceRequest);
  if (ncvWide > N) {
    ncvWide = N;
  }
  int NCV = static_cast<int>(ncvWide);
  int whichCode = lower > 0.0 ? 1 : 3;
  int extra = 0;
  if (NEV >= NCV) {
    NEV = NCV - 1;
    if (NEV <= 0) {
      return solveOneEquation(K, M, problemType, eigenvalues, eigenvectors, count);
    }
    extra = 1;
  }

  int result = 0;
  int found = 0;
  DenseMtx *X = newRealColumns(N, 1);
  DenseMtx *Y = newRealColumns(N, 1);
  double *const ownX = DenseMtx_entries(X);
  double *const ownY = DenseMtx_entries(Y);
  const double t0 = RunClock_seconds();
  DenseMtx *D = nullptr;
  DenseMtx *V = nullptr;
  DenseMtx *WORKD = nullptr;
  const size_t worklLength = static_cast<size_t>(NCV) * static_cast<size_t>(NCV + 8);
  int *SELECT = static_cast<int *>(calloc(static_cast<size_t>(NCV), sizeof(int)));
  double *WORKL = nullptr;
  double *RESID = nullptr;
  if (SELECT == nullptr) {
    fprintf(stderr, "fatal error : could NOT allocate SELECT (%d bytes)\n", NCV * 4);
    result = -1;
  } else if ((WORKL = static_cast<double *>(calloc(worklLength, sizeof(double)))) == nullptr) {
    fprintf(stderr, "fatal error : could NOT allocate WORKL (%lld bytes)\n",
            static_cast<long long>(worklLength) * 8);
    result = -1;
  } else if ((RESID = static_cast<double *>(calloc(static_cast<size_t>(N), sizeof(double)))) ==
             nullptr) {
    fprintf(stderr, "fatal error : could NOT allocate RESID (%lld bytes)\n",
            static_cast<long long>(N) * 8);
    result = -1;
  }

  if (result == 0) {
    D = newRealColumns(NEV + extra, 1);
    V = newRealColumns(N, NCV);
    WORKD = newRealColumns(N, 3);
    double *const workd = DenseMtx_entries(WORKD);
    int IPARAM[11] = {0};
    int IPNTR[11] = {0};
    IPARAM[0] = 1;    // exact shifts
    IPARAM[2] = 300;  // restart iterations at most
    IPARAM[3] = 1;    // block size
    IPARAM[6] = 3;    // shift-invert
    int IDO = 0;
    int INFO = 0;
    double alpha[2] = {1.0, 0.0};
    Monitor_postStage(NEV, "Monitoring Eigenvalue Convergence ...");

    // Y := B X, the inner product's operator. For buckling that is K, while
    // the operator inverted is applied to M X: OP = (K - lower M)^-1 M is
    // self-adjoint in the K inner product and lower + 1/theta gives back
    // the eigenvalues of K x = lambda M x.
    auto innerProduct = [&](void) {
      if (problemType == 3) {
        DVcopy(N, Y->entries, X->entries);
      } else {
        DenseMtx_zero(Y);
        InpMtx_sym_mmm(problemType == 2 ? K : M, Y, alpha, X);
      }
    };
    auto operatorProduct = [&](void) {
      if (problemType == 2) {
        DenseMtx_zero(Y);
        InpMtx_sym_mmm(M, Y, alpha, X);
      } else {
        innerProduct();
      }
    };

    bool solveFailed = false;
    for (;;) {
      Lanczos_callSaupd(&IDO, &N, &NEV, &tolerance, RESID, &NCV, DenseMtx_entries(V), IPARAM,
                        IPNTR, workd, WORKL, &INFO, &whichCode);
      int solved = 0;
      if (IDO == -1 || (IDO == 1 && problemType == 2)) {
        // The library's B X (request 1) is K X for buckling, not the M X needed.
        X->entries = workd + IPNTR[0] - 1;
        Y->entries = workd + IPNTR[1] - 1;
        operatorProduct();
        X->entries = Y->entries;
        solved = SolverHandle_solve(handle, Y, X);
      } else if (IDO == 1) {
        X->entries = workd + IPNTR[2] - 1;
        Y->entries = workd + IPNTR[1] - 1;
        solved = SolverHandle_solve(handle, Y, X);
      } else if (IDO == 2) {
        X->entries = workd + IPNTR[0] - 1;
        Y->entries = workd + IPNTR[1] - 1;
        innerProduct();
      } else {
        break;
      }
      if (solved != 0) {
        fprintf(stdout, "ERROR : Solve failed [%d].\n", solved);
        solveFailed = true;
        break;
      }
    }

    if (!solveFailed) {
      fprintf(stdout, "CPU %8.3f : Lanczos iterations completed\n", RunClock_seconds() - t0);
      fflush(stdout);
      if (INFO != 0) {
        fprintf(stdout, "ERROR %d : %s\n", INFO, infoText(INFO));
        fflush(stdout);
        // After a failed iteration IPARAM(5) may count more vectors than D
        // holds; keep the post-processing and the table within it.
        if (INFO < 0 && IPARAM[4] > NEV) {
          IPARAM[4] = NEV;
        }
      }
      fprintf(stdout, "number of VECTORS converged = %d\n", IPARAM[4]);
      fflush(stdout);
    }

    X->entries = ownX;
    Y->entries = ownY;
    double *const d = DenseMtx_entries(D);
    double sigma = lower;
    Lanczos_callSeupd(SELECT, d, DenseMtx_entries(V), &sigma, &N, &NEV, &tolerance, RESID, &NCV,
                      DenseMtx_entries(V), IPARAM, IPNTR, workd, WORKL, &INFO, &whichCode);

    found = IPARAM[4];
    if (!(lower >= upper)) {
      for (int i = 0; i < found; ++i) {
        if (d[i] > upper) {
          found = i;
          break;
        }
      }
    }
    if (found <= 0) {
      fprintf(stdout, "WARNING : No eigenvalues found in specified range!\n");
    } else {
      printTableHeader();
      if (extra == 1 && found == N - 1) {
        d[N - 1] = WORKL[IPNTR[7] + N - 2];
        found = N;
      }
      for (int i = 0; i < found; ++i) {
        const double lambda = d[i];
        const double bound = WORKL[IPNTR[8] + i - 1];
        const double residue = (lambda == 0.0 || isnan(lambda)) ? 0.0 : bound / lambda;
        printTableRow(i + 1, lambda, residue);
      }
      fprintf(stdout, "\n");
      fflush(stdout);
      *eigenvalues = D;
      SolverHandle_permuteRows(handle, V, 1);
      *eigenvectors = V;
      D = nullptr;
      V = nullptr;
    }
  }

  Process_writeMemoryUsage(stdout, 0);
  fflush(stdout);
  const double t1 = RunClock_seconds();
  free(SELECT);
  free(WORKL);
  free(RESID);
  DenseMtx_free(X);
  DenseMtx_free(Y);
  if (WORKD != nullptr) {
    DenseMtx_free(WORKD);
  }
  if (D != nullptr) {
    DenseMtx_free(D);
  }
  if (V != nullptr) {
    DenseMtx_free(V);
  }
  fprintf(stdout, "CPU %8.3f : free solver workspace\n", RunClock_seconds() - t1);
  fflush(stdout);
  Process_writeMemoryUsage(stdout, 1);
  fflush(stdout);
  *count = found;
  return result;
}
