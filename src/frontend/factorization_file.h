#ifndef ZENDROVA_FRONTEND_FACTORIZATION_FILE_H
#define ZENDROVA_FRONTEND_FACTORIZATION_FILE_H

#include <stddef.h>
#include <stdio.h>

#include "engine/solver_context.h"

// The factorization file: the library's binary FrontMtx record followed by
// the old-to-new and new-to-old IV records, then the check
// (factorization_check.h). Reading and writing return 1 on success and 0
// on failure, and print their own line either way.

// Writes the records and the check. The file replaces an earlier one only
// when complete (platform/file_replacement.h); a failed write, flush, close
// or rename is reported once, as "ERROR : Writing file %s.\n", and leaves
// the earlier file as it was.
int FactorizationFile_write(SolverContext *ctx, const char *name);

// Clears ctx and fills it from the file. Every source is read in one
// order, as its bytes arrive (read(2), into memory of the reader's own that
// nothing done to the file later changes): the header, whose number of
// equations is compared with neqns (a file of another number is refused
// with it, whatever follows); the length, where it is known (a regular
// file longer than any factorization of neqns equations can be,
// FactorizationWalk_largestFile, is refused at once); the structural walk
// of the records (factorization_walk.h), which refuses a file at its first
// wrong field without reading further; the check, where the records end,
// when the bytes there are one; then the rest of a stream, only counted,
// up to the largest file. Only then is the context built from the bytes
// that were walked and checked. A file that ends with a check and fails
// the walk is refused for its check when the check does not match. ctx->type
// becomes the entry type of the stored factorization (1 real, 2 complex):
// the solution is to be made of that type. On failure ctx holds only what
// SolverContext_free releases.
int FactorizationFile_read(SolverContext *ctx, const char *name, int neqns);

// The same from bytes in memory; prints the error lines of a refusal
// (naming name) but not the line of a successful read.
int FactorizationFile_readBytes(SolverContext *ctx, const unsigned char *bytes, size_t size,
                                int neqns, const char *name);

// The same from a stdio stream nothing has been read from yet: through its
// descriptor, as above; a stream without one (a stream over memory) is
// taken whole, up to one byte past the largest file, and read as memory.
int FactorizationFile_readStream(SolverContext *ctx, FILE *file, int neqns, const char *name);

// Clears ctx and gives it what a read fills: neqns, entry type 1 (real),
// an empty front matrix, a submatrix manager and two empty permutations.
void FactorizationFile_prepareContext(SolverContext *ctx, int neqns);

#endif
