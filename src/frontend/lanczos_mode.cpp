#include "frontend/lanczos_mode.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/lanczos_driver.h"
#include "engine/solver_handle.h"
#include "frontend/input_checks.h"
#include "frontend/options.h"
#include "matrixfiles/timed_io.h"
#include "monitor/memory_report.h"
#include "monitor/monitor_posts.h"
#include "platform/run_clock.h"

namespace {

// An upper bound of this or more means there is none.
const double noUpperBound = 1e29;

struct LanczosSettings {
  const char *stiffnessFile = "k.smb";
  const char *massFile = "m.smb";
  const char *eigenvalueFile = "e.dmb";
  const char *eigenvectorFile = "x.dmb";
  int neqns = 0;
  int nev = 4;
  int subspace = -1;
  int symmetryflag = 0;
  double lower = 0.0;
  double upper = 1e30;
  double pivotTolerance = 0.0;
  double patchValue = 0.0;
  int problemType = 1;
  int msglvl = 0;
  double accuracy = 1e-6;
  int normalisation = 0;
};

void printUsage(void) {
  fprintf(stdout, "usage: %s ...\n", Options_programName);
  fprintf(stdout, "  -a=stiffness matrix file (ascii=*.sma; binary=*.smb; default=k.smb)\n");
  fprintf(stdout, "  -b=mass matrix file (ascii=*.sma; binary=*.smb; default=m.smb)\n");
  fprintf(stdout, "  -e=eigenvalue file (ascii=*.dma; binary=*.dmb; default=e.dmb)\n");
  fprintf(stdout, "  -x=eigenvector file (ascii=*.dma; binary=*.dmb; default=x.dmb)\n");
  fprintf(stdout, "  -n=number of equations ( > 0)\n");
  fprintf(stdout, "  -q=neig=number of required eigenvalues ( > 0)\n");
  fprintf(stdout, "  [-d=subspace dimension (>= neig)]] (default=2*neig+1)\n");
  fprintf(stdout, "  [-g=symmetry flag] (default=0=symmetric; 1=hermitian; 2=nonsymmetric)\n");
  fprintf(stdout, "  [-l=eigenvalue lower bound] (real value, default=0.)\n");
  fprintf(stdout, "  [-f=pivot tolerance] (real value, default=0.)\n");
  fprintf(stdout, "  [-p=patch value] (small real value, default=0.)\n");
  fprintf(stdout, "  [-t=problem type] (default=1=vibr.; 2=buckling; 3=simple)\n");
  fprintf(stdout, "  [-u=eigenvalue upper bound] (real value, default=1e30)\n");
  fprintf(stdout, "  [-v=message level] (default=0=no output; 1=statistics; 2=debug)\n");
  fprintf(stdout, "  [-w=eps=eigenvalue relative accuracy] (small real value)\n");
}

void printSummary(const LanczosSettings &s) {
  fprintf(stdout, "%s\n", Options_programName);
  fprintf(stdout, "stiffness file\t: %s\n", s.stiffnessFile);
  fprintf(stdout, "mass file\t\t: %s\n", s.massFile);
  fprintf(stdout, "problem type\t\t: %d\n", s.problemType);
  fprintf(stdout, "eigenvalue file\t: %s\n", s.eigenvalueFile);
  fprintf(stdout, "eigenvector file\t: %s\n", s.eigenvectorFile);
  fprintf(stdout, "number of equations\t: %d\n", s.neqns);
  fprintf(stdout, "number of eigenvalues\t: %d\n", s.nev);
  fprintf(stdout, "subspace size\t\t: %d\n", s.subspace);
  fprintf(stdout, "lower eigenval. bound\t: %f\n", s.lower);
  fprintf(stdout, "upper eigenval. bound\t: %f\n", s.upper);
  fprintf(stdout, "msglvl\t\t: %d\n", s.msglvl);
  fprintf(stdout, "pivot tolerance\t: %f\n", s.pivotTolerance);
  fprintf(stdout, "patch value\t\t: %f\n", s.patchValue);
  fprintf(stdout, "eigenvalue accuracy\t: %f\n", s.accuracy);
  fprintf(stdout, "symmetry flag\t\t: %d\n", s.symmetryflag);
  fflush(stdout);
}

// The option checks in their order; the first that fails prints its line.
// 1 when the run may go on.
int checkSettings(const LanczosSettings &s, int scanErrors) {
  const char *line = nullptr;
  if (s.problemType < 1 || s.problemType > 3) {
    fprintf(stderr, "ERROR : Invalid problem type [%d].\n", s.problemType);
    return 0;
  }
  if (s.stiffnessFile[0] == '\0') {
    line = "ERROR : -a is undefined.\n";
  } else if (s.problemType != 3 && s.massFile[0] == '\0') {
    line = "ERROR : -b is undefined.\n";
  } else if (s.eigenvalueFile[0] == '\0') {
    line = "ERROR : -e is undefined.\n";
  } else if (s.eigenvectorFile[0] == '\0') {
    line = "ERROR : -x is undefined.\n";
  } else if (s.neqns <= 0) {
    line = "ERROR : -n is undefined or < 0.\n";
  }
  if (line != nullptr) {
    fputs(line, stderr);
    return 0;
  }
  return scanErrors == 0;
}

// A file name of exactly "none" turns its file off.
bool isNone(const char *name) { return strcmp(name, "none") == 0; }

// Loads one sparse input and refuses what the solver cannot take: complex
// entries and indices outside 1..neqns. 1 when the matrix may be used.
int loadSparse(InpMtx **slot, const char *name, const char *label, const char *complexLine,
               int neqns) {
  if (InpMtx_readWithReport(slot, name, label, stdout) != 1) {
    return 0;
  }
  if (InpMtx_inputMode(*slot) == SPOOLES_COMPLEX) {
    fputs(complexLine, stderr);
    return 0;
  }
  return Mode_checkSparseIndices(*slot, neqns, label);
}

// Scales each of the k columns (n entries at stride n) by a reciprocal.
void normaliseEigenvectors(DenseMtx *vectors, DenseMtx *values, int n, int k, int how) {
  if (how != 1 && how != 2) {
    return;
  }
  double *x = DenseMtx_entries(vectors);
  const double *lambda = DenseMtx_entries(values);
  for (int j = 0; j < k; ++j) {
    double *column = x + static_cast<size_t>(j) * static_cast<size_t>(n);
    double s = 1.0;
    if (how == 1) {
      if (lambda[j] > 0.0) {
        s = 1.0 / sqrt(lambda[j]);
      }
    } else {
      double v = 0.0;
      for (int i = 0; i < n; ++i) {
        if (fabs(column[i]) > fabs(v)) {
          v = column[i];
        }
      }
      if (v != 0.0) {
        s = 1.0 / v;
      }
    }
    for (int i = 0; i < n; ++i) {
      column[i] *= s;
    }
  }
}

}  // namespace

int Mode_lanczos(int argc, char **argv) {
  Options_programName = "arpack";
  const double startTime = RunClock_seconds();

  LanczosSettings s;
  int scanErrors = 0;
  int letter;
  while ((letter = Options_scan(argc, argv, "a:b:d:e:f:g:l:m:n:o:p:q:r:st:u:v:w:x:")) != -1) {
    const char *value = Options_value(Options_argument);
    switch (letter) {
      case 'a':
        s.stiffnessFile = value;
        break;
      case 'b':
        s.massFile = value;
        break;
      case 'e':
        s.eigenvalueFile = value;
        break;
      case 'x':
        s.eigenvectorFile = value;
        break;
      case 'n':
        s.neqns = atoi(value);
        break;
      case 'q':
        s.nev = atoi(value);
        break;
      case 'd':
        s.subspace = atoi(value);
        break;
      case 'g':
        s.symmetryflag = atoi(value);
        break;
      case 'l':
        s.lower = atof(value);
        break;
      case 'u':
        s.upper = atof(value);
        break;
      case 'f':
        s.pivotTolerance = fabs(atof(value));
        if (s.pivotTolerance > 1.0) {
          s.pivotTolerance = 1.0;
        }
        break;
      case 'p':
        s.patchValue = atof(value);
        break;
      case 't':
        s.problemType = atoi(value);
        break;
      case 'v':
        s.msglvl = atoi(value);
        break;
      case 'w':
        s.accuracy = atof(value);
        break;
      case 'o':
        s.normalisation = atoi(value);
        break;
      case '?':
        ++scanErrors;
        break;
      default:  // m, r and s are accepted and ignored
        break;
    }
  }

  if (s.msglvl >= 0) {
    fprintf(stdout, "IMPLICITELY RESTARTED LANCZOS SOLVER\n");
    fprintf(stdout, "Version 1.06\n");
    fflush(stdout);
  }
  if (!checkSettings(s, scanErrors)) {
    printUsage();
    exit(-1);
  }
  if (s.msglvl > 0) {
    printSummary(s);
  }

  const bool upperGiven = s.upper < noUpperBound;
  InpMtx *K = nullptr;
  InpMtx *M = nullptr;
  SolverHandle handle = {};
  DenseMtx *eigenvalues = nullptr;
  DenseMtx *eigenvectors = nullptr;
  int found = 0;
  int failed = 0;

  do {
    if (!Mode_checkEquationLimit(s.neqns)) {
      fputs("\n", stderr);
      failed = -1;
      break;
    }
    Monitor_postStage(0, "Importing Stiffness Matrix");
    if (!loadSparse(&K, s.stiffnessFile, "Sparse Matrix A", "ERROR : A is complex.\n",
                    s.neqns)) {
      failed = -1;
      break;
    }
    if (s.problemType != 3) {
      Monitor_postStage(0, "Importing Mass Matrix");
      if (!loadSparse(&M, s.massFile, "Sparse Matrix B", "ERROR : B is complex.\n", s.neqns)) {
        failed = -1;
        break;
      }
    }

    Monitor_postStage(0, "Initializing Solver Environment");
    SolverHandle_setupPencil(&handle, 1, s.neqns, s.symmetryflag, K, M);

    int belowUpper = 0;
    if (upperGiven) {
      Monitor_postStage(0, "Factorization - Upper Bound");
      if (SolverHandle_factorPencil(&handle, s.upper, s.pivotTolerance, s.patchValue) != 0) {
        failed = -1;
        break;
      }
      belowUpper = SolverHandle_inertia(&handle);
    }
    Monitor_postStage(0, "Factorization");
    if (SolverHandle_factorPencil(&handle, s.lower, s.pivotTolerance, s.patchValue) != 0) {
      failed = -1;
      break;
    }
    Process_writeMemoryUsage(stdout, 1);

    int nev = s.nev;
    if (upperGiven && s.lower < s.upper) {
      const int belowLower = s.lower > 0.0 ? SolverHandle_inertia(&handle) : 0;
      const int inRange = belowUpper - belowLower;
      if (inRange > 0) {
        fprintf(stdout, "Number of eigenvalues found in specified range = %d\n", inRange);
        fflush(stdout);
        if (inRange < nev) {
          nev = inRange;
        }
      }
    }

    if (Lanczos_solve(K, M, &handle, s.problemType, s.neqns, nev, s.subspace, s.lower, s.upper,
                      &eigenvalues, &eigenvectors, &found, s.accuracy) != 0) {
      failed = -1;
      break;
    }

    if (eigenvalues != nullptr && !isNone(s.eigenvalueFile) && found >= 1) {
      if (DenseMtx_writeRangeWithReport(eigenvalues, s.eigenvalueFile, "Eigenvalues", stdout, 0,
                                        found, 0, 0) != 1) {
        failed = -1;
        break;
      }
    }
    if (eigenvectors != nullptr && !isNone(s.eigenvectorFile) && found >= 1) {
      normaliseEigenvectors(eigenvectors, eigenvalues, s.neqns, found, s.normalisation);
      if (DenseMtx_writeRangeWithReport(eigenvectors, s.eigenvectorFile, "Eigenvectors", stdout,
                                        0, 0, 0, found) != 1) {
        failed = -1;
        break;
      }
    }
  } while (false);

  const double freeStart = RunClock_seconds();
  if (eigenvalues != nullptr) {
    DenseMtx_free(eigenvalues);
  }
  if (eigenvectors != nullptr) {
    DenseMtx_free(eigenvectors);
  }
  if (K != nullptr) {
    InpMtx_free(K);
  }
  if (M != nullptr) {
    InpMtx_free(M);
  }
  SolverHandle_free(&handle);
  const double freeEnd = RunClock_seconds();
  if (failed != 0) {
    exit(-1);
  }
  fprintf(stdout, "CPU %8.3f : free resources\n", freeEnd - freeStart);
  fprintf(stdout, "CPU %8.3f : total solver time.\n", RunClock_seconds() - startTime);
  fflush(stdout);
  Process_writeMemoryUsage(stdout, 1);
  return 0;
}
