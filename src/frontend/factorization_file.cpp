#include "frontend/factorization_file.h"

#include <stdio.h>

#include <vector>

#include "platform/run_clock.h"

namespace {

// A front matrix that the library could not read whole cannot be released:
// its free walks block structures that were never read and may stop the
// process. It is kept aside for the rest of the run, which is failing, and
// the context gets an empty one in its place.
void setAsideHalfRead(SolverContext *ctx) {
  static std::vector<FrontMtx *> *const halfRead = new std::vector<FrontMtx *>();
  halfRead->push_back(ctx->frontmtx);
  ctx->frontmtx = FrontMtx_new();
}

}  // namespace

int FactorizationFile_write(SolverContext *ctx, const char *name) {
  const double start = RunClock_seconds();
  FILE *file = fopen(name, "wb");
  if (file == NULL) {
    fprintf(stderr, "ERROR : Cannot open file %s.\n", name);
    return 0;
  }
  int written = FrontMtx_writeToBinaryFile(ctx->frontmtx, file);
  if (written != 0) {
    written = IV_writeToBinaryFile(ctx->oldToNewIV, file);
  }
  if (written != 0) {
    written = IV_writeToBinaryFile(ctx->newToOldIV, file);
  }
  fclose(file);
  const double stop = RunClock_seconds();
  if (written == 0) {
    fprintf(stderr, "ERROR : Writing file %s.\n", name);
    return 0;
  }
  printf("CPU %8.3f : Factorization File : '%s' written.\n", stop - start, name);
  fflush(stdout);
  return 1;
}

int FactorizationFile_read(SolverContext *ctx, const char *name, int neqns) {
  const double start = RunClock_seconds();
  *ctx = SolverContext{};
  ctx->neqns = neqns;
  ctx->type = SPOOLES_REAL;
  ctx->frontmtx = FrontMtx_new();
  ctx->mtxmanager = SubMtxManager_new();
  ctx->oldToNewIV = IV_new();
  ctx->newToOldIV = IV_new();
  SubMtxManager_init(ctx->mtxmanager, NO_LOCK, 0);

  FILE *file = fopen(name, "rb");
  if (file == NULL) {
    fprintf(stderr, "ERROR : Cannot open file %s.\n", name);
    return 0;
  }
  int read = FrontMtx_readFromBinaryFile(ctx->frontmtx, file);
  if (read != 0) {
    read = IV_readFromBinaryFile(ctx->oldToNewIV, file);
  } else {
    setAsideHalfRead(ctx);
  }
  if (read != 0) {
    read = IV_readFromBinaryFile(ctx->newToOldIV, file);
  }
  fclose(file);
  const double stop = RunClock_seconds();
  if (read == 0) {
    fprintf(stderr, "ERROR : Reading file %s.\n", name);
    return 0;
  }

  // The solve relies on the file being made for this problem: its front
  // matrix and both permutations must cover exactly -n equations.
  const int fileNeqns = ctx->frontmtx->neqns;
  if (fileNeqns != neqns || IV_size(ctx->oldToNewIV) != neqns ||
      IV_size(ctx->newToOldIV) != neqns) {
    fprintf(stderr, "ERROR : File %s holds a factorization of %d equations, not %d.\n", name,
            fileNeqns, neqns);
    return 0;
  }
  // A complex factorization solves as complex.
  ctx->type = ctx->frontmtx->type;

  printf("CPU %8.3f : Factorization File : '%s' read.\n", stop - start, name);
  fflush(stdout);
  return 1;
}
