// Input the "solver" mode refuses, through the real binary: one table. Each
// row ends the run with one error line and status 255, before the library
// sees the input, and leaves no file beyond those the row wrote.

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "support/le_bytes.h"
#include "support/refusal_table.h"
#include "support/solver_problem.h"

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

}  // namespace
