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
#include "platform/file_replacement.h"
#include "platform/run_clock.h"

namespace {

const char *const optionString = "a:b:d:e:f:g:l:m:n:o:p:q:r:st:u:v:w:x:";
const char *const labelK = "Sparse Matrix A";
const char *const labelM = "Sparse Matrix B";

struct LanczosOptions {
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

// What a run makes; everything starts empty so that the clean-up can free
// whatever exists at any point. K and M stay alive until the clean-up: the
// handle's pencil refers to them and the eigen driver uses them.
struct LanczosRun {
  InpMtx *K = nullptr;
  InpMtx *M = nullptr;
  SolverHandle handle{};
  DenseMtx *eigenvalues = nullptr;
  DenseMtx *eigenvectors = nullptr;
  int found = 0;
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

void printSummary(const LanczosOptions &s) {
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
int checkOptions(const LanczosOptions &s, int scanErrors) {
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
// entries and what the sparse input checks refuse. 1 when the matrix may be
// used; *reach is then the number of equations it reaches.
int loadSparse(InpMtx **slot, const char *name, const char *label, const char *complexLine,
               int neqns, int *reach) {
  if (InpMtx_readWithReport(slot, name, label, stdout) != 1) {
    return 0;
  }
  if (InpMtx_inputMode(*slot) == SPOOLES_COMPLEX) {
    fputs(complexLine, stderr);
    return 0;
  }
  return Mode_checkSparseMatrix(*slot, neqns, label, reach);
}

// The iteration's inner product must be one: M positive semidefinite for
// vibration (a zero diagonal, a massless unknown, is valid), K positive
// definite for buckling. A diagonal entry of the wrong sign rules it out.
bool checkInnerProduct(const LanczosOptions &opt, const LanczosRun &run) {
  if (opt.problemType == 1) {
    return Mode_checkDiagonalSign(run.M, opt.neqns, false, labelM,
                                  "negative: not a mass matrix") != 0;
  }
  if (opt.problemType == 2) {
    const char *what = "not positive: buckling needs a positive definite stiffness matrix";
    return Mode_checkDiagonalSign(run.K, opt.neqns, true, labelK, what) != 0;
  }
  return true;
}

// 1 when the result file named by option -<letter> is none of the matrix
// files the run reads: K, and M unless the problem is the simple one.
// Otherwise prints the line that names the two and returns 0.
int checkResultAgainstInputs(const LanczosOptions &opt, char letter, const char *name) {
  if (isNone(name)) {
    return 1;
  }
  if (!Mode_checkDistinctFiles(stderr, letter, name, 'a', opt.stiffnessFile)) {
    return 0;
  }
  return opt.problemType == 3 || Mode_checkDistinctFiles(stderr, letter, name, 'b', opt.massFile);
}

// No result file may be a matrix file the run reads, nor the other result
// file: writing it would destroy the input or the first result. "none"
// turns a result file off, names no file and may stand for both. Nor may a
// result file or a matrix file the run reads be factor.err, which every
// factorization of the run removes first and writes when it fails. 1 when
// the files are distinct.
int checkDistinctFiles(const LanczosOptions &opt) {
  const char *e = opt.eigenvalueFile;
  const char *x = opt.eigenvectorFile;
  if (!isNone(e) && !isNone(x) && !Mode_checkDistinctFiles(stderr, 'e', e, 'x', x, true)) {
    return 0;
  }
  if (!checkResultAgainstInputs(opt, 'e', e) || !checkResultAgainstInputs(opt, 'x', x)) {
    return 0;
  }
  if ((!isNone(e) && !Mode_checkDistinctFromErrorFile(stderr, 'e', e)) ||
      (!isNone(x) && !Mode_checkDistinctFromErrorFile(stderr, 'x', x))) {
    return 0;
  }
  return Mode_checkDistinctFromErrorFile(stderr, 'a', opt.stiffnessFile) &&
         (opt.problemType == 3 || Mode_checkDistinctFromErrorFile(stderr, 'b', opt.massFile));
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

// Scans the options; returns the number of '?' results.
int scanOptions(int argc, char **argv, LanczosOptions *opt) {
  int errors = 0;
  int letter;
  while ((letter = Options_scan(argc, argv, optionString)) != -1) {
    const char *value = Options_value(Options_argument);
    switch (letter) {
      case 'a':
        opt->stiffnessFile = value;
        break;
      case 'b':
        opt->massFile = value;
        break;
      case 'e':
        opt->eigenvalueFile = value;
        break;
      case 'x':
        opt->eigenvectorFile = value;
        break;
      case 'n':
        opt->neqns = atoi(value);
        break;
      case 'q':
        opt->nev = atoi(value);
        break;
      case 'd':
        opt->subspace = atoi(value);
        break;
      case 'g':
        opt->symmetryflag = atoi(value);
        break;
      case 'l':
        opt->lower = atof(value);
        break;
      case 'u':
        opt->upper = atof(value);
        break;
      case 'f':
        opt->pivotTolerance = Options_pivotTolerance(atof(value));
        break;
      case 'p':
        opt->patchValue = atof(value);
        break;
      case 't':
        opt->problemType = atoi(value);
        break;
      case 'v':
        opt->msglvl = atoi(value);
        break;
      case 'w':
        opt->accuracy = atof(value);
        break;
      case 'o':
        opt->normalisation = atoi(value);
        break;
      case '?':
        ++errors;
        break;
      default:  // m, r and s are accepted and ignored
        break;
    }
  }
  return errors;
}

// Loads K, and M unless the problem is the simple one. 0 when the run may go
// on, -1 after a failure (its line printed).
int loadMatrices(const LanczosOptions &opt, LanczosRun *run) {
  Monitor_postStage(0, "Importing Stiffness Matrix");
  int reachK = 0;
  if (!loadSparse(&run->K, opt.stiffnessFile, labelK, "ERROR : A is complex.\n", opt.neqns,
                  &reachK)) {
    return -1;
  }
  int reachM = 0;
  if (opt.problemType != 3) {
    Monitor_postStage(0, "Importing Mass Matrix");
    if (!loadSparse(&run->M, opt.massFile, labelM, "ERROR : B is complex.\n", opt.neqns,
                    &reachM)) {
      return -1;
    }
  }
  // The pencil reaches the equations either matrix reaches; the refusal
  // names the one that reaches further. In the simple problem the identity
  // stands for M: a lower bound other than 0 puts -lower on every pivot,
  // so that an equation without entries is no zero pivot there.
  const bool furtherInM = reachM > reachK;
  const bool shiftedIdentity = opt.problemType == 3 && opt.lower != 0.0;
  if (!shiftedIdentity &&
      !Mode_checkEquationsReached(furtherInM ? labelM : labelK, furtherInM ? reachM : reachK,
                                  opt.neqns, opt.pivotTolerance, opt.patchValue)) {
    return -1;
  }
  return checkInnerProduct(opt, *run) ? 0 : -1;
}

// The number of eigenvalues in [lower, upper] from the negative pivots of
// the factorizations at the two bounds. For vibration and the simple
// problem the negative pivots at a shift s count the eigenvalues below s.
// A vibration lower bound of 0 or less has none below it (its pivots are
// not counted). For buckling, with K positive definite, K - s G has as many
// negative pivots as there are eigenvalues between 0 and s: 0 < lambda < s
// for s > 0, s < lambda < 0 for s < 0 (none is 0).
int eigenvaluesInRange(int problemType, double lower, double upper, int atLower, int atUpper) {
  if (problemType != 2 || lower >= 0.0) {
    return atUpper - atLower;
  }
  if (upper <= 0.0) {
    return atLower - atUpper;
  }
  return atLower + atUpper;
}

// Sets the pencil up, factors at the upper bound (when one is given) and at
// the lower bound, and cuts the number wanted to the count in range. A zero
// pivot at a bound where K - s M is regular is taken by pivoting there (the
// eigen runs' factorization), so only a singular point fails. The
// factorization at the lower bound stays in the handle for the eigen driver.
// 0 when the run may go on, -1 after a failed factorization.
int factorAndCount(const LanczosOptions &opt, LanczosRun *run, int *nev, int *inRange) {
  const bool upperGiven = opt.upper < Lanczos_noUpperBound;
  Monitor_postStage(0, "Initializing Solver Environment");
  SolverHandle_setupPencil(&run->handle, 1, opt.neqns, opt.symmetryflag, run->K, run->M);

  int belowUpper = 0;
  if (upperGiven) {
    Monitor_postStage(0, "Factorization - Upper Bound");
    if (SolverHandle_factorAtShift(&run->handle, opt.upper, opt.pivotTolerance, opt.patchValue,
                                   FactorReport_lines) != 0) {
      return -1;
    }
    belowUpper = SolverHandle_inertia(&run->handle);
  }
  Monitor_postStage(0, "Factorization");
  if (SolverHandle_factorAtShift(&run->handle, opt.lower, opt.pivotTolerance, opt.patchValue,
                                 FactorReport_lines) != 0) {
    return -1;
  }
  Process_writeMemoryUsage(stdout, 1);

  *nev = opt.nev;
  *inRange = 0;
  if (upperGiven && opt.lower < opt.upper) {
    const int atLower = opt.problemType != 1 || opt.lower > 0.0 ? SolverHandle_inertia(&run->handle)
                                                                : 0;
    const int counted =
        eigenvaluesInRange(opt.problemType, opt.lower, opt.upper, atLower, belowUpper);
    if (counted > 0) {
      fprintf(stdout, "Number of eigenvalues found in specified range = %d\n", counted);
      fflush(stdout);
      if (counted < *nev) {
        *nev = counted;
      }
      *inRange = counted;
    }
  }
  return 0;
}

// Writes the eigenvalue file and the normalised eigenvectors, each unless
// its name is "none" or nothing was found. The two belong together: both
// are written complete first (a file that must be written in place is
// written then, before either is renamed), then both put in place of the
// earlier files together, so a failed write leaves both earlier files as
// they were, wherever a rename could replace them. 0, or -1 when a write
// failed.
int writeResults(const LanczosOptions &opt, LanczosRun *run) {
  if (run->found < 1) {
    return 0;
  }
  TimedSave values;
  TimedSave vectors;
  FileReplacementGuard valuesUnplaced(&values.file);
  FileReplacementGuard vectorsUnplaced(&vectors.file);
  const bool writeValues = run->eigenvalues != nullptr && !isNone(opt.eigenvalueFile);
  const bool writeVectors = run->eigenvectors != nullptr && !isNone(opt.eigenvectorFile);
  values.use = writeVectors ? FileReplacement_firstOfTwo : FileReplacement_alone;
  if (writeValues && DenseMtx_stageRangeWithReport(&values, run->eigenvalues, opt.eigenvalueFile,
                                                   "Eigenvalues", stdout, 0, run->found, 0,
                                                   0) != 1) {
    return -1;
  }
  if (writeVectors) {
    normaliseEigenvectors(run->eigenvectors, run->eigenvalues, opt.neqns, run->found,
                          opt.normalisation);
    if (DenseMtx_stageRangeWithReport(&vectors, run->eigenvectors, opt.eigenvectorFile,
                                      "Eigenvectors", stdout, 0, 0, 0, run->found) != 1) {
      return -1;
    }
  }
  TimedSave *first = writeValues ? &values : (writeVectors ? &vectors : nullptr);
  TimedSave *second = writeValues && writeVectors ? &vectors : nullptr;
  return first == nullptr || DenseMtx_commitWithReport(first, second, stdout) == 1 ? 0 : -1;
}

// Everything after the option checks: the equation limit, the loads, the
// factorizations, the eigen driver and the files. 0 when the run went
// through, -1 after a failure (its line printed).
int runLanczos(const LanczosOptions &opt, LanczosRun *run) {
  if (!Mode_checkEquationLimit(opt.neqns)) {
    fputs("\n", stderr);
    return -1;
  }
  if (loadMatrices(opt, run) != 0) {
    return -1;
  }
  int nev = 0;
  int inRange = 0;
  if (factorAndCount(opt, run, &nev, &inRange) != 0) {
    return -1;
  }
  if (Lanczos_solve(run->K, run->M, &run->handle, opt.problemType, opt.neqns, nev, opt.subspace,
                    opt.lower, opt.upper, &run->eigenvalues, &run->eigenvectors, &run->found,
                    opt.accuracy, inRange) != 0) {
    return -1;
  }
  return writeResults(opt, run);
}

// Frees what the run made, K and M before the handle.
void freeRun(LanczosRun *run) {
  if (run->eigenvalues != nullptr) {
    DenseMtx_free(run->eigenvalues);
  }
  if (run->eigenvectors != nullptr) {
    DenseMtx_free(run->eigenvectors);
  }
  if (run->K != nullptr) {
    InpMtx_free(run->K);
  }
  if (run->M != nullptr) {
    InpMtx_free(run->M);
  }
  SolverHandle_free(&run->handle);
}

}  // namespace

int Mode_lanczos(int argc, char **argv) {
  Options_programName = "arpack";
  const double startTime = RunClock_seconds();

  LanczosOptions opt;
  const int scanErrors = scanOptions(argc, argv, &opt);
  if (opt.msglvl >= 0) {
    fprintf(stdout, "IMPLICITELY RESTARTED LANCZOS SOLVER\n");
    fprintf(stdout, "Version 1.06\n");
    fflush(stdout);
  }
  if (!checkOptions(opt, scanErrors) ||
      !Mode_checkLanczosOptions(opt.symmetryflag, opt.lower, &opt.upper, opt.pivotTolerance,
                                opt.patchValue, opt.accuracy)) {
    printUsage();
    exit(-1);
  }
  if (!checkDistinctFiles(opt)) {
    exit(-1);
  }
  if (opt.msglvl > 0) {
    printSummary(opt);
  }

  LanczosRun run;
  const int status = runLanczos(opt, &run);

  const double freeStart = RunClock_seconds();
  freeRun(&run);
  const double freeEnd = RunClock_seconds();
  if (status != 0) {
    exit(-1);
  }
  fprintf(stdout, "CPU %8.3f : free resources\n", freeEnd - freeStart);
  fprintf(stdout, "CPU %8.3f : total solver time.\n", RunClock_seconds() - startTime);
  fflush(stdout);
  Process_writeMemoryUsage(stdout, 1);
  return 0;
}
