// Input and runs the "lanczos" mode refuses, through the real binary: each
// ends with its one line in its stream, status 255 and no result file.

#include <dirent.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/eigen_reference.h"
#include "support/lanczos_report.h"
#include "support/run_program.h"
#include "support/solver_problem.h"

namespace {

enum class Stream { out, err };

struct Refusal {
  const char *name;
  std::vector<std::string> args;                             // after the mode word
  std::vector<std::pair<std::string, TripletMatrix>> files;  // written before the run
  Stream stream;                                             // where the line goes
  std::string line;                                          // without its line end
};

std::set<std::string> filesIn(const std::string &path) {
  std::set<std::string> names;
  if (DIR *dir = opendir(path.c_str())) {
    while (const dirent *e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") {
        names.insert(name);
      }
    }
    closedir(dir);
  }
  return names;
}

std::vector<std::string> errorLines(const std::string &text) {
  std::vector<std::string> lines;
  for (const std::string &l : Report_lines(text)) {
    if (l.compare(0, 5, "ERROR") == 0) {
      lines.push_back(l);
    }
  }
  return lines;
}

TripletMatrix withoutDiagonal(TripletMatrix a, int row) {
  std::vector<Triplet> kept;
  for (const Triplet &t : a.entries) {
    if (!(t.row == row && t.col == row)) {
      kept.push_back(t);
    }
  }
  a.entries = kept;
  return a;
}

std::vector<Refusal> refusals() {
  const int n = 12;
  const TripletMatrix K = Eigen_shuffled(laplacian1D(n));
  const TripletMatrix M = identity(n);
  // Diagonal 3 in two records, 0.5 and -0.75: the entry is their sum.
  TripletMatrix splitMass = diagonal(std::vector<double>(n, 1.0));
  splitMass.entries[2].re = 0.5;
  splitMass.add(2, 2, -0.75);
  // Massless unknowns are valid; only a negative entry is refused.
  TripletMatrix zeroThenNegative = diagonal(std::vector<double>(n, 1.0));
  zeroThenNegative.entries[0].re = 0.0;
  zeroThenNegative.entries[7].re = -1e-12;
  const std::string notMass = " is negative: not a mass matrix.";
  const std::string notStiff =
      " is not positive: buckling needs a positive definite stiffness matrix.";
  const std::vector<std::pair<std::string, TripletMatrix>> both = {{"k.smb", K}, {"m.smb", M}};
  return {
      // A negative INFO from the iteration fails the run.
      {"NothingWanted", {"-n=12", "-q=0"}, both, Stream::out, "ERROR -2 : Unknown"},
      {"NegativeWanted", {"-n=12", "-q=-3"}, both, Stream::out, "ERROR -2 : Unknown"},
      {"ShiftBeyondEveryValue", {"-n=12", "-l=1e300"}, both, Stream::out, "ERROR -9 : Unknown"},
      // The inner product must be one.
      {"NegativeMass",
       {"-n=12"},
       {{"k.smb", K}, {"m.smb", Eigen_scaled(M, -1.0)}},
       Stream::out,
       "ERROR : Sparse Matrix B : diagonal entry 1" + notMass},
      {"MassDiagonalIsTheSumOfItsRecords",
       {"-n=12"},
       {{"k.smb", K}, {"m.smb", splitMass}},
       Stream::out,
       "ERROR : Sparse Matrix B : diagonal entry 3" + notMass},
      {"ZeroMassPassesNegativeDoesNot",
       {"-n=12"},
       {{"k.smb", K}, {"m.smb", zeroThenNegative}},
       Stream::out,
       "ERROR : Sparse Matrix B : diagonal entry 8" + notMass},
      {"BucklingWithNegativeStiffness",
       {"-n=12", "-t=2"},
       {{"k.smb", Eigen_scaled(K, -1.0)}, {"m.smb", M}},
       Stream::out,
       "ERROR : Sparse Matrix A : diagonal entry 1" + notStiff},
      {"BucklingWithAMissingStiffnessDiagonal",
       {"-n=12", "-t=2"},
       {{"k.smb", withoutDiagonal(laplacian1D(n), 4)}, {"m.smb", M}},
       Stream::out,
       "ERROR : Sparse Matrix A : diagonal entry 5" + notStiff},
      // One file may not overwrite the other.
      {"SameResultFiles",
       {"-n=12", "-e=ev.dmb", "-x=ev.dmb"},
       both,
       Stream::err,
       "ERROR : -e and -x name the same file 'ev.dmb'."},
      {"SameTextResultFiles",
       {"-n=12", "-e=e.dma", "-x=e.dma", "-t=3"},
       {{"k.smb", K}},
       Stream::err,
       "ERROR : -e and -x name the same file 'e.dma'."},
  };
}

TEST(LanczosRefusals, EachEndsWithItsOneLineAndWritesNoResult) {
  for (const Refusal &c : refusals()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::set<std::string> written;
    for (const auto &f : c.files) {
      writeFileBytes(dir.file(f.first), sparseFileBinary(f.second));
      written.insert(f.first);
    }
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "lanczos");
    const ProgramResult r = runZendrova(args, dir.path());
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_EQ(r.signal, 0);
    const std::string &mine = c.stream == Stream::out ? r.out : r.err;
    const std::string &other = c.stream == Stream::out ? r.err : r.out;
    EXPECT_EQ(errorLines(mine), std::vector<std::string>{c.line}) << mine;
    EXPECT_TRUE(errorLines(other).empty()) << other;
    if (c.stream == Stream::out) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.out.find("total solver time"), std::string::npos);
    EXPECT_EQ(Report_tableRows(r.out).size(), 0u) << r.out;
    EXPECT_EQ(filesIn(dir.path()), written);
  }
}

}  // namespace
