#ifndef ZENDROVA_MATRIXFILES_TIMED_IO_H
#define ZENDROVA_MATRIXFILES_TIMED_IO_H

#include <stddef.h>
#include <stdio.h>

#include "platform/file_replacement.h"
#include "platform/numeric_libraries.h"

// Timed loads and saves: each times one file operation and prints one
// report line ("CPU %8.3f : ...") or one "ERROR : ..." line on the stream.
// The reads store the new matrix in *slot before reading; it stays the
// caller's, also after a failed read.

int InpMtx_readWithReport(InpMtx **slot, const char *name, const char *label, FILE *stream);
int DenseMtx_readWithReport(DenseMtx **slot, const char *name, const char *label, FILE *stream);
int List_readWithReport(int **list, int *count, const char *name, const char *label,
                        FILE *stream);

int InpMtx_writeWithReport(InpMtx *mtx, const char *name, const char *label, FILE *stream);
int DenseMtx_writeWithReport(DenseMtx *mtx, const char *name, const char *label, FILE *stream);
int DenseMtx_writeRangeWithReport(DenseMtx *mtx, const char *name, const char *label,
                                  FILE *stream, int firstRow, int nrow, int firstColumn,
                                  int ncol);

// A timed save in two steps, for files that must change together: the
// stage writes the file complete under a temporary name (a failure prints
// its error line at once and returns the writer's result, leaving nothing);
// DenseMtx_commitWithReport puts one or two staged files in place of the
// named ones together (second may be null) and prints the written line of
// each, 1; or, when one cannot be put in place, both are as they were
// (FileReplacement_commitBoth) and only that one's error line is printed,
// -2. A staged save that is not committed is dropped with
// FileReplacement_abandon(&save->file). The first of two is staged with
// use FileReplacement_firstOfTwo, set before the stage.
struct TimedSave {
  FileReplacement file;
  FileReplacementUse use = FileReplacement_alone;
  const char *name = nullptr;
  const char *label = nullptr;
  int type = 0;
  double seconds = 0.0;
};
int DenseMtx_stageRangeWithReport(TimedSave *save, DenseMtx *mtx, const char *name,
                                  const char *label, FILE *stream, int firstRow, int nrow,
                                  int firstColumn, int ncol);
int DenseMtx_commitWithReport(TimedSave *first, TimedSave *second, FILE *stream);

// The type word of the report lines: "REAL" for 1, "COMPLEX" for 2,
// "UNKNOWN" for anything else.
const char *Matrix_typeWord(int type);

// Storage estimates in bytes, counting capacity; 0 for NULL, INT_MAX when
// the figure exceeds an int. The read lines print "Size=%d K" from the
// full figure divided by 1024.
int InpMtx_storageBytes(InpMtx *mtx);
int DenseMtx_storageBytes(DenseMtx *mtx);

// Usable size of a heap block in bytes; 0 for NULL.
size_t Heap_blockSize(void *block);

#endif
