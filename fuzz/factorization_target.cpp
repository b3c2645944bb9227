// A fuzz target for the factorization file reader: the structural walk,
// the check, the library's record readers, and a solve on whatever was
// accepted, then the release of it all; once from memory and once from a
// pipe (a stream read through its descriptor as its bytes arrive), which
// must accept exactly what the read from memory accepts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "engine/factorization.h"
#include "engine/solver_context.h"
#include "frontend/factorization_check.h"
#include "frontend/factorization_file.h"
#include "frontend/factorization_walk.h"
#include "fuzz_input.h"

namespace {

volatile double sink;

// Solves for a right-hand side of ones on a context the reader accepted,
// as the solver mode does, and touches every entry of the solution.
void solveOnce(SolverContext *ctx) {
  const int n = ctx->neqns;
  DenseMtx *B = DenseMtx_new();
  DenseMtx *X = DenseMtx_new();
  DenseMtx_init(B, ctx->type, 0, 0, n, 1, 1, n);
  DenseMtx_init(X, ctx->type, 0, 0, n, 1, 1, n);
  DenseMtx_zero(X);
  double *b = DenseMtx_entries(B);
  const int width = ctx->type == SPOOLES_COMPLEX ? 2 : 1;
  for (int i = 0; i < width * n; ++i) {
    b[i] = (i % width == 0) ? 1.0 : 0.0;
  }
  SolverContext_permuteRows(ctx, B, 0);
  SolverContext_solve(ctx, X, B);
  SolverContext_permuteRows(ctx, X, 1);
  const double *x = DenseMtx_entries(X);
  double sum = 0.0;
  for (int i = 0; i < width * n; ++i) {
    sum += x[i];
  }
  sink = sum;
  DenseMtx_free(X);
  DenseMtx_free(B);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Fuzz_silenceStderr();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  // Records that pass the walk and are followed by a check get the right
  // one, so that they still reach the library's readers.
  {
    ByteSource records;
    ByteSource_fromMemory(&records, bytes.data(), size);
    const FactorizationWalk walk = FactorizationWalk_records(&records);
    if (walk.ok && size - walk.end >= FactorizationCheck_size &&
        FactorizationCheck_isCheck(&bytes[walk.end])) {
      FactorizationCheck_make(bytes.data(), walk.end, &bytes[walk.end]);
    }
  }
  // The number of equations the file says it holds, as -n would give it.
  int neqns = 1;
  if (size >= 8) {
    memcpy(&neqns, data + 4, 4);
  }
  SolverContext ctx{};
  const int held = FactorizationFile_readBytes(&ctx, bytes.data(), size, neqns, "fuzz");
  if (held == 1) {
    solveOnce(&ctx);
  }
  SolverContext_free(&ctx);

  // The inputs are shorter than a pipe's buffer: written whole, then read.
  int fds[2];
  if (pipe(fds) != 0) {
    return 0;
  }
  const bool sent = size == 0 || write(fds[1], bytes.data(), size) == static_cast<ssize_t>(size);
  close(fds[1]);
  FILE *stream = sent ? fdopen(fds[0], "rb") : nullptr;
  if (stream == nullptr) {
    close(fds[0]);
    return 0;
  }
  SolverContext streamed{};
  const int read = FactorizationFile_readStream(&streamed, stream, neqns, "fuzz");
  fclose(stream);
  if (read == 1) {
    solveOnce(&streamed);
  }
  SolverContext_free(&streamed);
  if (read != held) {
    abort();
  }
  return 0;
}
