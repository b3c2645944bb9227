// The whole `zendrova solver` process on cantilever problems of growing
// size, up to the engine benchmark's block of 19 x 15 x 15 bricks, with the stiffness matrix given as ".smb" and as ".sma": wall time,
// peak memory, and the time the front end spends outside the library's
// set-up, factorization, solve and clean-up (file reads and writes, checks).
//
//   bench_solver_process [path/to/zendrova]
//
// By default the zendrova binary next to this program is run.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "cantilever.h"
#include "matrixfiles/dense_file.h"
#include "matrixfiles/sparse_file.h"

namespace {

struct Sizes {
  int nx, ny, nz;
};

// Figures taken from the report lines of one run, in seconds.
struct Report {
  double reads = 0.0;      // the "read." lines
  double factor = 0.0;     // "Factorization completed." (set-up and factorization)
  double solve = 0.0;      // "Solve completed." (permute, solve, permute back)
  double write = 0.0;      // the "written." line
  double freeing = 0.0;    // "Free solver workspace"
  double total = 0.0;      // "Total solver time."
};

struct Outcome {
  int status = -1;
  double wall = 0.0;
  long peakKb = 0;
  Report report;
};

double figure(const std::string &line) { return atof(line.c_str() + 4); }

bool has(const std::string &line, const char *text) { return line.find(text) != std::string::npos; }

Report parseReport(const std::string &path) {
  Report r;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 4, "CPU ") != 0) continue;
    if (has(line, "' read.")) r.reads += figure(line);
    else if (has(line, ": Factorization completed.")) r.factor = figure(line);
    else if (has(line, ": Solve completed.")) r.solve = figure(line);
    else if (has(line, "' written.")) r.write += figure(line);
    else if (has(line, ": Free solver workspace")) r.freeing = figure(line);
    else if (has(line, ": Total solver time.")) r.total = figure(line);
  }
  return r;
}

// Runs the binary in dir with its output in dir/out.txt and dir/err.txt.
Outcome runSolver(const std::string &binary, const std::string &dir,
                  const std::vector<std::string> &args) {
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());
  const BenchRun run = Bench_runProgram(dir, argv, "out.txt", "err.txt");
  Outcome o;
  o.wall = run.wall;
  o.status = run.status;
  o.peakKb = run.peakKiB;
  o.report = parseReport(dir + "/out.txt");
  return o;
}

std::string defaultBinary() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "zendrova";
  self[n] = '\0';
  std::string path(self);
  return path.substr(0, path.rfind('/') + 1) + "zendrova";
}

// Writes k.smb, k.sma and f.dmb of the problem into dir; returns the
// number of equations, or 0 when a file could not be written.
int writeProblem(const Sizes &s, const std::string &dir, int *nent) {
  CantileverModel model;
  model.nx = s.nx;
  model.ny = s.ny;
  model.nz = s.nz;
  model.length = 0.1 * s.nx;
  model.width = 0.1 * s.ny;
  model.height = 0.1 * s.nz;
  const CantileverProblem p = Cantilever_build(model);
  InpMtx *k = SparseTriplets_toInpMtx(p.stiffness);
  DenseMtx *f = Vector_toDenseMtx(p.load);
  const bool ok = InpMtx_writeToSMFile(k, (dir + "/k.smb").c_str()) == 1 &&
                  InpMtx_writeToSMFile(k, (dir + "/k.sma").c_str()) == 1 &&
                  DenseMtx_writeToDMFile(f, (dir + "/f.dmb").c_str(), 0, 0, 0, 0) == 1;
  *nent = static_cast<int>(p.stiffness.size());
  InpMtx_free(k);
  DenseMtx_free(f);
  return ok ? p.neq : 0;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string binary = argc > 1 ? argv[1] : defaultBinary();
  if (access(binary.c_str(), X_OK) != 0) {
    fprintf(stderr, "cannot run %s; build the zendrova target or pass its path\n", binary.c_str());
    return 1;
  }
  char scratch[] = "/tmp/zendrova-bench-XXXXXX";
  if (mkdtemp(scratch) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  const std::string dir = scratch;

  const Sizes sizes[] = {{20, 6, 6}, {32, 8, 8}, {19, 15, 15}};
  printf("%-9s %6s %8s %5s %9s %9s %9s %9s %9s %8s %9s\n", "problem", "n", "entries", "form",
         "wall s", "total s", "library s", "reads s", "outside s", "outside", "peak MB");
  int failures = 0;
  for (const Sizes &s : sizes) {
    int nent = 0;
    const int n = writeProblem(s, dir, &nent);
    if (n == 0) {
      fprintf(stderr, "could not write the problem files in %s\n", dir.c_str());
      return 1;
    }
    char name[32];
    snprintf(name, sizeof name, "%dx%dx%d", s.nx, s.ny, s.nz);
    for (const char *form : {".smb", ".sma"}) {
      const std::string a = std::string("-a=k") + form;
      const Outcome o = runSolver(binary, dir, {"solver", a, "-b=f.dmb", "-x=x.dmb",
                                                "-n=" + std::to_string(n)});
      if (o.status != 1) {
        fprintf(stderr, "%s %s: zendrova ended with status %d (see %s/err.txt)\n", name, form,
                o.status, dir.c_str());
        ++failures;
        continue;
      }
      const Report &r = o.report;
      const double library = r.factor + r.solve + r.freeing;
      const double outside = r.total - library;
      printf("%-9s %6d %8d %5s %9.3f %9.3f %9.3f %9.3f %9.3f %7.1f%% %9.1f\n", name, n, nent, form,
             o.wall, r.total, library, r.reads, outside,
             library > 0.0 ? 100.0 * outside / library : 0.0, o.peakKb / 1024.0);
      fflush(stdout);
    }
  }
  printf("outside: the time of the whole run outside set-up, factorization, solve and clean-up,\n"
         "as a share of theirs (file reads and writes, input checks).\n");
  if (getenv("ZENDROVA_BENCH_KEEP") != nullptr) {
    printf("files kept in %s\n", dir.c_str());
    return failures == 0 ? 0 : 1;
  }
  for (const char *f : {"k.smb", "k.sma", "f.dmb", "x.dmb", "out.txt", "err.txt"}) {
    unlink((dir + "/" + f).c_str());
  }
  rmdir(dir.c_str());
  return failures == 0 ? 0 : 1;
}
