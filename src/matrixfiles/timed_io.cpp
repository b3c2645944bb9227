/*
 * Wraps the matrix and list file readers and writers so each operation is timed with the run clock
 * and leaves one report line on a given stream. Reads make the matrix, put it in the caller's
 * slot, read it, then report its type word and a storage estimate in kilobytes. Dense saves go
 * through a stage step and a commit step, so two files can be replaced together. A TimedSave
 * carries the stage's name, label, type and elapsed seconds to the commit, which adds its own time
 * to each report. Estimates are worked out in long long and saturated to int only for the public
 * getters.
 */
#include "matrixfiles/timed_io.h"

#include <limits.h>

#include "matrixfiles/dense_file.h"
#include "matrixfiles/list_file.h"
#include "matrixfiles/sparse_file.h"
#include "platform/heap_block.h"
#include "platform/run_clock.h"

// Compares with the library's type constants, not with literal numbers.
const char *Matrix_typeWord(int type) {
  return type == SPOOLES_REAL ? "REAL" : (type == SPOOLES_COMPLEX ? "COMPLEX" : "UNKNOWN");
}

namespace {

// The estimates in full; the int forms saturate where these exceed an int.
long long sparseBytes(const InpMtx *mtx) {
  if (mtx == nullptr) {
    return 0;
  }
  // Counts capacity (maxnent), not entries in use: 8 bytes per value when real, 16 when complex, 8
  // more per entry slot, and 12 per vector slot only in by-vectors storage. Example: real, maxnent
  // 1000, raw storage gives 8000 + 8000 = 16000 bytes.
  const long long maxnent = mtx->maxnent;
  const long long valueBytes =
      mtx->inputMode == SPOOLES_REAL ? 8 * maxnent : (mtx->inputMode == SPOOLES_COMPLEX ? 16 * maxnent : 0);
  const long long vectorBytes = mtx->storageMode == INPMTX_BY_VECTORS ? 12LL * mtx->maxnvector : 0;
  return valueBytes + 8 * maxnent + vectorBytes;
}

long long denseBytes(const DenseMtx *mtx) {
  if (mtx == nullptr) {
    return 0;
  }
  // The product is taken in long long, so a large nrow times ncol cannot overflow int. Example: a
  // 2 x 3 complex matrix gives 16 * 6 + 4 * (2 + 3) = 116 bytes.
  const long long entries = static_cast<long long>(mtx->nrow) * mtx->ncol;
  const long long entryBytes =
      mtx->type == SPOOLES_REAL ? 8 * entries : (mtx->type == SPOOLES_COMPLEX ? 16 * entries : 0);
  return entryBytes + 4LL * (static_cast<long long>(mtx->nrow) + mtx->ncol);
}

// Clamps to the int range, so 3000000000 becomes INT_MAX.
int saturated(long long bytes) {
  return bytes > INT_MAX ? INT_MAX : (bytes < INT_MIN ? INT_MIN : static_cast<int>(bytes));
}

void reportRead(FILE *stream, int result, double seconds, const char *label, const char *name,
                int type, long long bytes) {
  if (result == 1) {
    // The size is the full estimate divided by 1024 and truncated, so 16000 bytes prints as 15 K.
    fprintf(stream, "CPU %8.3f : %s : '%s' read. (Type=%s, Size=%d K)\n", seconds, label, name,
            Matrix_typeWord(type), static_cast<int>(bytes / 1024));
  } else {
    fprintf(stream, "ERROR : Reading %s : '%s' failed [%d].\n", label, name, result);
  }
  fflush(stream);
}

void reportWrite(FILE *stream, int result, double seconds, const char *label, const char *name,
                 const char *typeText) {
  if (result == 1 && typeText != nullptr) {
    fprintf(stream, "CPU %8.3f : %s : '%s' written. (Type=%s)\n", seconds, label, name, typeText);
  } else if (result == 1) {
    fprintf(stream, "CPU %8.3f : %s : '%s' written.\n", seconds, label, name);
  } else {
    fprintf(stream, "ERROR : Writing %s : '%s' failed [%d].\n", label, name, result);
  }
  fflush(stream);
}

}  // namespace

int InpMtx_readWithReport(InpMtx **slot, const char *name, const char *label, FILE *stream) {
  if (name == nullptr || slot == nullptr) {
    return 0;
  }
  // The timing starts before the matrix is made, so the reported seconds include the allocation as
  // well as the read.
  const double start = RunClock_seconds();
  InpMtx *mtx = InpMtx_new();
  *slot = mtx;
  const int result = InpMtx_readFromSMFile(mtx, name);
  const double end = RunClock_seconds();
  // The type and size are taken even after a failed read, but the error line prints neither.
  reportRead(stream, result, end - start, label, name, mtx->inputMode, sparseBytes(mtx));
  return result;
}

int DenseMtx_readWithReport(DenseMtx **slot, const char *name, const char *label, FILE *stream) {
  if (name == nullptr || slot == nullptr) {
    return 0;
  }
  const double start = RunClock_seconds();
  DenseMtx *mtx = DenseMtx_new();
  *slot = mtx;
  const int result = DenseMtx_readFromDMFile(mtx, name);
  const double end = RunClock_seconds();
  reportRead(stream, result, end - start, label, name, mtx->type, denseBytes(mtx));
  return result;
}

int List_readWithReport(int **list, int *count, const char *name, const char *label,
                        FILE *stream) {
  if (name == nullptr) {
    return 0;
  }
  const double start = RunClock_seconds();
  const int result = List_readFromLSFile(list, count, name);
  const double end = RunClock_seconds();
  // *count is printed only on success, the one case where the list reader is relied on to have set
  // it.
  if (result == 1) {
    fprintf(stream, "CPU %8.3f : %s : '%s' read : %d items\n", end - start, label, name, *count);
  } else {
    fprintf(stream, "ERROR : Reading %s : '%s' failed [%d].\n", label, name, result);
  }
  fflush(stream);
  return result;
}

int InpMtx_writeWithReport(InpMtx *mtx, const char *name, const char *label, FILE *stream) {
  if (name == nullptr || mtx == nullptr) {
    return 0;
  }
  const double start = RunClock_seconds();
  const int result = InpMtx_writeToSMFile(mtx, name);
  const double end = RunClock_seconds();
  // Sparse write lines carry no type word.
  reportWrite(stream, result, end - start, label, name, nullptr);
  return result;
}

int DenseMtx_writeWithReport(DenseMtx *mtx, const char *name, const char *label, FILE *stream) {
  // A whole-matrix save is the range save with all four bounds 0, staged and then committed alone.
  return DenseMtx_writeRangeWithReport(mtx, name, label, stream, 0, 0, 0, 0);
}

int DenseMtx_writeRangeWithReport(DenseMtx *mtx, const char *name, const char *label,
                                  FILE *stream, int firstRow, int nrow, int firstColumn,
                                  int ncol) {
  TimedSave save;
  const int staged =
      DenseMtx_stageRangeWithReport(&save, mtx, name, label, stream, firstRow, nrow, firstColumn, ncol);
  // The commit runs only after a successful stage. Otherwise the stage has already printed its
  // error line, and its result is passed on unchanged.
  return staged == 1 ? DenseMtx_commitWithReport(&save, nullptr, stream) : staged;
}

int DenseMtx_stageRangeWithReport(TimedSave *save, DenseMtx *mtx, const char *name,
                                  const char *label, FILE *stream, int firstRow, int nrow,
                                  int firstColumn, int ncol) {
  if (name == nullptr || mtx == nullptr) {
    return 0;
  }
  const double start = RunClock_seconds();
  // save->use must already hold its value. It keeps the default alone unless the caller marks this
  // save as the first of two.
  const int result =
      DenseMtx_stageDMFile(mtx, name, firstRow, nrow, firstColumn, ncol, &save->file, save->use);
  // These are stored even when the stage fails. name and label are kept as pointers, so the
  // strings must outlive the commit.
  save->seconds = RunClock_seconds() - start;
  save->name = name;
  save->label = label;
  save->type = mtx->type;
  if (result != 1) {
    reportWrite(stream, result, save->seconds, label, name, nullptr);
  }
  return result;
}

int DenseMtx_commitWithReport(TimedSave *first, TimedSave *second, FILE *stream) {
  const double start = RunClock_seconds();
  // The result is read as 0 when every file is in place, or as 1 or 2 naming the save that failed.
  const int failed = DenseMtx_commitDMFiles(&first->file, first->name,
                                            second != nullptr ? &second->file : nullptr,
                                            second != nullptr ? second->name : nullptr);
  const double commitSeconds = RunClock_seconds() - start;
  // One shared commit time is added to each save's own stage time. Example: a 0.2 s stage and a
  // 0.05 s commit report 0.250. A null second is skipped.
  for (TimedSave *save : {first, second}) {
    // After a failure only the failing save's line is printed, as -2; after success both lines are
    // printed.
    const bool failedHere = failed == (save == first ? 1 : 2);
    if (save != nullptr && (failed == 0 || failedHere)) {
      reportWrite(stream, failed == 0 ? 1 : -2, save->seconds + commitSeconds, save->label,
                  save->name, Matrix_typeWord(save->type));
    }
  }
  return failed == 0 ? 1 : -2;
}

int InpMtx_storageBytes(InpMtx *mtx) {
  return saturated(sparseBytes(mtx));
}

int DenseMtx_storageBytes(DenseMtx *mtx) {
  return saturated(denseBytes(mtx));
}

size_t Heap_blockSize(void *block) {
  return Platform_heapBlockSize(block);
}
