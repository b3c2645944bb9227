#ifndef ZENDROVA_FRONTEND_FACTORIZATION_FILE_H
#define ZENDROVA_FRONTEND_FACTORIZATION_FILE_H

#include "engine/solver_context.h"

// The factorization file: the library's binary FrontMtx record followed by
// the old-to-new and new-to-old IV records. Both return 1 on success and 0
// on failure, and print their own line either way.
int FactorizationFile_write(SolverContext *ctx, const char *name);

// Clears ctx and fills it from the file. A file whose factorization is not
// of neqns equations is refused. ctx->type becomes the entry type of the
// stored factorization (1 real, 2 complex): the solution is to be made of
// that type. On failure ctx holds only what SolverContext_free releases.
int FactorizationFile_read(SolverContext *ctx, const char *name, int neqns);

#endif
