// zendrova side by side with SciPy on 3-D elasticity problems: cubes of
// n x n x n 8-node bricks held on one face, at four sizes up to the
// equation limit. For each size it writes the stiffness, the consistent
// mass and a load in the system's files, then times in the same run
//   zendrova solver   against SciPy's spsolve of the same system, and
//   zendrova lanczos  (10 modes above a shift) against SciPy's eigsh in
//                     shift-invert mode on the same pencil,
// and prints the ratios, the agreement of the results and how each side's
// time grows with the number of equations.
//
//   bench_compare SCIPY_SCRIPT WORKDIR [REPEATS] [ZENDROVA]
//
// SCIPY_SCRIPT is bench/compare_scipy.py, run with /usr/bin/python3 (the
// interpreter that Debian's python3-scipy belongs to). Each time is the
// best of REPEATS runs (default 3). A zendrova time is the wall time of
// the whole process, from start to exit; a SciPy time runs from reading
// the files to writing the results, inside one interpreter (its start-up
// and the imports are left out). bench/compare.sh builds and runs this.

#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "cantilever.h"
#include "matrixfiles/dense_file.h"
#include "matrixfiles/sparse_file.h"

namespace {

const int sizes[4] = {6, 9, 12, 16};  // bricks along each edge
const int modes = 10;
// The shift, in (rad/s)^2: about 159 Hz, below the first mode of every cube.
const double shift = 1.0e6;

// The best wall time of repeats runs that each end with the expected status;
// a negative time when one does not.
double bestRun(const std::string &dir, const std::vector<std::string> &args,
               const std::string &log, int expected, int repeats) {
  double best = -1.0;
  for (int r = 0; r < repeats; ++r) {
    const BenchRun run = Bench_runProgram(dir, args, log + ".out", log + ".err");
    const int status = run.status;
    const double wall = run.wall;
    if (status != expected) {
      fprintf(stderr, "%s ended with status %d (expected %d); see %s/%s.out and .err\n",
              args[0].c_str(), status, expected, dir.c_str(), log.c_str());
      return -1.0;
    }
    best = best < 0.0 || wall < best ? wall : best;
  }
  return best;
}

bool writeSparse(const std::vector<SparseTriplet> &triplets, const std::string &path) {
  InpMtx *mtx = SparseTriplets_toInpMtx(triplets);
  const int result = InpMtx_writeToSMFile(mtx, path.c_str());
  InpMtx_free(mtx);
  return result == 1;
}

bool writeVector(const std::vector<double> &values, const std::string &path) {
  DenseMtx *mtx = Vector_toDenseMtx(values);
  const int result = DenseMtx_writeToDMFile(mtx, path.c_str(), 0, 0, 0, 0);
  DenseMtx_free(mtx);
  return result == 1;
}

// All entries of a dense file, column by column; empty when it cannot be read.
std::vector<double> readDense(const std::string &path) {
  DenseMtx *mtx = DenseMtx_new();
  std::vector<double> values;
  if (DenseMtx_readFromDMFile(mtx, path.c_str()) == 1) {
    int nrow = 0, ncol = 0;
    DenseMtx_dimensions(mtx, &nrow, &ncol);
    const double *entries = DenseMtx_entries(mtx);
    values.assign(entries, entries + static_cast<size_t>(nrow) * ncol);
  }
  DenseMtx_free(mtx);
  return values;
}

// Largest difference of two solutions relative to the largest entry.
double solutionDifference(const std::vector<double> &x, const std::vector<double> &y) {
  if (x.size() != y.size() || x.empty()) return NAN;
  double diff = 0.0, scale = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    diff = std::max(diff, fabs(x[i] - y[i]));
    scale = std::max(scale, fabs(y[i]));
  }
  return diff / scale;
}

// Largest relative difference of the first count eigenvalues, each list
// sorted ascending.
double eigenvalueDifference(std::vector<double> a, std::vector<double> b, size_t count) {
  if (a.size() < count || b.size() < count) return NAN;
  std::sort(a.begin(), a.begin() + count);
  std::sort(b.begin(), b.begin() + count);
  double diff = 0.0;
  for (size_t i = 0; i < count; ++i) diff = std::max(diff, fabs(a[i] - b[i]) / fabs(b[i]));
  return diff;
}

// The SciPy side's report: the lines "scipy VERSION numpy VERSION",
// "solve SECONDS" and "eigen SECONDS".
bool readScipyReport(const std::string &path, double *solve, double *eigen, std::string *versions) {
  std::ifstream in(path);
  std::string line;
  int found = 0;
  while (std::getline(in, line)) {
    if (sscanf(line.c_str(), "solve %lf", solve) == 1) found |= 1;
    if (sscanf(line.c_str(), "eigen %lf", eigen) == 1) found |= 2;
    if (line.compare(0, 6, "scipy ") == 0) *versions = line;
  }
  return found == 3;
}

std::string machine() {
  std::ifstream in("/proc/cpuinfo");
  std::string line, model = "unknown CPU";
  while (std::getline(in, line)) {
    if (line.compare(0, 10, "model name") == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores";
}

struct Row {
  int neq = 0;
  double zSolve = 0, sSolve = 0, xDiff = 0;
  double zEigen = 0, sEigen = 0, eDiff = 0;
};

// The exponent p of time ~ neq^p, by least squares on the logarithms.
double growthExponent(const std::vector<Row> &rows, double Row::*time) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = static_cast<double>(rows.size());
  for (const Row &r : rows) {
    const double x = log(r.neq), y = log(r.*time);
    sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s SCIPY_SCRIPT WORKDIR [REPEATS] [ZENDROVA]\n", argv[0]);
    return 2;
  }
  const std::string script = argv[1];
  const std::string work = argv[2];
  const int repeats = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
  std::string zendrova = argc > 4 ? argv[4] : "";
  if (zendrova.empty()) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    zendrova = std::string(self).substr(0, std::string(self).rfind('/') + 1) + "zendrova";
  }
  mkdir(work.c_str(), 0755);

  printf("zendrova against SciPy, best of %d runs, on %s\n", repeats, machine().c_str());
  printf("cubes of n^3 bricks held on one face; lanczos: %d modes above %.1e (rad/s)^2\n\n", modes,
         shift);
  printf("%4s %9s | %9s %9s %7s %9s | %9s %9s %7s %9s\n", "n", "equations", "solver s",
         "spsolve s", "ratio", "x diff", "lanczos s", "eigsh s", "ratio", "eig diff");
  fflush(stdout);

  std::vector<Row> rows;
  std::string versions;
  for (int n : sizes) {
    CantileverModel model;
    model.nx = model.ny = model.nz = n;
    model.length = model.width = model.height = 1.0;
    const CantileverProblem problem = Cantilever_build(model);
    const std::string dir = work + "/cube" + std::to_string(n);
    mkdir(dir.c_str(), 0755);
    if (!writeSparse(problem.stiffness, dir + "/k.smb") || !writeSparse(problem.mass, dir + "/m.smb") ||
        !writeVector(problem.load, dir + "/f.dmb")) {
      fprintf(stderr, "cannot write the problem files in %s\n", dir.c_str());
      return 1;
    }
    Row row;
    row.neq = problem.neq;
    const std::string neq = "-n=" + std::to_string(problem.neq);
    row.zSolve = bestRun(dir, {zendrova, "solver", "-a=k.smb", "-b=f.dmb", "-x=x.dmb", neq},
                         "solver", 1, repeats);
    char lower[32];
    snprintf(lower, sizeof lower, "-l=%.17g", shift);
    row.zEigen = bestRun(dir,
                         {zendrova, "lanczos", "-a=k.smb", "-b=m.smb", "-e=e.dmb", "-x=v.dmb", neq,
                          "-q=" + std::to_string(modes), lower},
                         "lanczos", 0, repeats);
    char shiftText[32];
    snprintf(shiftText, sizeof shiftText, "%.17g", shift);
    const int scipy = Bench_runProgram(dir,
                                       {"/usr/bin/python3", script, std::to_string(problem.neq),
                                        shiftText, std::to_string(modes), std::to_string(repeats)},
                                       "scipy.out", "scipy.err")
                          .status;
    if (row.zSolve < 0 || row.zEigen < 0 || scipy != 0 ||
        !readScipyReport(dir + "/scipy.out", &row.sSolve, &row.sEigen, &versions)) {
      fprintf(stderr, "a run failed in %s (SciPy status %d)\n", dir.c_str(), scipy);
      return 1;
    }
    const std::vector<double> x = readDense(dir + "/x.dmb"), xs = readDense(dir + "/xs.dmb");
    const std::vector<double> e = readDense(dir + "/e.dmb"), es = readDense(dir + "/es.dmb");
    if (x.size() != static_cast<size_t>(problem.neq) || xs.size() != x.size() ||
        e.size() < static_cast<size_t>(modes) || es.size() < static_cast<size_t>(modes)) {
      fprintf(stderr, "a result file in %s is missing or short\n", dir.c_str());
      return 1;
    }
    row.xDiff = solutionDifference(x, xs);
    row.eDiff = eigenvalueDifference(e, es, modes);
    printf("%4d %9d | %9.3f %9.3f %7.2f %9.1e | %9.3f %9.3f %7.2f %9.1e\n", n, row.neq, row.zSolve,
           row.sSolve, row.sSolve / row.zSolve, row.xDiff, row.zEigen, row.sEigen,
           row.sEigen / row.zEigen, row.eDiff);
    fflush(stdout);
    rows.push_back(row);
  }

  printf("\n%s (spsolve: SuperLU; eigsh: ARPACK with SuperLU)\n", versions.c_str());
  printf("ratio: SciPy's time over zendrova's (above 1: zendrova is faster).\n");
  printf("x diff: largest difference of the solutions over their largest entry;\n");
  printf("eig diff: largest relative difference of the %d eigenvalues.\n\n", modes);
  printf("growth, time ~ equations^p (least squares over the four sizes):\n");
  printf("  zendrova solver  p = %.2f    SciPy spsolve  p = %.2f\n",
         growthExponent(rows, &Row::zSolve), growthExponent(rows, &Row::sSolve));
  printf("  zendrova lanczos p = %.2f    SciPy eigsh    p = %.2f\n",
         growthExponent(rows, &Row::zEigen), growthExponent(rows, &Row::sEigen));
  return 0;
}
