#ifndef ZENDROVA_MATRIXFILES_SPARSE_FILE_H
#define ZENDROVA_MATRIXFILES_SPARSE_FILE_H

#include <stdio.h>

#include "platform/numeric_libraries.h"

// Sparse coordinate files: ".smb" (binary) and ".sma" (formatted).
// Readers and writers return 1 on success and 0 on failure; every failure
// prints one line (two for a bad file name) on standard error. The readers
// refuse a record whose row or column is below 1, and leave the matrix by
// rows, in raw storage, with 0-based indices in file order. A negative count
// in a header is the sparse library's fatal stop.

int InpMtx_readFromSMFile(InpMtx *mtx, const char *name);
int InpMtx_readFromSMBFile(InpMtx *mtx, FILE *stream);
int InpMtx_readFromSMAFile(InpMtx *mtx, FILE *stream);

// The file replaces the earlier one only when complete: after any failure
// (0) the earlier file is as it was (platform/file_replacement.h).
int InpMtx_writeToSMFile(InpMtx *mtx, const char *name);
int InpMtx_writeToSMBFile(InpMtx *mtx, FILE *stream);
int InpMtx_writeToSMAFile(InpMtx *mtx, FILE *stream);

#endif
