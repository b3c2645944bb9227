#ifndef ZENDROVA_MATRIXFILES_DENSE_FILE_H
#define ZENDROVA_MATRIXFILES_DENSE_FILE_H

#include <stdio.h>

#include "platform/file_replacement.h"
#include "platform/numeric_libraries.h"

// Dense matrix files: ".dmb" (binary) and ".dma" (text), column by column.
// Readers return 1 or 0; a header the library cannot hold (its storage
// beyond the 32-bit range) is refused with a line of its own and 0, and so
// is a matrix whose values run out of memory as they arrive.
// DenseMtx_writeToDMFile returns 1, -1 for bad input or a matrix or range
// the writer refuses, -2 when the file cannot be opened or not everything
// written reached it, and -3 for a bad file name. The file replaces the
// earlier one only when complete: after any failure the earlier file is as
// it was (platform/file_replacement.h). A row or column count of 0
// or less means all rows or all columns; passing 0 for all four range
// arguments writes the whole matrix. A ranged save writes the selected block
// in either form, with the selected counts in its header.

int DenseMtx_readFromDMFile(DenseMtx *mtx, const char *name);
int DenseMtx_readFromDMBFile(DenseMtx *mtx, FILE *stream);
int DenseMtx_readFromDMAFile(DenseMtx *mtx, FILE *stream);

int DenseMtx_writeToDMFile(DenseMtx *mtx, const char *name, int firstRow, int nrow,
                           int firstColumn, int ncol);
// The same save in two steps, for files that must change together:
// DenseMtx_stageDMFile writes the file complete and closed under a
// temporary name, and leaves it in *file (results as above; on failure
// nothing is left; use says whether it is the first of two, whose earlier
// file is kept until the second is in place); DenseMtx_commitDMFiles then
// puts one or two staged files in place of the named ones together
// (MatrixFile_commitBoth: 0, or 1 or 2 for the one that failed, with its
// line; the second may be null), or FileReplacement_abandon drops a staged
// file.
int DenseMtx_stageDMFile(DenseMtx *mtx, const char *name, int firstRow, int nrow,
                         int firstColumn, int ncol, FileReplacement *file,
                         FileReplacementUse use = FileReplacement_alone);
int DenseMtx_commitDMFiles(FileReplacement *first, const char *firstName,
                           FileReplacement *second, const char *secondName);

int DenseMtx_writeToDMBFile(DenseMtx *mtx, FILE *stream, int firstRow, int nrow,
                            int firstColumn, int ncol);
// The stream writers return 1, -1 (bad input, a refused type or range) or
// -2 (a write that did not reach the file). The text writer writes the
// whole matrix.
int DenseMtx_writeToDMAFile(DenseMtx *mtx, FILE *stream);

#endif
