// Input the "solver" mode refuses, through the real binary: one table. Each
// row ends the run with one error line and status 255, before the library
// sees the input, and leaves no file beyond those the row wrote.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <math.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "cantilever.h"
#include "frontend/factorization_walk.h"
#include "platform/numeric_libraries.h"
#include "support/child_process.h"
#include "support/le_bytes.h"
#include "support/refusal_table.h"
#include "support/run_program.h"
#include "support/solver_problem.h"
#include "support/workspace.h"

namespace {

const double notANumber = NAN;
const double infinity = INFINITY;

std::pair<std::string, std::string> kFile(const TripletMatrix &a) {
  return {"k.smb", sparseFileBinary(a)};
}
std::pair<std::string, std::string> fFile(const DenseData &b) {
  return {"f.dmb", denseFileBinary(b)};
}

TripletMatrix withEntry(TripletMatrix a, Triplet e) {
  a.entries.insert(a.entries.begin() + 2, e);
  return a;
}

// The matrix with the value of its record `record` (from 1) replaced.
TripletMatrix withValue(TripletMatrix a, int record, double re, double im = 0.0) {
  a.entries[record - 1].re = re;
  a.entries[record - 1].im = im;
  return a;
}

DenseData withValue(DenseData b, int index, double value) {
  b.values[index] = value;
  return b;
}

// "record 3 (row 2, column 1)", as the file holds the record.
std::string recordText(const TripletMatrix &a, int record) {
  const Triplet &t = a.entries[record - 1];
  return "record " + std::to_string(record) + " (row " + std::to_string(t.row + 1) +
         ", column " + std::to_string(t.col + 1) + ")";
}

TripletMatrix noEntries() { return TripletMatrix(4, SPOOLES_REAL, SPOOLES_SYMMETRIC); }

TripletMatrix indicesOnly() {
  TripletMatrix a = gridLaplacian(2, 2);
  a.type = 0;
  return a;
}

const TripletMatrix grid = gridLaplacian(2, 2);  // 4 equations
const DenseData rhs = rightHandSides(4, 2, 1);
const TripletMatrix complexA = complexSymmetric(4);
const TripletMatrix nanA = withValue(grid, 3, notANumber);
const TripletMatrix infA = withValue(complexA, 2, 1.0, -infinity);

const auto out = RefusalStream::out;

class SolverRefusals : public testing::TestWithParam<RefusalRow> {};

TEST_P(SolverRefusals, EndWithOneErrorLineAndNoSolution) {
  Refusal_expect(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SolverRefusals,
    testing::Values(
        // Options, refused before anything is loaded.
        RefusalRow{"symmetry_flag_3", {"solver", "-n=4", "-s=3"}, {}, out,
                   "ERROR : -s : symmetry flag 3 is not 0, 1 or 2."},
        RefusalRow{"symmetry_flag_negative", {"solver", "-n=4", "-s=-1", "-m=1"}, {}, out,
                   "ERROR : -s : symmetry flag -1 is not 0, 1 or 2."},
        RefusalRow{"pivot_tolerance_nan", {"solver", "-n=4", "-f=nan"}, {}, out,
                   "ERROR : -f : the value is not a number."},
        RefusalRow{"pivot_tolerance_infinite", {"solver", "-n=4", "-f=-inf"}, {}, out,
                   "ERROR : -f : the value is infinite."},
        RefusalRow{"patch_value_nan", {"solver", "-n=4", "-p=NAN"}, {}, out,
                   "ERROR : -p : the value is not a number."},
        RefusalRow{"patch_value_overflows", {"solver", "-n=4", "-p=1e999"}, {}, out,
                   "ERROR : -p : the value is infinite."},

        // The matrix A.
        RefusalRow{"row_above_n", {"solver", "-n=4"},
                   {kFile(withEntry(grid, {4, 0, 1.0, 0.0})), fFile(rhs)}, out,
                   "ERROR : Sparse Matrix A : record 3 has row 5, column 1 outside 1..4."},
        RefusalRow{"column_above_n", {"solver", "-n=4", "-m=1"},
                   {kFile(withEntry(grid, {1, 6, 1.0, 0.0}))}, out,
                   "ERROR : Sparse Matrix A : record 3 has row 2, column 7 outside 1..4."},
        // The file reader itself refuses an index below 1.
        RefusalRow{"column_zero", {"solver", "-n=4", "-m=1"},
                   {kFile(withEntry(grid, {1, -1, 1.0, 0.0}))}, out,
                   "ERROR : Reading Sparse Matrix A : 'k.smb' failed [0].",
                   "Error in InpMtx_readFromSMBFile : index below 1 in record 3 (row 2, column "
                   "0).\n"},
        RefusalRow{"n_below_the_matrix", {"solver", "-n=5"},
                   {kFile(gridLaplacian(3, 2)), fFile(rightHandSides(5, 1, 1))}, out,
                   "ERROR : Sparse Matrix A : record 11 has row 6, column 6 outside 1..5."},
        // Equation 5 would have no entry at all, and no patch value (one of
        // 0 or below is none) stands in for its zero pivot.
        RefusalRow{"n_above_the_largest_index", {"solver", "-n=5"},
                   {kFile(grid), fFile(rightHandSides(5, 1, 1))}, out,
                   "ERROR : Sparse Matrix A : the largest index is 4, but the number of "
                   "equations is 5."},
        RefusalRow{"n_above_the_largest_index_factor_only", {"solver", "-n=7", "-m=1", "-p=-1"},
                   {kFile(grid)}, out,
                   "ERROR : Sparse Matrix A : the largest index is 4, but the number of "
                   "equations is 7."},
        // Pivoting leaves pivots unpatched: the patch value cannot help.
        RefusalRow{"n_above_the_largest_index_patch_under_pivoting",
                   {"solver", "-n=7", "-m=1", "-p=1e-8", "-f=0.5"}, {kFile(grid)}, out,
                   "ERROR : Sparse Matrix A : the largest index is 4, but the number of "
                   "equations is 7."},
        RefusalRow{"no_entries", {"solver", "-n=4"}, {kFile(noEntries()), fFile(rhs)}, out,
                   "ERROR : Sparse Matrix A : the file holds no entries."},
        RefusalRow{"no_entries_factor_only", {"solver", "-n=4", "-m=1"}, {kFile(noEntries())},
                   out, "ERROR : Sparse Matrix A : the file holds no entries."},
        RefusalRow{"indices_only", {"solver", "-n=4"}, {kFile(indicesOnly()), fFile(rhs)}, out,
                   "ERROR : Sparse Matrix A : input mode 0, the file holds no values."},
        RefusalRow{"value_nan", {"solver", "-n=4"}, {kFile(nanA), fFile(rhs)}, out,
                   "ERROR : Sparse Matrix A : " + recordText(nanA, 3) +
                       " holds a value that is not finite."},
        RefusalRow{"imaginary_part_infinite", {"solver", "-n=4", "-m=1"}, {kFile(infA)}, out,
                   "ERROR : Sparse Matrix A : " + recordText(infA, 2) +
                       " holds a value that is not finite."},

        // The right-hand sides B.
        RefusalRow{"rhs_rows", {"solver", "-n=6"},
                   {kFile(gridLaplacian(2, 3)), fFile(rightHandSides(5, 2, 1))}, out,
                   "ERROR : Right Hand Side Matrix : 5 rows, but the number of equations is 6."},
        RefusalRow{"rhs_no_columns", {"solver", "-n=4"},
                   {kFile(grid), fFile(DenseData{1, 4, 0, {}})}, out,
                   "ERROR : Right Hand Side Matrix : 0 columns, nothing to solve."},
        RefusalRow{"rhs_value_nan", {"solver", "-n=4"},
                   {kFile(grid), fFile(withValue(rhs, 5, notANumber))}, out,
                   "ERROR : Right Hand Side Matrix : row 2, column 2 holds a value that is not "
                   "finite."},
        // Value 3 of a complex matrix is the imaginary part of entry (2, 1).
        RefusalRow{"rhs_imaginary_part_infinite", {"solver", "-n=4"},
                   {kFile(complexA), fFile(withValue(rightHandSides(4, 1, 2), 3, infinity))}, out,
                   "ERROR : Right Hand Side Matrix : row 2, column 1 holds a value that is not "
                   "finite."},
        RefusalRow{"rhs_complex_for_real", {"solver", "-n=4"},
                   {kFile(grid), fFile(rightHandSides(4, 1, 2))}, out,
                   "ERROR : Right Hand Side Matrix : entry type COMPLEX, but the factorization "
                   "is REAL."},
        RefusalRow{"rhs_real_for_complex", {"solver", "-n=4"},
                   {kFile(complexA), fFile(rightHandSides(4, 1, 1))}, out,
                   "ERROR : Right Hand Side Matrix : entry type REAL, but the factorization is "
                   "COMPLEX."},
        RefusalRow{"rhs_rows_in_solve_only", {"solver", "-n=4", "-m=2"},
                   {fFile(rightHandSides(3, 1, 1))}, out,
                   "ERROR : Right Hand Side Matrix : 3 rows, but the number of equations is 4."},
        // Twelve bytes that claim 2^29 columns: the reader refuses them.
        RefusalRow{"rhs_empty_and_too_wide", {"solver", "-n=4"},
                   {kFile(grid), {"f.dmb", LeBytes().i32(1).i32(0).i32(536870000).str()}}, out,
                   "ERROR : Reading Right Hand Side Matrix : 'f.dmb' failed [0].",
                   "Error in DenseMtx_readFromDMBFile : matrix of 0 rows and 536870000 columns "
                   "is too large.\n"},
        RefusalRow{"rhs_empty_at_the_bound", {"solver", "-n=4", "-b=f.dma"},
                   {kFile(grid), {"f.dma", "1 0 65536"}}, out,
                   "ERROR : Right Hand Side Matrix : 0 rows, but the number of equations is 4."}),
    [](const testing::TestParamInfo<RefusalRow> &info) { return std::string(info.param.name); });

// An output that is a file the run reads, or its other output, in every
// spelling of the name: refused before anything is read, every file left
// as it was.
std::vector<RefusalRow> sameFileRows() {
  const auto k = kFile(grid);
  const auto f = fFile(rhs);
  const std::pair<std::string, std::string> x = {"x.dmb", denseFileBinary(rhs)};
  const std::pair<std::string, std::string> fmb = {"k.fmb", "factorization bytes"};
  const std::vector<std::string> full = {"solver", "-n=4"};
  const std::vector<std::string> factorOnly = {"solver", "-n=4", "-m=1"};
  const std::vector<std::string> solveOnly = {"solver", "-n=4", "-m=2"};
  std::vector<RefusalRow> rows;
  Refusal_addSameFileRows(&rows, "full_x_is_a", full, {k, f}, out, 'x', 'a', "k.smb");
  Refusal_addSameFileRows(&rows, "full_x_is_b", full, {k, f}, out, 'x', 'b', "f.dmb");
  // A full analysis writes the factorization file only when one is named.
  Refusal_addSameFileRows(&rows, "full_z_is_a", full, {k, f}, out, 'z', 'a', "k.smb");
  Refusal_addSameFileRows(&rows, "full_z_is_b", full, {k, f}, out, 'z', 'b', "f.dmb");
  Refusal_addSameFileRows(&rows, "full_z_is_the_old_x", full, {k, f, x}, out, 'z', 'x', "x.dmb");
  Refusal_addSameFileRows(&rows, "full_z_is_a_new_x", full, {k, f}, out, 'z', 'x', "x.dmb");
  Refusal_addSameFileRows(&rows, "factor_only_z_is_a", factorOnly, {k}, out, 'z', 'a', "k.smb");
  Refusal_addSameFileRows(&rows, "solve_only_x_is_b", solveOnly, {f, fmb}, out, 'x', 'b', "f.dmb");
  Refusal_addSameFileRows(&rows, "solve_only_x_is_z", solveOnly, {f, fmb}, out, 'x', 'z', "k.fmb");
  // factor.err, which every run removes first, as the factorization file
  // written or read, with an earlier factor.err and without one.
  const std::pair<std::string, std::string> err = {"factor.err", "12\n"};
  const std::vector<std::string> fullWithZ = {"solver", "-n=4", "-m=0"};
  Refusal_addSameFixedFileRows(&rows, "full_z_is_factor_err", fullWithZ, {k, f, err}, out, 'z',
                               "factor.err");
  Refusal_addSameFixedFileRows(&rows, "full_z_is_a_new_factor_err", fullWithZ, {k, f}, out, 'z',
                               "factor.err");
  Refusal_addSameFixedFileRows(&rows, "factor_only_z_is_factor_err", factorOnly, {k, err}, out,
                               'z', "factor.err");
  Refusal_addSameFixedFileRows(&rows, "factor_only_z_is_a_new_factor_err", factorOnly, {k}, out,
                               'z', "factor.err");
  Refusal_addSameFixedFileRows(&rows, "solve_only_z_is_factor_err", solveOnly, {f, err}, out, 'z',
                               "factor.err");
  // Nothing to read: the name is still the one the run removes and writes.
  Refusal_addSameFixedFileRows(&rows, "solve_only_z_is_a_new_factor_err", solveOnly, {f}, out,
                               'z', "factor.err");
  // An input that is factor.err, which the run removes before it reads
  // anything: A where the run factors, B where it solves, with the input in
  // factor.err and without any.
  const std::pair<std::string, std::string> errA = {"factor.err", kFile(grid).second};
  const std::pair<std::string, std::string> errB = {"factor.err", fFile(rhs).second};
  Refusal_addSameFixedFileRows(&rows, "full_a_is_factor_err", full, {f, errA}, out, 'a',
                               "factor.err");
  Refusal_addSameFixedFileRows(&rows, "full_b_is_factor_err", full, {k, errB}, out, 'b',
                               "factor.err");
  Refusal_addSameFixedFileRows(&rows, "factor_only_a_is_factor_err", factorOnly, {errA}, out, 'a',
                               "factor.err");
  Refusal_addSameFixedFileRows(&rows, "solve_only_b_is_factor_err", solveOnly, {fmb, errB}, out,
                               'b', "factor.err");
  Refusal_addSameFixedFileRows(&rows, "solve_only_b_is_a_new_factor_err", solveOnly, {fmb}, out,
                               'b', "factor.err");
  // The solution, which the run writes where it solves, as factor.err:
  // factor.err keeps its bytes and no solution is written.
  Refusal_addSameFixedFileRows(&rows, "full_x_is_factor_err", full, {k, f, err}, out, 'x',
                               "factor.err");
  Refusal_addSameFixedFileRows(&rows, "full_x_is_a_new_factor_err", full, {k, f}, out, 'x',
                               "factor.err");
  Refusal_addSameFixedFileRows(&rows, "solve_only_x_is_factor_err", solveOnly, {f, fmb, err}, out,
                               'x', "factor.err");
  // The solution under its default name, linked to factor.err.
  RefusalRow softX{"x_dmb_symbolic_link_to_factor_err", full, {k, f, err}, out,
                   "ERROR : -x and factor.err name the same file 'x.dmb'."};
  softX.entries = {{RefusalEntryKind::symbolicLink, "x.dmb", "factor.err"}};
  softX.beforeReading = true;
  rows.push_back(softX);
  RefusalRow hardX{"x_dmb_hard_link_to_factor_err", solveOnly, {f, fmb, err}, out,
                   "ERROR : -x and factor.err name the same file 'x.dmb'."};
  hardX.entries = {{RefusalEntryKind::hardLink, "x.dmb", "factor.err"}};
  hardX.beforeReading = true;
  rows.push_back(hardX);
  // The inputs under their default names, linked to factor.err.
  RefusalRow hardA{"k_smb_hard_link_to_factor_err", full, {f, errA}, out,
                   "ERROR : -a and factor.err name the same file 'k.smb'."};
  hardA.entries = {{RefusalEntryKind::hardLink, "k.smb", "factor.err"}};
  hardA.beforeReading = true;
  rows.push_back(hardA);
  RefusalRow softB{"f_dmb_symbolic_link_to_factor_err", solveOnly, {fmb, errB}, out,
                   "ERROR : -b and factor.err name the same file 'f.dmb'."};
  softB.entries = {{RefusalEntryKind::symbolicLink, "f.dmb", "factor.err"}};
  softB.beforeReading = true;
  rows.push_back(softB);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(
    SameFile, SolverRefusals, testing::ValuesIn(sameFileRows()),
    [](const testing::TestParamInfo<RefusalRow> &info) { return std::string(info.param.name); });

// Names that differ, and outputs over files the run does not read, run as
// before: the solution solves the system and the inputs are unchanged.
struct DistinctCase {
  const char *name;
  std::vector<std::string> options;  // after "solver -n=4"
  bool solves;                       // writes a solution to check
  const char *solution;
};
void PrintTo(const DistinctCase &c, std::ostream *os) { *os << c.name; }

class SolverDistinctFiles : public testing::TestWithParam<DistinctCase> {};

TEST_P(SolverDistinctFiles, StillRun) {
  const DistinctCase &c = GetParam();
  Workspace ws;
  const std::string kBytes = sparseFileBinary(grid);
  const std::string fBytes = denseFileBinary(rhs);
  ws.put("k.smb", kBytes);
  ws.put("f.dmb", fBytes);
  ws.put("copy.dmb", fBytes);
  ws.put("x.dmb", "an old solution");
  ASSERT_EQ(mkdir(ws.dir.file("dir").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/dev/null", ws.dir.file("n.dmb").c_str()), 0);
  // The factorization for the solve-only cases.
  ASSERT_EQ(ws.run({"solver", "-n=4", "-m=1"}).status, 1);
  std::vector<std::string> args = {"solver", "-n=4"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const ProgramResult r = ws.run(args);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Refusal_errorLines(r.out).size(), 0u) << r.out;
  EXPECT_TRUE(readFileBytes(ws.dir.file("k.smb")) == kBytes);
  EXPECT_TRUE(readFileBytes(ws.dir.file("copy.dmb")) == fBytes);
  if (c.solves) {
    EXPECT_LT(solutionResidual(grid, ws.dense(c.solution), rhs), 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SolverDistinctFiles,
    testing::Values(
        // Factor only reads no right-hand side and writes no solution.
        DistinctCase{"factor_only_z_over_b", {"-m=1", "-z=f.dmb"}, false, nullptr},
        DistinctCase{"factor_only_x_names_a", {"-m=1", "-x=k.smb"}, false, nullptr},
        DistinctCase{"factor_only_x_names_factor_err", {"-m=1", "-x=factor.err"}, false, nullptr},
        // Solve only reads no matrix, so -x may be its file.
        DistinctCase{"solve_only_x_over_a", {"-m=2", "-a=x.dmb", "-x=x.dmb"}, true, "x.dmb"},
        DistinctCase{"solve_only_a_names_z", {"-m=2", "-a=k.fmb"}, true, "x.dmb"},
        // The same bytes in another file are another file.
        DistinctCase{"x_over_a_copy_of_b", {"-b=copy.dmb", "-x=f.dmb"}, true, "f.dmb"},
        DistinctCase{"x_name_begins_with_b", {"-x=f.dmb.dmb"}, true, "f.dmb.dmb"},
        DistinctCase{"x_in_a_directory", {"-x=dir/f.dmb"}, true, "dir/f.dmb"},
        DistinctCase{"z_and_x_differ", {"-z=a.fmb", "-x=./y.dmb"}, true, "y.dmb"},
        // A device is never the same file: nothing written to it is lost.
        DistinctCase{"z_and_x_both_reach_dev_null", {"-x=n.dmb", "-z=/dev/null"}, false, nullptr},
        // A factor.err elsewhere is not the run's error file.
        DistinctCase{"z_is_factor_err_in_a_directory", {"-z=dir/factor.err"}, true, "x.dmb"},
        DistinctCase{"factor_only_z_is_factor_err_in_a_directory",
                     {"-m=1", "-z=dir/factor.err"}, false, nullptr},
        // An input the mode does not read may be named anything.
        DistinctCase{"factor_only_b_is_factor_err", {"-m=1", "-b=factor.err"}, false, nullptr},
        DistinctCase{"solve_only_a_is_factor_err", {"-m=2", "-a=factor.err"}, true, "x.dmb"}),
    [](const testing::TestParamInfo<DistinctCase> &info) { return std::string(info.param.name); });

// ---- input that never ends

// The address sanitizer reserves more address space than any limit that
// would leave the run; its build runs what needs no limit.
#if defined(__SANITIZE_ADDRESS__)
const bool addressSpaceLimits = false;
#else
const bool addressSpaceLimits = true;
#endif

// Room for the program and its libraries, but not for much more.
const AddressSpaceLimit memoryLimit = {256LL << 20};

// Feeds the FIFO name with head, then zero bytes until the reader goes, or
// when zeros is 0 or more, that many zero bytes and then the end.
class FifoFeed {
 public:
  FifoFeed(const std::string &name, const std::string &head, long long zeros = -1)
      : writer_([name, head, zeros] {
          signal(SIGPIPE, SIG_IGN);
          const int fd = open(name.c_str(), O_WRONLY);
          if (fd < 0) return 1;
          std::string bytes = head;
          const std::string block(1 << 16, '\0');
          long long left = zeros;
          for (;;) {
            for (size_t done = 0; done < bytes.size();) {
              const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
              if (n <= 0) return 0;
              done += static_cast<size_t>(n);
            }
            if (left == 0) break;
            const size_t next = left < 0 || left > static_cast<long long>(block.size())
                                    ? block.size()
                                    : static_cast<size_t>(left);
            bytes = block.substr(0, next);
            if (left > 0) left -= static_cast<long long>(next);
          }
          close(fd);
          return 0;
        }) {}

 private:
  ChildProcess writer_;
};

// The byte at which a factorization file of name is refused as too large
// for n equations, with the line that follows; -1 when err says otherwise.
long long tooLargeAt(const std::string &err, const std::string &name, int n) {
  const std::string head = "ERROR : File " + name +
                           " is not a factorization file: file too large for " +
                           std::to_string(n) + " equations at byte ";
  const std::string tail = ".\nERROR : Reading file " + name + ".\n";
  if (err.size() <= head.size() + tail.size() || err.compare(0, head.size(), head) != 0 ||
      err.compare(err.size() - tail.size(), tail.size(), tail) != 0) {
    return -1;
  }
  const std::string digits = err.substr(head.size(), err.size() - head.size() - tail.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  return std::stoll(digits);
}

// The two lines of a factorization file refused by its structure.
std::string notAFactorization(const std::string &name, const std::string &problem, size_t at) {
  return "ERROR : File " + name + " is not a factorization file: " + problem + " at byte " +
         std::to_string(at) + ".\nERROR : Reading file " + name + ".\n";
}

// The records of a factorization of n equations in one front, up to the
// values of its upper triangular block, which holds nent of them (each
// column as full as it can be, from the first): everything the walk takes
// before it looks for those values, all of it sound.
std::string oneFrontUpToItsValues(int n, int nent) {
  LeBytes b;
  b.i32(1).i32(n).i32(SPOOLES_REAL).i32(SPOOLES_SYMMETRIC).i32(0).i32(0).i32(2);
  b.i32(2 * n).i32(0).i32(nent);
  // The front tree: one front, the root, holding every equation.
  b.i32(1).i32(n).i32(1).i32(0).i32(-1).i32(-1).i32(-1);
  b.i32(1).i32(n).i32(1).i32(0).i32(n);
  for (int i = 0; i < n; ++i) b.i32(0);
  // The symbolic factorization, then the upper block structure.
  b.i32(1).i32(1).i32(n).i32(n);
  for (int i = 0; i < n; ++i) b.i32(i);
  b.i32(1).i32(1).i32(1).i32(1).i32(0);
  // The diagonal block (mode 7) with its values, then the count and the
  // header of the triangle (mode 6, by columns), its indices, first
  // places and sizes.
  b.i32(1).i32(SPOOLES_REAL).i32(7).i32(0).i32(0).i32(n).i32(n).i32(n);
  for (int twice = 0; twice < 2; ++twice) {
    for (int i = 0; i < n; ++i) b.i32(i);
  }
  for (int i = 0; i < n; ++i) b.f64(1.0);
  b.i32(1).i32(SPOOLES_REAL).i32(6).i32(0).i32(0).i32(n).i32(n).i32(nent);
  for (int twice = 0; twice < 2; ++twice) {
    for (int i = 0; i < n; ++i) b.i32(i);
  }
  for (int i = 0; i < n; ++i) b.i32(0);
  int left = nent;
  for (int j = 0; j < n; ++j) {
    const int size = j < left ? j : left;
    b.i32(size);
    left -= size;
  }
  return b.str();
}

// A factorization file read from a FIFO fed without end after a whole
// factorization file is refused at the largest size of its equations, well
// past the file itself and long before memory runs short.
TEST(SolverStreams, EndlessFactorizationFileIsRefusedAtItsLargestSize) {
  Workspace ws;
  ws.put("k.smb", sparseFileBinary(grid));
  ws.put("f.dmb", denseFileBinary(rhs));
  ASSERT_EQ(ws.run({"solver", "-n=4", "-m=1"}).status, 1);
  const std::string factorization = readFileBytes(ws.dir.file("k.fmb"));
  ASSERT_EQ(mkfifo(ws.dir.file("feed.fmb").c_str(), 0600), 0);
  const AddressSpaceLimit memory = addressSpaceLimits ? memoryLimit : AddressSpaceLimit{};
  FifoFeed feed(ws.dir.file("feed.fmb"), factorization);
  const ProgramResult r =
      runZendrova({"solver", "-n=4", "-m=2", "-z=feed.fmb"}, ws.dir.path(), {}, memory);
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(Refusal_errorLines(r.out).size(), 0u) << r.out;
  const long long at = tooLargeAt(r.err, "feed.fmb", 4);
  EXPECT_GT(at, static_cast<long long>(factorization.size())) << r.err;
  EXPECT_LT(at, 1LL << 20);
  EXPECT_LT(r.peakKilobytes, 100LL << 10);
  EXPECT_FALSE(fileExists(ws.dir.file("x.dmb")));
}

// A stream whose header cannot be a factorization's, such as /dev/zero, is
// refused at its header, however many equations the largest file may
// hold: at once, with little memory.
TEST(SolverStreams, StreamThatCannotBeAFactorizationIsRefusedAtItsHeader) {
  const AddressSpaceLimit memory = addressSpaceLimits ? memoryLimit : AddressSpaceLimit{};
  for (const int n : {4, 15000}) {
    SCOPED_TRACE(n);
    Workspace ws;
    ws.put("f.dmb", denseFileBinary(rightHandSides(n, 1, 1)));
    const ProgramResult r = runZendrova(
        {"solver", "-n=" + std::to_string(n), "-m=2", "-z=/dev/zero"}, ws.dir.path(), {}, memory);
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(Refusal_errorLines(r.out).size(), 0u) << r.out;
    EXPECT_EQ(r.err, notAFactorization("/dev/zero", "header: number of equations", 4));
    EXPECT_LT(r.peakKilobytes, 100LL << 10);
    EXPECT_EQ(filesIn(ws.dir.path()), (std::set<std::string>{"f.dmb"}));
  }
}

// A stream's records are held once however their room grows: records of
// 144 MiB, cut short by a value, are refused for the cut (not for memory)
// where the limit leaves room for them once but not twice.
TEST(SolverStreams, StreamOfLargeRecordsIsHeldOnce) {
  if (!addressSpaceLimits) {
    GTEST_SKIP() << "the address sanitizer takes more address space than the limit leaves";
  }
  Workspace ws;
  const int n = 15000;
  const int nent = 18874368;  // 144 MiB of values
  ws.put("f.dmb", denseFileBinary(rightHandSides(n, 1, 1)));
  ASSERT_EQ(mkfifo(ws.dir.file("feed.fmb").c_str(), 0600), 0);
  const std::string head = oneFrontUpToItsValues(n, nent);
  FifoFeed feed(ws.dir.file("feed.fmb"), head, 8LL * nent - 8);
  const ProgramResult r = runZendrova({"solver", "-n=15000", "-m=2", "-z=feed.fmb"},
                                      ws.dir.path(), {}, memoryLimit);
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, notAFactorization("feed.fmb", "factor block: values", head.size()));
  EXPECT_EQ(filesIn(ws.dir.path()), (std::set<std::string>{"f.dmb", "feed.fmb"}));
}

// The bundled example's factorization (576 equations) read for another
// number of equations: refused with the file's own number in one line,
// whether the file is longer than any factorization of -n equations (-n of
// 1, 2, 10, 100) or not, and whether it comes as a file or a stream.
TEST(SolverStreams, FactorizationOfOtherEquationsIsRefusedWithItsNumber) {
  const std::string example = std::string(ZENDROVA_SOURCE_DIR) + "/examples/cantilever/";
  const int n = Cantilever_build(CantileverModel{}).neq;
  ASSERT_EQ(n, 576);
  Workspace ws;
  ASSERT_EQ(ws.run({"solver", "-a=" + example + "k.smb", "-n=576", "-m=1"}).status, 1);
  const std::string factorization = readFileBytes(ws.dir.file("k.fmb"));
  ASSERT_GT(factorization.size(), FactorizationWalk_largestFile(10));
  ASSERT_EQ(mkfifo(ws.dir.file("feed.fmb").c_str(), 0600), 0);
  for (const int other : {1, 2, 10, 100, 575, 577, 15000}) {
    for (const std::string name : {"k.fmb", "feed.fmb"}) {
      SCOPED_TRACE(std::to_string(other) + " " + name);
      ws.put("f.dmb", denseFileBinary(rightHandSides(other, 1, 1)));
      FifoFeed feed(ws.dir.file("feed.fmb"), factorization, 0);
      const ProgramResult r =
          ws.run({"solver", "-n=" + std::to_string(other), "-m=2", "-z=" + name});
      EXPECT_EQ(r.status, 255) << r.out << r.err;
      EXPECT_EQ(r.err, "ERROR : File " + name + " holds a factorization of 576 equations, not " +
                           std::to_string(other) + ".\n");
      EXPECT_EQ(Refusal_errorLines(r.out).size(), 0u) << r.out;
      EXPECT_EQ(filesIn(ws.dir.path()), (std::set<std::string>{"f.dmb", "k.fmb", "feed.fmb"}));
    }
  }
}

// ---- what a solve-only run takes from its factorization file

// A factorization of n equations written by hand: one front, D the
// identity and a unit upper triangle U with no entries off its diagonal
// (its values 0), the permutations the identity. The matrix U^T D U is the
// identity: the solution is the right-hand side itself.
std::string identityFactorization(int n) {
  const int nent = n * (n - 1) / 2;
  LeBytes b;
  b.raw(oneFrontUpToItsValues(n, nent));
  for (int i = 0; i < nent; ++i) b.f64(0.0);
  for (int twice = 0; twice < 2; ++twice) {
    b.i32(n);
    for (int i = 0; i < n; ++i) b.i32(i);
  }
  return b.str();
}

// Where the first value of its diagonal block is: before the count of the
// upper blocks (4 bytes) and the triangle's header (28), its indices, first
// places and sizes (16 n), come the n values of the diagonal.
size_t firstDiagonalValue(int n) {
  return oneFrontUpToItsValues(n, n * (n - 1) / 2).size() - (32 + 16 * n) - 8 * n;
}

// The check the system writes after records, composed here: the tag,
// then the XXH3 hash of the records, little-endian.
std::string checkOf(const std::string &records) {
  const uint64_t h = XXH3_64bits(records.data(), records.size());
  std::string bytes("XXH3-64", 8);
  for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<char>((h >> (8 * b)) & 0xFF));
  return bytes;
}

std::string withDouble(std::string bytes, size_t at, double value) {
  memcpy(&bytes[at], &value, 8);
  return bytes;
}

// The check is where the records end, whatever follows it, and a factor
// value that is not a finite number is refused with or without it; bytes
// after the check are not read.
TEST(SolveOnlyFactorizationFile, CheckWhereTheRecordsEndAndFiniteValues) {
  const int n = 4;
  const std::string records = identityFactorization(n);
  const std::string check = checkOf(records);
  const size_t value = firstDiagonalValue(n);
  ASSERT_EQ(leDoubleAt(records, value), 1.0);
  ASSERT_EQ(leInt32At(records, value + 8 * n), 1);  // the count of the upper blocks
  const std::string nan = withDouble(records, value, notANumber);
  const std::string larger = withDouble(records, value + 8, 1.5);
  struct Case {
    const char *name;
    std::string bytes;
    std::string problem;  // empty: solved
    size_t at;
  };
  const std::vector<Case> cases = {
      {"whole", records + check, "", 0},
      {"whole, one byte after", records + check + "\n", "", 0},
      {"whole, another check after", records + check + checkOf(nan), "", 0},
      {"value not a number, check kept, one byte after", nan + check + "\n",
       "factor block: value not finite", value},
      {"value times 1.5, check kept, one byte after", larger + check + "\n",
       "content does not match its check", records.size()},
      {"value times 1.5, check kept, its own check after that", larger + check + checkOf(larger),
       "content does not match its check", records.size()},
      {"value not a number, no check", nan, "factor block: value not finite", value},
      {"value infinite, no check, bytes after", withDouble(records, value + 24, -infinity) + "tail",
       "factor block: value not finite", value + 24},
  };
  const DenseData b = rightHandSides(n, 2, 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.put("f.dmb", denseFileBinary(b));
    ws.put("k.fmb", c.bytes);
    const ProgramResult r = ws.run({"solver", "-n=4", "-m=2"});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(Refusal_errorLines(r.out).size(), 0u) << r.out;
    if (c.problem.empty()) {
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(ws.dense("x.dmb").values, b.values);
    } else {
      EXPECT_EQ(r.status, 255) << r.out << r.err;
      EXPECT_EQ(r.err, notAFactorization("k.fmb", c.problem, c.at));
      EXPECT_EQ(filesIn(ws.dir.path()), (std::set<std::string>{"f.dmb", "k.fmb"}));
    }
  }
}

// A FIFO whose writer stalls after bytes that cannot begin a factorization
// of the run's equations (and keeps the FIFO open for 20 s): the run is
// refused at the first such field as soon as it has arrived, and does not
// wait for the writer. The bound on the run's length is far above what it
// takes and far below the writer's stall.
TEST(SolveOnlyFactorizationFile, StallingFifoIsRefusedAtOnce) {
  const int n = 4;
  const std::string records = identityFactorization(n);
  struct Case {
    const char *name;
    std::string head;
    std::string problem;
    size_t at;
  };
  const std::vector<Case> cases = {
      {"40 zero bytes", std::string(40, '\0'), "header: number of equations", 4},
      {"8 zero bytes", std::string(8, '\0'), "header: number of equations", 4},
      {"a sound header, a tree of other size",
       records.substr(0, 40) + LeBytes().i32(1).i32(n).i32(2).str(), "front tree: sizes", 48},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.put("f.dmb", denseFileBinary(rightHandSides(n, 1, 1)));
    const std::string fifo = ws.dir.file("feed.fmb");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ChildProcess writer([&] {
      signal(SIGPIPE, SIG_IGN);
      const int fd = open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return 1;
      if (write(fd, c.head.data(), c.head.size()) != static_cast<ssize_t>(c.head.size())) return 2;
      sleep(20);
      close(fd);
      return 0;
    });
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = ws.run({"solver", "-n=4", "-m=2", "-z=feed.fmb"});
    const auto took = std::chrono::steady_clock::now() - start;
    writer.kill();
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, notAFactorization("feed.fmb", c.problem, c.at));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(filesIn(ws.dir.path()), (std::set<std::string>{"f.dmb", "feed.fmb"}));
  }
}

// A regular file of 1.5 GB of zeros (sparse: it takes no room on disk),
// shorter than the largest factorization of its 13794 equations, is
// refused at its header without being read (nor mapped): the run's
// resident memory stays small.
TEST(SolveOnlyFactorizationFile, LargeFileIsRefusedAtItsHeaderWithoutBeingRead) {
  const int n = 13794;
  ASSERT_GT(FactorizationWalk_largestFile(n), 1500ull << 20);
  Workspace ws;
  ws.put("f.dmb", denseFileBinary(rightHandSides(n, 1, 1)));
  const std::string zeros = ws.dir.file("k.fmb");
  const int fd = open(zeros.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1500LL << 20), 0);
  close(fd);
  // No limit on the run's memory: what it takes is measured.
  const ProgramResult r = ws.run({"solver", "-n=13794", "-m=2"});
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, notAFactorization("k.fmb", "header: number of equations", 4));
  EXPECT_LT(r.peakKilobytes, 100LL << 10);
  EXPECT_EQ(filesIn(ws.dir.path()), (std::set<std::string>{"f.dmb", "k.fmb"}));
}

// Where the records are more than memory holds, the stream reader runs out
// of memory first and says so in one line, as does the dense reader given a
// stream of right-hand sides that never ends.
TEST(SolverStreams, MemoryRunningOutInAReaderIsARefusal) {
  if (!addressSpaceLimits) {
    GTEST_SKIP() << "the address sanitizer takes more address space than the limit leaves";
  }
  Workspace ws;
  const int n = 15000;
  ws.put("f.dmb", denseFileBinary(rightHandSides(n, 1, 1)));
  ASSERT_EQ(mkfifo(ws.dir.file("feed.dmb").c_str(), 0600), 0);
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string head;  // fed to feed.dmb
    std::string outLine;
    std::string err;
  };
  // A triangle of all the values a front of n equations can have: 900 MB.
  const std::vector<Case> cases = {
      {"factorization_file", {"-z=feed.dmb"}, oneFrontUpToItsValues(n, n / 2 * (n - 1)), "",
       "ERROR : Not enough memory to read file feed.dmb.\n"},
      {"right_hand_sides", {"-b=feed.dmb"}, LeBytes().i32(1).i32(n).i32(17000).str(),
       "ERROR : Reading Right Hand Side Matrix : 'feed.dmb' failed [0].",
       "Error in DenseMtx_readFromDMBFile : Cannot Allocate Matrix of 15000 rows and 17000 "
       "columns.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FifoFeed feed(ws.dir.file("feed.dmb"), c.head);
    std::vector<std::string> args = {"solver", "-n=" + std::to_string(n), "-m=2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = runZendrova(args, ws.dir.path(), {}, memoryLimit);
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, c.err);
    const std::vector<std::string> outLines = Refusal_errorLines(r.out);
    EXPECT_EQ(outLines, c.outLine.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{c.outLine});
    EXPECT_EQ(filesIn(ws.dir.path()), (std::set<std::string>{"f.dmb", "feed.dmb"}));
  }
}

}  // namespace
