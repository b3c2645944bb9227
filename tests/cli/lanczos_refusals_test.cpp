// Input and runs the "lanczos" mode refuses, through the real binary: one
// table. Each row ends with its one line in its stream and status 255, and
// leaves no file beyond those the row wrote. Option refusals go to standard
// error (the usage text follows on standard output); refusals of a loaded
// matrix name it by its label on standard output.

#include <gtest/gtest.h>
#include <math.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "support/eigen_reference.h"
#include "support/refusal_table.h"
#include "support/run_program.h"
#include "support/solver_problem.h"
#include "support/workspace.h"

namespace {

std::pair<std::string, std::string> kFile(const TripletMatrix &a) {
  return {"k.smb", sparseFileBinary(a)};
}
std::pair<std::string, std::string> mFile(const TripletMatrix &a) {
  return {"m.smb", sparseFileBinary(a)};
}

TripletMatrix complexDiagonal(int n) {
  TripletMatrix a(n, SPOOLES_COMPLEX, SPOOLES_SYMMETRIC);
  for (int i = 0; i < n; ++i) a.add(i, i, 1.0, 0.5);
  return a;
}

TripletMatrix withEntry(TripletMatrix a, Triplet e) {
  a.entries.push_back(e);
  return a;
}

TripletMatrix withValue(TripletMatrix a, int record, double value) {
  a.entries[record - 1].re = value;
  return a;
}

TripletMatrix withType(TripletMatrix a, int type) {
  a.type = type;
  return a;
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

// Four equations: K's upper triangle is held as (1,1) (1,2) (2,2) (2,3) ...
const TripletMatrix K4 = laplacian1D(4);
const TripletMatrix M4 = identity(4);
const TripletMatrix none(4, SPOOLES_REAL, SPOOLES_SYMMETRIC);  // no entries

// Twelve equations, for the runs that reach the iteration.
const int n = 12;
const TripletMatrix K = Eigen_shuffled(laplacian1D(n));
const TripletMatrix M = identity(n);
const std::vector<std::pair<std::string, std::string>> both = {kFile(K), mFile(M)};

// Diagonal 3 in two records, 0.5 and -0.75: the entry is their sum.
TripletMatrix splitMass() {
  TripletMatrix m = diagonal(std::vector<double>(n, 1.0));
  m.entries[2].re = 0.5;
  m.add(2, 2, -0.75);
  return m;
}

// Massless unknowns are valid; only a negative entry is refused.
TripletMatrix zeroThenNegative() {
  TripletMatrix m = diagonal(std::vector<double>(n, 1.0));
  m.entries[0].re = 0.0;
  m.entries[7].re = -1e-12;
  return m;
}

const std::string notMass = " is negative: not a mass matrix.";
const std::string notStiff =
    " is not positive: buckling needs a positive definite stiffness matrix.";

const auto out = RefusalStream::out;
const auto err = RefusalStream::err;

class LanczosRefusals : public testing::TestWithParam<RefusalRow> {};

TEST_P(LanczosRefusals, EndWithOneErrorLineAndNoResultFile) { Refusal_expect(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, LanczosRefusals,
    testing::Values(
        // Options, refused with the other option checks, before any load.
        RefusalRow{"symmetry_flag_3", {"lanczos", "-n=4", "-g=3"}, {}, err,
                   "ERROR : -g : symmetry flag 3 is not 0, 1 or 2."},
        RefusalRow{"symmetry_flag_negative", {"lanczos", "-n=4", "-g=-1"}, {}, err,
                   "ERROR : -g : symmetry flag -1 is not 0, 1 or 2."},
        RefusalRow{"lower_bound_infinite", {"lanczos", "-n=4", "-l=inf"}, {}, err,
                   "ERROR : -l : the value is infinite."},
        RefusalRow{"lower_bound_nan", {"lanczos", "-n=4", "-l=nan"}, {}, err,
                   "ERROR : -l : the value is not a number."},
        RefusalRow{"upper_bound_nan", {"lanczos", "-n=4", "-u=-nan"}, {}, err,
                   "ERROR : -u : the value is not a number."},
        RefusalRow{"pivot_tolerance_nan", {"lanczos", "-n=4", "-f=nan"}, {}, err,
                   "ERROR : -f : the value is not a number."},
        RefusalRow{"pivot_tolerance_infinite", {"lanczos", "-n=4", "-f=inf"}, {}, err,
                   "ERROR : -f : the value is infinite."},
        RefusalRow{"patch_value_infinite", {"lanczos", "-n=4", "-p=-1e400"}, {}, err,
                   "ERROR : -p : the value is infinite."},
        RefusalRow{"accuracy_nan", {"lanczos", "-n=4", "-w=NaN"}, {}, err,
                   "ERROR : -w : the value is not a number."},
        RefusalRow{"accuracy_infinite", {"lanczos", "-n=4", "-w=infinity"}, {}, err,
                   "ERROR : -w : the value is infinite."},
        // One file may not overwrite the other.
        RefusalRow{"same_result_files", {"lanczos", "-n=12", "-e=ev.dmb", "-x=ev.dmb"}, both,
                   err, "ERROR : -e and -x name the same file 'ev.dmb'."},
        RefusalRow{"same_text_result_files", {"lanczos", "-n=12", "-e=e.dma", "-x=e.dma", "-t=3"},
                   {kFile(K)}, err, "ERROR : -e and -x name the same file 'e.dma'."},

        // The loaded matrices.
        RefusalRow{"complex_K", {"lanczos", "-n=4"}, {kFile(complexDiagonal(4)), mFile(M4)}, err,
                   "ERROR : A is complex."},
        RefusalRow{"complex_M", {"lanczos", "-n=4"}, {kFile(K4), mFile(complexDiagonal(4))}, err,
                   "ERROR : B is complex."},
        RefusalRow{"K_outside", {"lanczos", "-n=4"},
                   {kFile(withEntry(identity(4), {1, 4, 0.1, 0.0})), mFile(M4)}, out,
                   "ERROR : Sparse Matrix A : record 5 has row 2, column 5 outside 1..4."},
        RefusalRow{"M_outside", {"lanczos", "-n=4"},
                   {kFile(K4), mFile(withEntry(identity(4), {1, 4, 0.1, 0.0}))}, out,
                   "ERROR : Sparse Matrix B : record 5 has row 2, column 5 outside 1..4."},
        // Equation 5 would have no entry in K nor in M, and no patch value
        // stands in for its zero pivot: -n is surely a mistake. The line
        // names the matrix that reaches further, K on a tie; M counts only
        // where the problem type reads one. A patch value of 0 or below is
        // none.
        RefusalRow{"n_above_the_largest_index", {"lanczos", "-n=5"}, {kFile(K4), mFile(M4)}, out,
                   "ERROR : Sparse Matrix A : the largest index is 4, but the number of "
                   "equations is 5."},
        RefusalRow{"n_above_the_largest_index_of_M", {"lanczos", "-n=6"},
                   {kFile(K4), mFile(identity(5))}, out,
                   "ERROR : Sparse Matrix B : the largest index is 5, but the number of "
                   "equations is 6."},
        RefusalRow{"n_above_the_largest_index_of_K_alone", {"lanczos", "-n=5", "-t=3"},
                   {kFile(K4), mFile(identity(5))}, out,
                   "ERROR : Sparse Matrix A : the largest index is 4, but the number of "
                   "equations is 5."},
        RefusalRow{"n_above_the_largest_index_negative_patch", {"lanczos", "-n=5", "-p=-1"},
                   {kFile(K4), mFile(M4)}, out,
                   "ERROR : Sparse Matrix A : the largest index is 4, but the number of "
                   "equations is 5."},
        // Pivoting leaves pivots unpatched: the patch value cannot help.
        RefusalRow{"n_above_the_largest_index_patch_under_pivoting",
                   {"lanczos", "-n=5", "-p=1e-8", "-f=0.1"}, {kFile(K4), mFile(M4)}, out,
                   "ERROR : Sparse Matrix A : the largest index is 4, but the number of "
                   "equations is 5."},
        RefusalRow{"K_no_entries", {"lanczos", "-n=4"}, {kFile(none), mFile(M4)}, out,
                   "ERROR : Sparse Matrix A : the file holds no entries."},
        RefusalRow{"M_no_entries", {"lanczos", "-n=4"}, {kFile(K4), mFile(none)}, out,
                   "ERROR : Sparse Matrix B : the file holds no entries."},
        RefusalRow{"K_no_entries_simple", {"lanczos", "-n=4", "-t=3"}, {kFile(none)}, out,
                   "ERROR : Sparse Matrix A : the file holds no entries."},
        RefusalRow{"K_indices_only", {"lanczos", "-n=4"}, {kFile(withType(K4, 0)), mFile(M4)},
                   out, "ERROR : Sparse Matrix A : input mode 0, the file holds no values."},
        RefusalRow{"M_indices_only", {"lanczos", "-n=4", "-t=2"},
                   {kFile(K4), mFile(withType(M4, 0))}, out,
                   "ERROR : Sparse Matrix B : input mode 0, the file holds no values."},
        RefusalRow{"K_value_nan", {"lanczos", "-n=4"}, {kFile(withValue(K4, 2, NAN)), mFile(M4)},
                   out,
                   "ERROR : Sparse Matrix A : record 2 (row 1, column 2) holds a value that is "
                   "not finite."},
        RefusalRow{"M_value_infinite", {"lanczos", "-n=4"},
                   {kFile(K4), mFile(withValue(M4, 4, -INFINITY))}, out,
                   "ERROR : Sparse Matrix B : record 4 (row 4, column 4) holds a value that is "
                   "not finite."},
        // The inner product must be one.
        RefusalRow{"negative_mass", {"lanczos", "-n=12"}, {kFile(K), mFile(Eigen_scaled(M, -1.0))},
                   out, "ERROR : Sparse Matrix B : diagonal entry 1" + notMass},
        RefusalRow{"mass_diagonal_is_the_sum_of_its_records", {"lanczos", "-n=12"},
                   {kFile(K), mFile(splitMass())}, out,
                   "ERROR : Sparse Matrix B : diagonal entry 3" + notMass},
        RefusalRow{"zero_mass_passes_negative_does_not", {"lanczos", "-n=12"},
                   {kFile(K), mFile(zeroThenNegative())}, out,
                   "ERROR : Sparse Matrix B : diagonal entry 8" + notMass},
        RefusalRow{"buckling_with_negative_stiffness", {"lanczos", "-n=12", "-t=2"},
                   {kFile(Eigen_scaled(K, -1.0)), mFile(M)}, out,
                   "ERROR : Sparse Matrix A : diagonal entry 1" + notStiff},
        RefusalRow{"buckling_with_a_missing_stiffness_diagonal", {"lanczos", "-n=12", "-t=2"},
                   {kFile(withoutDiagonal(laplacian1D(n), 4)), mFile(M)}, out,
                   "ERROR : Sparse Matrix A : diagonal entry 5" + notStiff},

        // A negative INFO from the iteration fails the run.
        RefusalRow{"nothing_wanted", {"lanczos", "-n=12", "-q=0"}, both, out,
                   "ERROR -2 : Unknown", nullptr, true},
        RefusalRow{"negative_wanted", {"lanczos", "-n=12", "-q=-3"}, both, out,
                   "ERROR -2 : Unknown", nullptr, true},
        RefusalRow{"shift_beyond_every_value", {"lanczos", "-n=12", "-l=1e300"}, both, out,
                   "ERROR -9 : Unknown", nullptr, true}),
    [](const testing::TestParamInfo<RefusalRow> &info) { return std::string(info.param.name); });

// A result file that is a matrix file the run reads, or the other result
// file, in every spelling of the name: refused before anything is read,
// every file left as it was.
std::vector<RefusalRow> sameFileRows() {
  const std::pair<std::string, std::string> x = {"x.dmb", "an old eigenvector file"};
  const std::vector<std::string> vibration = {"lanczos", "-n=12"};
  const std::vector<std::string> buckling = {"lanczos", "-n=12", "-t=2"};
  const std::vector<std::string> simple = {"lanczos", "-n=12", "-t=3"};
  std::vector<RefusalRow> rows;
  Refusal_addSameFileRows(&rows, "e_is_a", vibration, both, err, 'e', 'a', "k.smb");
  Refusal_addSameFileRows(&rows, "e_is_b", vibration, both, err, 'e', 'b', "m.smb");
  Refusal_addSameFileRows(&rows, "x_is_a", vibration, both, err, 'x', 'a', "k.smb");
  Refusal_addSameFileRows(&rows, "x_is_b", vibration, both, err, 'x', 'b', "m.smb");
  Refusal_addSameFileRows(&rows, "buckling_x_is_b", buckling, both, err, 'x', 'b', "m.smb");
  Refusal_addSameFileRows(&rows, "simple_e_is_a", simple, {kFile(K)}, err, 'e', 'a', "k.smb");
  Refusal_addSameFileRows(&rows, "e_is_the_old_x", vibration, {kFile(K), mFile(M), x}, err,
                          'e', 'x', "x.dmb");
  Refusal_addSameFileRows(&rows, "e_is_a_new_x", vibration, both, err, 'e', 'x', "x.dmb");
  // A matrix file that is factor.err, which every factorization of the run
  // removes first: refused before anything is read or removed, factor.err
  // byte for byte, with a matrix in it and without any.
  const std::pair<std::string, std::string> errK = {"factor.err", sparseFileBinary(K)};
  const std::pair<std::string, std::string> errM = {"factor.err", sparseFileBinary(M)};
  Refusal_addSameFixedFileRows(&rows, "a_is_factor_err", vibration, {mFile(M), errK}, err, 'a',
                               "factor.err");
  Refusal_addSameFixedFileRows(&rows, "b_is_factor_err", vibration, {kFile(K), errM}, err, 'b',
                               "factor.err");
  Refusal_addSameFixedFileRows(&rows, "buckling_b_is_factor_err", buckling, {kFile(K), errM}, err,
                               'b', "factor.err");
  Refusal_addSameFixedFileRows(&rows, "simple_a_is_factor_err", simple, {errK}, err, 'a',
                               "factor.err");
  Refusal_addSameFixedFileRows(&rows, "a_is_a_new_factor_err", vibration, {mFile(M)}, err, 'a',
                               "factor.err");
  // A result file as factor.err: factor.err keeps its bytes and neither
  // result file is written.
  const std::pair<std::string, std::string> errCode = {"factor.err", "12\n"};
  Refusal_addSameFixedFileRows(&rows, "e_is_factor_err", vibration, {kFile(K), mFile(M), errCode},
                               err, 'e', "factor.err");
  Refusal_addSameFixedFileRows(&rows, "x_is_factor_err", vibration, {kFile(K), mFile(M), errCode},
                               err, 'x', "factor.err");
  Refusal_addSameFixedFileRows(&rows, "x_is_a_new_factor_err", vibration, both, err, 'x',
                               "factor.err");
  Refusal_addSameFixedFileRows(&rows, "simple_e_is_factor_err", simple, {kFile(K), errCode}, err,
                               'e', "factor.err");
  // The result files under their default names, linked to factor.err.
  RefusalRow hardE{"e_dmb_hard_link_to_factor_err", vibration, {kFile(K), mFile(M), errCode}, err,
                   "ERROR : -e and factor.err name the same file 'e.dmb'."};
  hardE.entries = {{RefusalEntryKind::hardLink, "e.dmb", "factor.err"}};
  hardE.beforeReading = true;
  rows.push_back(hardE);
  RefusalRow softX{"x_dmb_symbolic_link_to_factor_err", vibration, {kFile(K), mFile(M), errCode},
                   err, "ERROR : -x and factor.err name the same file 'x.dmb'."};
  softX.entries = {{RefusalEntryKind::symbolicLink, "x.dmb", "factor.err"}};
  softX.beforeReading = true;
  rows.push_back(softX);
  // The matrix files under their default names, linked to factor.err.
  RefusalRow hardK{"k_smb_hard_link_to_factor_err", vibration, {mFile(M), errK}, err,
                   "ERROR : -a and factor.err name the same file 'k.smb'."};
  hardK.entries = {{RefusalEntryKind::hardLink, "k.smb", "factor.err"}};
  hardK.beforeReading = true;
  rows.push_back(hardK);
  RefusalRow softM{"m_smb_symbolic_link_to_factor_err", buckling, {kFile(K), errM}, err,
                   "ERROR : -b and factor.err name the same file 'm.smb'."};
  softM.entries = {{RefusalEntryKind::symbolicLink, "m.smb", "factor.err"}};
  softM.beforeReading = true;
  rows.push_back(softM);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(
    SameFile, LanczosRefusals, testing::ValuesIn(sameFileRows()),
    [](const testing::TestParamInfo<RefusalRow> &info) { return std::string(info.param.name); });

// Names that differ, "none", and result files over a file the run does not
// read run as before: the eigenvalues are the chain's, the matrix files are
// unchanged.
struct DistinctCase {
  const char *name;
  std::vector<std::string> options;  // after "lanczos -n=12"
  const char *eigenvalues;           // the eigenvalue file written, or nullptr
};
void PrintTo(const DistinctCase &c, std::ostream *os) { *os << c.name; }

class LanczosDistinctFiles : public testing::TestWithParam<DistinctCase> {};

TEST_P(LanczosDistinctFiles, StillRun) {
  const DistinctCase &c = GetParam();
  Workspace ws;
  const std::string kBytes = sparseFileBinary(K);
  const std::string mBytes = sparseFileBinary(M);
  ws.put("k.smb", kBytes);
  ws.put("m.smb", mBytes);
  ws.put("x.dmb", "an old eigenvector file");
  ASSERT_EQ(mkdir(ws.dir.file("dir").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/dev/null", ws.dir.file("n.dmb").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", ws.dir.file("null.dma").c_str()), 0);
  std::vector<std::string> args = {"lanczos", "-n=12"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const ProgramResult r = ws.run(args);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(readFileBytes(ws.dir.file("k.smb")) == kBytes);
  EXPECT_TRUE(readFileBytes(ws.dir.file("m.smb")) == mBytes);
  if (c.eigenvalues != nullptr) {
    const DenseData e = ws.dense(c.eigenvalues);
    ASSERT_EQ(e.values.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(e.values[k], Eigen_chainEigenvalue(k + 1, n), 1e-6);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanczosDistinctFiles,
    testing::Values(
        DistinctCase{"both_off", {"-e=none", "-x=none"}, nullptr},
        DistinctCase{"e_off", {"-e=none", "-x=e.dmb"}, nullptr},
        DistinctCase{"x_off", {"-e=./e.dmb", "-x=none"}, "e.dmb"},
        DistinctCase{"e_in_a_directory", {"-e=dir/x.dmb"}, "dir/x.dmb"},
        DistinctCase{"e_name_begins_with_x", {"-e=x.dmb.dmb"}, "x.dmb.dmb"},
        // The simple problem reads no mass matrix.
        DistinctCase{"simple_x_over_b", {"-t=3", "-b=x.dmb", "-e=./x.dmb", "-x=y.dmb"},
                     "x.dmb"},
        DistinctCase{"simple_b_is_factor_err", {"-t=3", "-b=factor.err"}, "e.dmb"},
        // A device is never the same file: nothing written to it is lost.
        DistinctCase{"e_and_x_both_links_to_dev_null", {"-e=n.dmb", "-x=null.dma"}, nullptr}),
    [](const testing::TestParamInfo<DistinctCase> &info) { return std::string(info.param.name); });

}  // namespace
