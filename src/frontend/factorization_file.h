#ifndef ZENDROVA_FRONTEND_FACTORIZATION_FILE_H
#define ZENDROVA_FRONTEND_FACTORIZATION_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "engine/solver_context.h"

// The factorization file: the library's binary FrontMtx record followed by
// the old-to-new and new-to-old IV records, then the check: the 8 bytes of
// FactorizationFile_checkTag and the XXH3 64-bit hash (seed 0) of every
// byte before the tag, little-endian. Reading and writing return 1 on success and 0 on
// failure, and print their own line either way.

// Writes the records and the check. The file replaces an earlier one only
// when complete (platform/file_replacement.h); a failed write, flush, close
// or rename is reported once, as "ERROR : Writing file %s.\n", and leaves
// the earlier file as it was.
int FactorizationFile_write(SolverContext *ctx, const char *name);

// Clears ctx and fills it from the file, checked as it is read. The
// number of equations in the header comes first: a file of another number
// than neqns is refused with it, whatever follows (and a stream whose
// header cannot be a factorization's is refused there). Then a file longer
// than any factorization of neqns equations can be
// (FactorizationWalk_largestFile), one that memory cannot hold, one whose
// check does not match, or whose records do not pass the structural walk
// (factorization_walk.h) is refused with its lines before anything of it
// reaches the library; a file without the check is walked and read all the
// same. A regular file is mapped, or only its header read when it is too
// long; anything else is read as a stream (FactorizationFile_readStream).
// ctx->type becomes the entry type of the stored factorization (1 real,
// 2 complex): the solution is to be made of that type. On failure ctx
// holds only what SolverContext_free releases.
int FactorizationFile_read(SolverContext *ctx, const char *name, int neqns);

// The same from the file's bytes; prints the error lines of a refusal
// (naming name) but not the line of a successful read. The check is
// compared before the walk.
int FactorizationFile_readBytes(SolverContext *ctx, const unsigned char *bytes, size_t size,
                                int neqns, const char *name);

// The same from a stream, walked as its bytes arrive: one that cannot be a
// factorization is refused at its first wrong field, read little further
// than that (at most a step of 1 MiB), and never past the largest file of
// neqns equations. The records are held once, in room that grows without
// copying them; what follows them is only counted and hashed, and the
// check at the end is compared after the walk.
int FactorizationFile_readStream(SolverContext *ctx, FILE *file, int neqns, const char *name);

// Clears ctx and gives it what a read fills: neqns, entry type 1 (real),
// an empty front matrix, a submatrix manager and two empty permutations.
void FactorizationFile_prepareContext(SolverContext *ctx, int neqns);

const size_t FactorizationFile_checkSize = 16;

// Whether the last FactorizationFile_checkSize bytes begin with the tag:
// the file carries a check, which then covers every byte before it.
bool FactorizationFile_endsWithCheck(const unsigned char *bytes, size_t size);

// The check for these bytes (the records): the tag and their hash.
void FactorizationFile_makeCheck(const unsigned char *records, size_t size,
                                 unsigned char check[FactorizationFile_checkSize]);

#endif
