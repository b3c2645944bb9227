// A fuzz target for the factorization file reader: the check, the
// structural walk, the library's record readers, and a solve on whatever
// was accepted, then the release of it all; and the same bytes read as a
// stream, walked as they arrive, which must accept exactly what the read
// from memory accepts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "engine/factorization.h"
#include "engine/solver_context.h"
#include "frontend/factorization_file.h"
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
  // An input that ends with a check gets the right one, so that its
  // records still reach the walk; the others are read as files without it.
  if (FactorizationFile_endsWithCheck(bytes.data(), size)) {
    const size_t records = size - FactorizationFile_checkSize;
    FactorizationFile_makeCheck(bytes.data(), records, &bytes[records]);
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

  FILE *stream = size > 0 ? fmemopen(bytes.data(), size, "rb") : fopen("/dev/null", "rb");
  if (stream == nullptr) {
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
