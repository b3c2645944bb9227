#ifndef ZENDROVA_FRONTEND_FACTORIZATION_FILE_H
#define ZENDROVA_FRONTEND_FACTORIZATION_FILE_H

#include "engine/solver_context.h"

// The factorization file: the library's binary FrontMtx record followed by
// the old-to-new and new-to-old IV records. Both return 1 on success and 0
// on failure, and print their own line either way.
int FactorizationFile_write(SolverContext *ctx, const char *name);
int FactorizationFile_read(SolverContext *ctx, const char *name, int neqns);

#endif
