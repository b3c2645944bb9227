// What the safety of the factorization file costs, on a 3-D brick
// cantilever of 38 x 10 x 10 elements (13794 equations, a factorization
// file of about 40 MB):
//   - the solve-only run (-m=2): read the right-hand side, read the
//     factorization, solve, write the solution, release everything; once
//     with the library's reader straight from the file (no check, no walk)
//     and once through FactorizationFile_read (the file read once into
//     memory of its own as the structural walk asks for it, the check, the
//     library's record readers over those bytes);
//   - the factorize-and-write run (-m=1): read A, set up, factor, write
//     the factorization, release; once with the library's writer straight
//     to the file and once through FactorizationFile_write (the check
//     computed on the way, every write and the close checked).
// Each variant runs in a child process of its own, the two alternating;
// the figures are the median wall and processor times and the least wall
// time of the repeats (on a busy machine the processor time is the
// steadiest).
//
//   bench_factorization_file [repeats]    (default 15)

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_process.h"
#include "cantilever.h"
#include "engine/factorization.h"
#include "engine/solver_context.h"
#include "frontend/factorization_check.h"
#include "frontend/factorization_file.h"
#include "frontend/factorization_walk.h"
#include "matrixfiles/dense_file.h"
#include "matrixfiles/sparse_file.h"
#include "matrixfiles/timed_io.h"

namespace {

const char *const labelA = "Sparse Matrix A";
const char *const labelB = "Right Hand Side Matrix";
const char *const labelX = "Solution Matrix";

volatile uint64_t hashSink;

struct Run {
  bool checked;  // through the factorization file operations
  int neqns;
  int fd;        // where the child writes its time
};

// The reading as it was: the library's readers on the open file.
int libraryRead(SolverContext *ctx, const char *name, int neqns) {
  FactorizationFile_prepareContext(ctx, neqns);
  FILE *file = fopen(name, "rb");
  if (file == nullptr) return 0;
  int read = FrontMtx_readFromBinaryFile(ctx->frontmtx, file);
  if (read != 0) read = IV_readFromBinaryFile(ctx->oldToNewIV, file);
  if (read != 0) read = IV_readFromBinaryFile(ctx->newToOldIV, file);
  fclose(file);
  ctx->type = ctx->frontmtx->type;
  return read != 0 ? 1 : 0;
}

// The writing as it was: the library's writers on the open file.
int libraryWrite(SolverContext *ctx, const char *name) {
  FILE *file = fopen(name, "wb");
  if (file == nullptr) return 0;
  int written = FrontMtx_writeToBinaryFile(ctx->frontmtx, file);
  if (written != 0) written = IV_writeToBinaryFile(ctx->oldToNewIV, file);
  if (written != 0) written = IV_writeToBinaryFile(ctx->newToOldIV, file);
  fclose(file);
  return written != 0 ? 1 : 0;
}

// The processor time of the child so far (user and system), the figure
// that a machine shared with other work disturbs least.
double processorSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Times {
  double wall;
  double processor;
};

void report(int fd, double wallStart, double processorStart) {
  const Times t = {Bench_wallSeconds() - wallStart, processorSeconds() - processorStart};
  if (write(fd, &t, sizeof t) != static_cast<ssize_t>(sizeof t)) _exit(3);
}

int solveOnly(void *context) {
  const Run &run = *static_cast<Run *>(context);
  const double start = Bench_wallSeconds();
  const double processorStart = processorSeconds();
  DenseMtx *B = nullptr;
  if (DenseMtx_readWithReport(&B, "f.dmb", labelB, stdout) != 1) return 2;
  SolverContext ctx{};
  const int read = run.checked ? FactorizationFile_read(&ctx, "k.fmb", run.neqns)
                               : libraryRead(&ctx, "k.fmb", run.neqns);
  if (read != 1) return 2;
  int nrow = 0, nrhs = 0;
  DenseMtx_dimensions(B, &nrow, &nrhs);
  DenseMtx *X = DenseMtx_new();
  DenseMtx_init(X, ctx.type, 0, 0, run.neqns, nrhs, 1, run.neqns);
  DenseMtx_zero(X);
  SolverContext_permuteRows(&ctx, B, 0);
  if (SolverContext_solve(&ctx, X, B) != 0) return 2;
  SolverContext_permuteRows(&ctx, X, 1);
  if (DenseMtx_writeWithReport(X, "x.dmb", labelX, stdout) != 1) return 2;
  DenseMtx_free(X);
  DenseMtx_free(B);
  SolverContext_free(&ctx);
  report(run.fd, start, processorStart);
  return 0;
}

int factorAndWrite(void *context) {
  const Run &run = *static_cast<Run *>(context);
  const double start = Bench_wallSeconds();
  const double processorStart = processorSeconds();
  InpMtx *A = nullptr;
  if (InpMtx_readWithReport(&A, "k.smb", labelA, stdout) != 1) return 2;
  SolverContext ctx{};
  if (SolverContext_setupFromMatrix(&ctx, run.neqns, SPOOLES_REAL, SPOOLES_SYMMETRIC, A) != 1) {
    return 2;
  }
  int error = -1;
  if (SolverContext_factorMatrix(&ctx, A, &error, 0.0, 0.0) != 1) return 2;
  const int written = run.checked ? FactorizationFile_write(&ctx, "k.fmb")
                                  : libraryWrite(&ctx, "k.fmb");
  if (written != 1) return 2;
  InpMtx_free(A);
  SolverContext_free(&ctx);
  report(run.fd, start, processorStart);
  return 0;
}

struct Figures {
  std::vector<double> times;
  std::vector<double> processor;
  double median() {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
  }
  double least() {
    return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
  }
  double processorMedian() {
    std::sort(processor.begin(), processor.end());
    return processor.empty() ? 0.0 : processor[processor.size() / 2];
  }
};

// Runs body with and without the checks, alternating; false after a failed run.
bool compare(const std::string &dir, int (*body)(void *), int neqns, int repeats, Figures *before,
             Figures *after) {
  for (int i = 0; i < repeats; ++i) {
    for (const bool checked : {false, true}) {
      int fds[2];
      if (pipe(fds) != 0) return false;
      Run run{checked, neqns, fds[1]};
      const BenchRun r = Bench_runChild(dir, body, &run);
      close(fds[1]);
      Times t = {0.0, 0.0};
      const bool got = read(fds[0], &t, sizeof t) == static_cast<ssize_t>(sizeof t);
      close(fds[0]);
      if (r.status != 0 || !got) {
        fprintf(stderr, "a %s run failed with status %d (files in %s)\n",
                checked ? "checked" : "library", r.status, dir.c_str());
        return false;
      }
      Figures *figures = checked ? after : before;
      figures->times.push_back(t.wall);
      figures->processor.push_back(t.processor);
    }
  }
  return true;
}

double change(double before, double after) { return 100.0 * (after - before) / before; }

void print(const char *what, Figures &before, Figures &after) {
  const double b = before.median(), a = after.median();
  const double pb = before.processorMedian(), pa = after.processorMedian();
  const double lb = before.least(), la = after.least();
  printf("%-24s %9.4f %9.4f %+7.1f%% | %9.4f %9.4f %+7.1f%% | %9.4f %9.4f %+7.1f%%\n", what, b, a,
         change(b, a), pb, pa, change(pb, pa), lb, la, change(lb, la));
}

}  // namespace

int main(int argc, char **argv) {
  const int repeats = argc > 1 ? atoi(argv[1]) : 15;
  char scratch[] = "/tmp/zendrova-bench-XXXXXX";
  if (mkdtemp(scratch) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  const std::string dir = scratch;

  CantileverModel model;
  model.nx = 38;
  model.ny = 10;
  model.nz = 10;
  model.length = 3.8;
  model.width = 1.0;
  model.height = 1.0;
  const CantileverProblem p = Cantilever_build(model);
  InpMtx *k = SparseTriplets_toInpMtx(p.stiffness);
  DenseMtx *f = Vector_toDenseMtx(p.load);
  const bool written = InpMtx_writeToSMFile(k, (dir + "/k.smb").c_str()) == 1 &&
                       DenseMtx_writeToDMFile(f, (dir + "/f.dmb").c_str(), 0, 0, 0, 0) == 1;
  InpMtx_free(k);
  DenseMtx_free(f);
  if (!written) {
    fprintf(stderr, "could not write the problem files in %s\n", dir.c_str());
    return 1;
  }
  const int n = p.neq;

  Figures factorBefore, factorAfter, solveBefore, solveAfter;
  // The -m=1 runs leave the factorization file the -m=2 runs read (the
  // last one written by FactorizationFile_write, with its check).
  if (!compare(dir, factorAndWrite, n, std::max(3, repeats / 3), &factorBefore, &factorAfter) ||
      !compare(dir, solveOnly, n, repeats, &solveBefore, &solveAfter)) {
    return 1;
  }
  // The two checks alone, over the file in memory.
  std::vector<unsigned char> bytes;
  FILE *fmb = fopen((dir + "/k.fmb").c_str(), "rb");
  if (fmb != nullptr) {
    unsigned char chunk[1 << 16];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, fmb)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(fmb);
  }
  Figures hash, walk;
  bool walked = false;
  for (int i = 0; i < repeats; ++i) {
    double t = Bench_wallSeconds();
    unsigned char check[FactorizationCheck_size];
    FactorizationCheck_make(bytes.data(), bytes.size() - FactorizationCheck_size, check);
    hash.times.push_back(Bench_wallSeconds() - t);
    t = Bench_wallSeconds();
    ByteSource records;
    ByteSource_fromMemory(&records, bytes.data(), bytes.size() - FactorizationCheck_size);
    walked = FactorizationWalk_records(&records).ok;
    walk.times.push_back(Bench_wallSeconds() - t);
    hashSink = check[8];
  }
  printf("cantilever 38x10x10: %d equations, factorization file %.1f MB\n", n, bytes.size() / 1e6);
  printf("over the file in memory: the hash %.4f s, the structural walk %.4f s%s (medians)\n",
         hash.median(), walk.median(), walked ? "" : " (the walk refused the file)");
  printf("%-24s %29s | %29s | %29s\n", "seconds", "wall, median", "processor, median",
         "wall, least");
  printf("%-24s %9s %9s %8s | %9s %9s %8s | %9s %9s %8s\n", "run", "library", "checked", "change",
         "library", "checked", "change", "library", "checked", "change");
  print("-m=2 solve only", solveBefore, solveAfter);
  print("-m=1 factor and write", factorBefore, factorAfter);

  for (const char *name : {"k.smb", "f.dmb", "k.fmb", "x.dmb"}) {
    unlink((dir + "/" + name).c_str());
  }
  rmdir(dir.c_str());
  return 0;
}
