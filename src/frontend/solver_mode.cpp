#include "frontend/solver_mode.h"

#include <stdio.h>
#include <stdlib.h>

#include "engine/factorization.h"
#include "engine/solver_context.h"
#include "frontend/factorization_file.h"
#include "frontend/input_checks.h"
#include "frontend/options.h"
#include "matrixfiles/timed_io.h"
#include "platform/run_clock.h"

namespace {

const char *const optionString = "a:b:f:m:n:p:r:s:t:v:x:z:";
const char *const defaultFactorizationFile = "k.fmb";
const char *const labelA = "Sparse Matrix A";
const char *const labelB = "Right Hand Side Matrix";
const char *const labelX = "Solution Matrix";

struct SolverOptions {
  const char *matrixFile = "k.smb";
  const char *rhsFile = "f.dmb";
  const char *solutionFile = "x.dmb";
  const char *factorizationFile = nullptr;
  int neqns = 0;
  int mode = 0;
  double pivotTolerance = 0.0;
  double patchValue = 0.0;
  int symmetryflag = 0;
  int msglvl = 0;
};

// What a run makes; everything starts empty so that the clean-up can free
// whatever exists at any point.
struct SolverRun {
  InpMtx *A = nullptr;
  DenseMtx *B = nullptr;
  DenseMtx *X = nullptr;
  SolverContext context{};
  int type = SPOOLES_REAL;
};

void printUsage() {
  printf("usage: %s ...\n", Options_programName);
  printf("  -a=sparse matrix file (ascii=*.sma; binary=*.smb; default=k.smb)\n");
  printf("  -b=dense right hand side file (ascii=*.dma; binary=*.dmb; default=f.dmb)\n");
  printf("  -x=dense solution file (ascii=*.dma; binary=*.dmb; default=x.dmb)\n");
  printf("  -n=number of equations ( > 0)\n");
  printf("  [-m=mode (full analysis=0, factorization=1, solve=2; default=0)\n");
  printf("  [-f=pivot tolerance] (default = 0)\n");
  printf("  [-p=patch value] (small real number)\n");
  printf("  [-s=symmetry flag] (default=0=symmetric; 1=hermitian; 2=nonsymmetric)\n");
  printf("  [-v=message level] (default=0=no output; 1=statistics; 2=debug)\n");
  printf("  [-z=factorization output file] (binary=*.fmb; default=k.fmb)\n");
}

// Scans the options; returns the number of '?' results.
int scanOptions(int argc, char **argv, SolverOptions *opt) {
  int errors = 0;
  int letter;
  while ((letter = Options_scan(argc, argv, optionString)) != -1) {
    const char *value = Options_value(Options_argument);
    switch (letter) {
      case 'a':
        opt->matrixFile = value;
        break;
      case 'b':
        opt->rhsFile = value;
        break;
      case 'x':
        opt->solutionFile = value;
        break;
      case 'z':
        opt->factorizationFile = value;
        break;
      case 'n':
        opt->neqns = atoi(value);
        break;
      case 'm':
        opt->mode = atoi(value);
        break;
      case 'f':
        opt->pivotTolerance = Options_pivotTolerance(atof(value));
        break;
      case 'p':
        opt->patchValue = atof(value);
        break;
      case 's':
        opt->symmetryflag = atoi(value);
        break;
      case 'v':
        opt->msglvl = atoi(value);
        break;
      case '?':
        ++errors;
        break;
      default:  // r, t: consumed and ignored
        break;
    }
  }
  return errors;
}

void printSummary(const char *modeWord, const SolverOptions &opt) {
  printf("\n %s input :\n msglvl       = %d\n mode         = %d\n nrow         = %d\n"
         " type         = %d\n symmetryflag = %d\n mtxFile      = %s\n rhsFile      = %s\n"
         " solFile      = %s\n facFile      = %s\n patch        = %g\n\n",
         modeWord, opt.msglvl, opt.mode, opt.neqns, 1, opt.symmetryflag, opt.matrixFile,
         opt.rhsFile, opt.solutionFile,
         opt.factorizationFile != nullptr ? opt.factorizationFile : "(null)", opt.patchValue);
}

// No output may be a file the run reads, nor its other output: writing it
// would destroy the input, or the output written first. The mode decides
// which files are read (A in modes 0 and 1, B in modes 0 and 2, the
// factorization file in mode 2) and written (X in modes 0 and 2, the
// factorization file in mode 1 and in mode 0 when one is named). Nor may
// the factorization file or the solution be factor.err, which the run
// removes before it reads anything and writes when the factorization
// fails: whether the run reads the file or writes it, one of the two would
// be lost. 1 when the files are distinct; otherwise the line that names the
// two is on standard output.
int checkDistinctOutputs(const SolverOptions &opt) {
  auto distinct = [](char output, const char *outputName, char other, const char *otherName,
                     bool otherWritten = false) {
    return Mode_checkDistinctFiles(stdout, output, outputName, other, otherName, otherWritten) !=
           0;
  };
  const char *a = opt.matrixFile;
  const char *b = opt.rhsFile;
  const char *x = opt.solutionFile;
  const char *z = opt.factorizationFile;
  if (z != nullptr && !Mode_checkDistinctFromErrorFile(stdout, 'z', z)) {
    return 0;
  }
  if (opt.mode != 1 && !Mode_checkDistinctFromErrorFile(stdout, 'x', x)) {
    return 0;
  }
  if (opt.mode == 1) {
    return distinct('z', z, 'a', a);
  }
  if (opt.mode == 2) {
    return distinct('x', x, 'b', b) && distinct('x', x, 'z', z);
  }
  if (!distinct('x', x, 'a', a) || !distinct('x', x, 'b', b)) {
    return 0;
  }
  return z == nullptr ||
         (distinct('z', z, 'a', a) && distinct('z', z, 'b', b) && distinct('z', z, 'x', x, true));
}

// The outputs as above; then no file the run reads may be factor.err
// either, which the run removes before it reads anything: A when the run
// factors, B when it solves (the factorization file is one of the above).
int checkDistinctFiles(const SolverOptions &opt) {
  if (!checkDistinctOutputs(opt)) {
    return 0;
  }
  const bool factors = opt.mode != 2;
  const bool solves = opt.mode != 1;
  return (!factors || Mode_checkDistinctFromErrorFile(stdout, 'a', opt.matrixFile)) &&
         (!solves || Mode_checkDistinctFromErrorFile(stdout, 'b', opt.rhsFile));
}

// Loads A (when the run factors) and the right-hand sides (when it solves)
// and checks them. 0 when the run may go on, -1 after a refusal.
int loadInputs(const SolverOptions &opt, bool factors, bool solves, SolverRun *run) {
  const int n = opt.neqns;
  if (factors) {
    if (InpMtx_readWithReport(&run->A, opt.matrixFile, labelA, stdout) != 1) {
      return -1;
    }
    run->type = InpMtx_inputMode(run->A) == SPOOLES_COMPLEX ? SPOOLES_COMPLEX : SPOOLES_REAL;
    int reach = 0;
    if (!Mode_checkSparseMatrix(run->A, n, labelA, &reach) ||
        !Mode_checkEquationsReached(labelA, reach, n, opt.pivotTolerance, opt.patchValue)) {
      return -1;
    }
  }
  if (solves) {
    if (DenseMtx_readWithReport(&run->B, opt.rhsFile, labelB, stdout) != 1) {
      return -1;
    }
    if (!Mode_checkDenseMatrix(run->B, n, labelB)) {
      return -1;
    }
    if (factors && !Mode_checkDenseType(run->B, run->type, labelB)) {
      return -1;
    }
  }
  return 0;
}

// Orders and factors A. 0 when it factored, -1 after a failure, whose code
// is left in factor.err.
int factor(const SolverOptions &opt, SolverRun *run) {
  const double t0 = RunClock_seconds();
  const int setup = SolverContext_setupFromMatrix(&run->context, opt.neqns, run->type,
                                                  opt.symmetryflag, run->A);
  if (setup != 1) {
    fprintf(stderr, "ERROR : Setup failed [%d].", setup);
    return -1;
  }
  int error = -1;
  const int factored = SolverContext_factorMatrix(&run->context, run->A, &error,
                                                  opt.pivotTolerance, opt.patchValue);
  if (factored != 1) {
    printf("ERROR : Factorization failed : [%d,%d].\n", factored, error);
    FactorErr_write(error);
    return -1;
  }
  if (opt.msglvl >= 0) {
    printf("CPU %8.3f : Factorization completed.\n", RunClock_seconds() - t0);
    fflush(stdout);
  }
  return 0;
}

// Reads the factorization file (mode 2) or stores the factorization in it.
int readOrStoreFactorization(const SolverOptions &opt, SolverRun *run) {
  if (opt.mode != 2) {
    return FactorizationFile_write(&run->context, opt.factorizationFile) == 0 ? -1 : 0;
  }
  if (FactorizationFile_read(&run->context, opt.factorizationFile, opt.neqns) == 0) {
    return -1;
  }
  // The file's own entry type: a complex factorization solves as complex.
  run->type = run->context.type;
  return Mode_checkDenseType(run->B, run->type, labelB) ? 0 : -1;
}

// Solves for the right-hand sides in the new order and saves the solution.
int solveAndSave(const SolverOptions &opt, SolverRun *run) {
  const int n = opt.neqns;
  int nrowB = 0;
  int nrhs = 0;
  DenseMtx_dimensions(run->B, &nrowB, &nrhs);
  run->X = DenseMtx_new();
  DenseMtx_init(run->X, run->type, 0, 0, n, nrhs, 1, n);
  DenseMtx_zero(run->X);
  const double t0 = RunClock_seconds();
  SolverContext_permuteRows(&run->context, run->B, 0);
  const int solved = SolverContext_solve(&run->context, run->X, run->B);
  SolverContext_permuteRows(&run->context, run->X, 1);
  const double t1 = RunClock_seconds();
  if (solved != 0) {
    printf("ERROR : Solve failed [%d].\n", solved);
    return -1;
  }
  printf("CPU %8.3f : Solve completed.\n", t1 - t0);
  fflush(stdout);
  return DenseMtx_writeWithReport(run->X, opt.solutionFile, labelX, stdout) == 1 ? 0 : -1;
}

// Loads, factors, stores or reads the factorization, solves and saves.
// Returns 0 when the run went through, -1 after a failure (its line printed).
int runSolver(const SolverOptions &opt, SolverRun *run) {
  const bool factors = opt.mode == 0 || opt.mode == 1;
  const bool solves = opt.mode == 0 || opt.mode == 2;
  if (loadInputs(opt, factors, solves, run) != 0) {
    return -1;
  }
  if (factors && factor(opt, run) != 0) {
    return -1;
  }
  if (opt.factorizationFile != nullptr && readOrStoreFactorization(opt, run) != 0) {
    return -1;
  }
  if (solves && solveAndSave(opt, run) != 0) {
    return -1;
  }
  return 0;
}

}  // namespace

int Mode_solver(int argc, char **argv) {
  Options_programName = "solver";
  const double startTime = RunClock_seconds();

  SolverOptions opt;
  const int errors = scanOptions(argc, argv, &opt);

  if (opt.msglvl >= 0) {
    printf("L I N E A R   S Y S T E M   S O L U T I O N\n");
    printf("Version 1.05\n");
    fflush(stdout);
  }

  bool badArguments = false;
  if (opt.mode < 0 || opt.mode > 2) {
    printf("ERROR : illegal mode = %d :\n\n", opt.mode);
    badArguments = true;
  }
  if (opt.factorizationFile == nullptr && opt.mode > 0) {
    opt.factorizationFile = defaultFactorizationFile;
  }

  SolverRun run;
  int status = 0;
  if (!Mode_checkEquationLimit(opt.neqns)) {
    status = -1;
  } else {
    if (opt.matrixFile == nullptr || opt.rhsFile == nullptr || opt.solutionFile == nullptr ||
        opt.neqns <= 0) {
      printf("ERROR : missing arguments :\n\n");
      if (opt.matrixFile == nullptr) printf("-a is undefined.\n");
      if (opt.rhsFile == nullptr) printf("-b is undefined.\n");
      if (opt.solutionFile == nullptr) printf("-x is undefined.\n");
      if (opt.neqns <= 0) printf("-n is undefined.\n");
      printUsage();
      return 1;
    }
    if (badArguments || errors > 0) {
      printUsage();
      return 1;
    }
    if (!Mode_checkSolverOptions(opt.symmetryflag, opt.pivotTolerance, opt.patchValue) ||
        !checkDistinctFiles(opt)) {
      status = -1;
    } else {
      if (opt.msglvl > 0) {
        printSummary(argv[0], opt);
      }
      FactorErr_remove();
      status = runSolver(opt, &run);
    }
  }

  const double t0 = RunClock_seconds();
  if (run.A != nullptr) InpMtx_free(run.A);
  if (run.X != nullptr) DenseMtx_free(run.X);
  if (run.B != nullptr) DenseMtx_free(run.B);
  SolverContext_free(&run.context);
  const double t1 = RunClock_seconds();
  if (status != 0) {
    exit(-1);
  }
  printf("CPU %8.3f : Free solver workspace\n", t1 - t0);
  printf("CPU %8.3f : Total solver time.\n", t1 - startTime);
  fflush(stdout);
  return 1;
}
