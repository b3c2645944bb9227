/*
 * Carries out the checks that the solver and lanczos modes run on options, file names and loaded
 * matrices before the sparse library sees them. Helpers in the anonymous namespace handle the
 * symmetry flag, the finiteness of real options and the file comparison, and the exported checks
 * combine them. The sparse checks walk the entry arrays of the matrix in one pass. The dense check
 * walks its values in storage order. Each check prints at most one line, to the stream it is given
 * or to a fixed stream, and the first failure in a chain stops the rest.
 */
#include "frontend/input_checks.h"

#include <math.h>

#include <vector>

#include "engine/factorization.h"
#include "matrixfiles/timed_io.h"
#include "platform/file_identity.h"

namespace {

int checkSymmetryFlag(FILE *stream, char letter, int flag) {
  // Only the library's three symmetry constants pass, and any other value is printed back in the
  // refusal.
  if (flag == SPOOLES_SYMMETRIC || flag == SPOOLES_HERMITIAN || flag == SPOOLES_NONSYMMETRIC) {
    return 1;
  }
  fprintf(stream, "ERROR : -%c : symmetry flag %d is not 0, 1 or 2.\n", letter, flag);
  return 0;
}

// A real option: refused when it is not a number, or infinite unless an
// infinite value has a meaning.
int checkReal(FILE *stream, char letter, double value, bool infiniteAllowed = false) {
  if (isnan(value)) {
    fprintf(stream, "ERROR : -%c : the value is not a number.\n", letter);
    return 0;
  }
  // Infinity passes only when the caller says it has a meaning, as the lanczos upper bound (-u)
  // does.
  if (isinf(value) && !infiniteAllowed) {
    fprintf(stream, "ERROR : -%c : the value is infinite.\n", letter);
    return 0;
  }
  return 1;
}

// Whether the file named by option -<output> and the other file, named in
// the refusal line by otherLabel ("-a", "factor.err"), are distinct.
int checkDistinct(FILE *stream, char output, const char *outputName, const char *otherLabel,
                  const char *otherName, bool otherWritten) {
  // The decision rests entirely on FileIdentity_same, with otherWritten passed through unchanged.
  if (!FileIdentity_same(outputName, otherName, otherWritten)) {
    return 1;
  }
  fprintf(stream, "ERROR : -%c and %s name the same file '%s'.\n", output, otherLabel, outputName);
  return 0;
}

}  // namespace

int Mode_checkEquationLimit(int neqns) {
  if (neqns <= Mode_equationLimit) {
    return 1;
  }
  // No newline ends this line; the lanczos mode writes one to standard error after a refusal.
  fprintf(stderr, "ERROR : Number of DOF is currently limited to %d.", Mode_equationLimit);
  return 0;
}

int Mode_checkDistinctFiles(FILE *stream, char output, const char *outputName, char other,
                            const char *otherName, bool otherWritten) {
  // Builds the option label from its letter, so 'a' gives "-a".
  const char otherLabel[] = {'-', other, '\0'};
  return checkDistinct(stream, output, outputName, otherLabel, otherName, otherWritten);
}

int Mode_checkDistinctFromErrorFile(FILE *stream, char option, const char *name) {
  // The error file's name serves as both the label and the name, and it is always taken as
  // written.
  return checkDistinct(stream, option, name, FactorErr_fileName, FactorErr_fileName, true);
}

int Mode_checkSolverOptions(int symmetryflag, double pivotTolerance, double patchValue) {
  // The && chain stops at the first refusal, so at most one line is printed.
  return checkSymmetryFlag(stdout, 's', symmetryflag) && checkReal(stdout, 'f', pivotTolerance) &&
         checkReal(stdout, 'p', patchValue);
}

int Mode_checkLanczosOptions(int symmetryflag, double lower, double *upper,
                             double pivotTolerance, double patchValue, double accuracy) {
  if (!checkSymmetryFlag(stderr, 'g', symmetryflag) || !checkReal(stderr, 'l', lower) ||
      !checkReal(stderr, 'u', *upper, true) || !checkReal(stderr, 'f', pivotTolerance) ||
      !checkReal(stderr, 'p', patchValue) || !checkReal(stderr, 'w', accuracy)) {
    return 0;
  }
  // This runs only after the checks pass, and either sign of infinity becomes HUGE_VAL.
  if (isinf(*upper)) {
    *upper = HUGE_VAL;
  }
  return 1;
}

int Mode_checkSparseMatrix(InpMtx *A, int neqns, const char *label, int *reach) {
  const int inputMode = InpMtx_inputMode(A);
  if (inputMode != SPOOLES_REAL && inputMode != SPOOLES_COMPLEX) {
    printf("ERROR : %s : input mode %d, the file holds no values.\n", label, inputMode);
    return 0;
  }
  const int nent = InpMtx_nent(A);
  if (nent <= 0) {
    printf("ERROR : %s : the file holds no entries.\n", label);
    return 0;
  }
  // A complex entry holds two doubles, so value[v - 1] is its imaginary part; for a real entry it
  // is value[0] again. For example, complex record k = 3 reads values[6] and values[7].
  const int v = inputMode == SPOOLES_COMPLEX ? 2 : 1;
  const int *rows = InpMtx_ivec1(A);
  const int *columns = InpMtx_ivec2(A);
  const double *values = InpMtx_dvec(A);
  // Starting at 0 means that a matrix which passes (nent > 0) reports a reach of at least 1.
  int largest = 0;
  for (int k = 0; k < nent; ++k) {
    const int row = rows[k];
    const int column = columns[k];
    if (row < 0 || row >= neqns || column < 0 || column >= neqns) {
      // Indices are stored from 0 but printed from 1: row 0 shows as row 1.
      printf("ERROR : %s : record %d has row %d, column %d outside 1..%d.\n", label, k + 1,
             row + 1, column + 1, neqns);
      return 0;
    }
    largest = row > largest ? row : largest;
    largest = column > largest ? column : largest;
    const double *value = values + static_cast<size_t>(k) * v;
    if (!isfinite(value[0]) || !isfinite(value[v - 1])) {
      printf("ERROR : %s : record %d (row %d, column %d) holds a value that is not finite.\n",
             label, k + 1, row + 1, column + 1);
      return 0;
    }
  }
  if (reach != nullptr) {
    *reach = largest + 1;
  }
  return 1;
}

int Mode_checkEquationsReached(const char *label, int reach, int neqns, double pivotTolerance,
                               double patchValue) {
  // The library patches pivots only when it factors without pivoting.
  if (reach >= neqns || (patchValue > 0.0 && pivotTolerance == 0.0)) {
    return 1;
  }
  printf("ERROR : %s : the largest index is %d, but the number of equations is %d.\n", label,
         reach, neqns);
  return 0;
}

int Mode_checkDenseMatrix(DenseMtx *mtx, int neqns, const char *label) {
  if (mtx->nrow != neqns) {
    printf("ERROR : %s : %d rows, but the number of equations is %d.\n", label, mtx->nrow, neqns);
    return 0;
  }
  if (mtx->ncol < 1) {
    printf("ERROR : %s : 0 columns, nothing to solve.\n", label);
    return 0;
  }
  // Column by column, as the readers store it; a complex entry is two values.
  const size_t per = mtx->type == SPOOLES_COMPLEX ? 2 : 1;
  // The number of doubles: 10 rows by 2 columns of complex entries gives 40.
  const size_t count = per * static_cast<size_t>(mtx->nrow) * static_cast<size_t>(mtx->ncol);
  const double *values = DenseMtx_entries(mtx);
  for (size_t i = 0; i < count; ++i) {
    if (!isfinite(values[i])) {
      // In column-major order with nrow 10, double i = 26 of a complex matrix is entry 13, which
      // is row 4, column 2.
      const size_t entry = i / per;
      const size_t nrow = static_cast<size_t>(mtx->nrow);
      printf("ERROR : %s : row %zu, column %zu holds a value that is not finite.\n", label,
             entry % nrow + 1, entry / nrow + 1);
      return 0;
    }
  }
  return 1;
}

int Mode_checkDenseType(DenseMtx *mtx, int type, const char *label) {
  if (mtx->type == type) {
    return 1;
  }
  printf("ERROR : %s : entry type %s, but the factorization is %s.\n", label,
         Matrix_typeWord(mtx->type), Matrix_typeWord(type));
  return 0;
}

int Mode_checkDiagonalSign(InpMtx *A, int neqns, bool positive, const char *label,
                           const char *what) {
  const double *values = InpMtx_dvec(A);
  // Only real matrices are checked; missing values or no equations pass.
  if (InpMtx_inputMode(A) != SPOOLES_REAL || values == nullptr || neqns <= 0) {
    return 1;
  }
  std::vector<double> diagonal(static_cast<size_t>(neqns), 0.0);
  const int nent = InpMtx_nent(A);
  const int *rows = InpMtx_ivec1(A);
  const int *columns = InpMtx_ivec2(A);
  for (int k = 0; k < nent; ++k) {
    // Off-diagonal records and indices outside 0..neqns-1 are skipped, and repeated (i, i) records
    // add up.
    if (rows[k] == columns[k] && rows[k] >= 0 && rows[k] < neqns) {
      diagonal[rows[k]] += values[k];
    }
  }
  for (int i = 0; i < neqns; ++i) {
    const double d = diagonal[i];
    // With positive set, a zero or NaN sum fails through !(d > 0). Otherwise only a negative sum
    // fails.
    if (positive ? !(d > 0.0) : d < 0.0) {
      printf("ERROR : %s : diagonal entry %d is %s.\n", label, i + 1, what);
      return 0;
    }
  }
  return 1;
}
