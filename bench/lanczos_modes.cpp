// The "lanczos" mode on an elastic cantilever close to the equation limit,
// for 10 and for 50 modes. Each run is the whole mode, started through the
// program's dispatch in a child process (its report is dropped); the
// parent prints the wall time, the restart iterations of the eigen library
// and the child's peak resident memory.
//
//   bench_lanczos_modes [nx ny nz]     (default 100 6 6: 14700 equations)

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_process.h"
#include "cantilever.h"
#include "engine/convergence_tally.h"
#include "frontend/dispatch.h"
#include "matrixfiles/sparse_file.h"

namespace {

bool writeMatrix(const std::vector<SparseTriplet> &triplets, const std::string &name) {
  InpMtx *mtx = SparseTriplets_toInpMtx(triplets);
  const int ok = InpMtx_writeToSMFile(mtx, name.c_str());
  InpMtx_free(mtx);
  return ok == 1;
}

struct RunResult {
  int status = -1;
  int restarts = -1;
  long peakKiB = 0;
  double seconds = 0.0;
};

struct ModeRun {
  int neq;
  int modes;
  int restartsFd;  // the child writes its restart count here
};

// The whole lanczos mode in the child; its restart count goes back by pipe.
int lanczosChild(void *context) {
  const ModeRun *run = static_cast<const ModeRun *>(context);
  const std::string n = "-n=" + std::to_string(run->neq);
  const std::string q = "-q=" + std::to_string(run->modes);
  std::vector<std::string> args = {"zendrova", "lanczos", "-a=k.smb", "-b=m.smb", n, q};
  std::vector<char *> argv;
  for (std::string &a : args) {
    argv.push_back(&a[0]);
  }
  argv.push_back(nullptr);
  const int status = Program_dispatch(static_cast<int>(args.size()), argv.data());
  const int restarts = Lanczos_convergenceTests;
  if (write(run->restartsFd, &restarts, sizeof restarts) != sizeof restarts) {
    return 126;
  }
  return status;
}

RunResult runMode(const std::string &dir, int neq, int modes) {
  RunResult r;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    return r;
  }
  ModeRun context{neq, modes, pipeFds[1]};
  const BenchRun run = Bench_runChild(dir, lanczosChild, &context);
  close(pipeFds[1]);
  r.seconds = run.wall;
  r.status = run.status;
  r.peakKiB = run.peakKiB;
  int restarts = -1;
  if (read(pipeFds[0], &restarts, sizeof restarts) == sizeof restarts) {
    r.restarts = restarts;
  }
  close(pipeFds[0]);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  CantileverModel model;
  model.nx = 100;
  model.ny = 6;
  model.nz = 6;
  model.length = 10.0;
  model.width = 0.6;
  model.height = 0.6;
  if (argc == 4) {
    model.nx = atoi(argv[1]);
    model.ny = atoi(argv[2]);
    model.nz = atoi(argv[3]);
  }
  const CantileverProblem problem = Cantilever_build(model);
  if (problem.neq == 0) {
    fprintf(stderr, "bench: empty problem\n");
    return 1;
  }
  char dirTemplate[] = "/tmp/zendrova-bench-XXXXXX";
  const char *dir = mkdtemp(dirTemplate);
  if (dir == nullptr || !writeMatrix(problem.stiffness, std::string(dir) + "/k.smb") ||
      !writeMatrix(problem.mass, std::string(dir) + "/m.smb")) {
    fprintf(stderr, "bench: cannot write the matrices\n");
    return 1;
  }
  printf("cantilever %d x %d x %d bricks: %d equations, %zu stiffness entries\n", model.nx,
         model.ny, model.nz, problem.neq, problem.stiffness.size());
  printf("%6s %10s %9s %12s %7s\n", "modes", "wall [s]", "restarts", "peak [MiB]", "status");
  for (int modes : {10, 50}) {
    const RunResult r = runMode(dir, problem.neq, modes);
    printf("%6d %10.3f %9d %12.1f %7d\n", modes, r.seconds, r.restarts, r.peakKiB / 1024.0,
           r.status);
  }
  const std::string remove = std::string("rm -rf '") + dir + "'";
  return system(remove.c_str()) == 0 ? 0 : 1;
}
