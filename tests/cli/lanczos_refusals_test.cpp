// Input the "lanczos" mode refuses, through the real binary: one table. Each
// row ends the run with one error line and status 255 and leaves neither
// result file. Option refusals go to standard error, followed by the usage
// text on standard output; refusals of a loaded matrix name it by its label.

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "support/refusal_table.h"
#include "support/solver_problem.h"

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

const TripletMatrix K = laplacian1D(4);  // upper triangle: (1,1) (1,2) (2,2) ...
const TripletMatrix M = identity(4);
const TripletMatrix none(4, SPOOLES_REAL, SPOOLES_SYMMETRIC);  // no entries

const auto out = RefusalStream::out;
const auto err = RefusalStream::err;

class LanczosRefusals : public testing::TestWithParam<RefusalRow> {};

TEST_P(LanczosRefusals, EndWithOneErrorLineAndNoResultFile) {
  Refusal_expect(GetParam(), {"e.dmb", "x.dmb"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanczosRefusals,
    testing::Values(
        // Options, refused with the other option checks, before any load.
        RefusalRow{"symmetry_flag_3", {"lanczos", "-n=4", "-g=3"}, {}, err,
                   "ERROR : -g : symmetry flag 3 is not 0, 1 or 2.\n"},
        RefusalRow{"symmetry_flag_negative", {"lanczos", "-n=4", "-g=-1"}, {}, err,
                   "ERROR : -g : symmetry flag -1 is not 0, 1 or 2.\n"},
        RefusalRow{"lower_bound_infinite", {"lanczos", "-n=4", "-l=inf"}, {}, err,
                   "ERROR : -l : the value is infinite.\n"},
        RefusalRow{"lower_bound_nan", {"lanczos", "-n=4", "-l=nan"}, {}, err,
                   "ERROR : -l : the value is not a number.\n"},
        RefusalRow{"upper_bound_nan", {"lanczos", "-n=4", "-u=-nan"}, {}, err,
                   "ERROR : -u : the value is not a number.\n"},
        RefusalRow{"pivot_tolerance_nan", {"lanczos", "-n=4", "-f=nan"}, {}, err,
                   "ERROR : -f : the value is not a number.\n"},
        RefusalRow{"pivot_tolerance_infinite", {"lanczos", "-n=4", "-f=inf"}, {}, err,
                   "ERROR : -f : the value is infinite.\n"},
        RefusalRow{"patch_value_infinite", {"lanczos", "-n=4", "-p=-1e400"}, {}, err,
                   "ERROR : -p : the value is infinite.\n"},
        RefusalRow{"accuracy_nan", {"lanczos", "-n=4", "-w=NaN"}, {}, err,
                   "ERROR : -w : the value is not a number.\n"},
        RefusalRow{"accuracy_infinite", {"lanczos", "-n=4", "-w=infinity"}, {}, err,
                   "ERROR : -w : the value is infinite.\n"},

        // The loaded matrices.
        RefusalRow{"complex_K", {"lanczos", "-n=4"}, {kFile(complexDiagonal(4)), mFile(M)}, err,
                   "ERROR : A is complex.\n"},
        RefusalRow{"complex_M", {"lanczos", "-n=4"}, {kFile(K), mFile(complexDiagonal(4))}, err,
                   "ERROR : B is complex.\n"},
        RefusalRow{"K_outside", {"lanczos", "-n=4"},
                   {kFile(withEntry(identity(4), {1, 4, 0.1, 0.0})), mFile(M)}, out,
                   "ERROR : Sparse Matrix A : record 5 has row 2, column 5 outside 1..4.\n"},
        RefusalRow{"M_outside", {"lanczos", "-n=4"},
                   {kFile(K), mFile(withEntry(identity(4), {1, 4, 0.1, 0.0}))}, out,
                   "ERROR : Sparse Matrix B : record 5 has row 2, column 5 outside 1..4.\n"},
        // Equation 5 would have no entry in K. M may stop short (massless
        // unknowns), so only K is held to the number of equations.
        RefusalRow{"n_above_the_largest_index", {"lanczos", "-n=5"},
                   {kFile(K), mFile(identity(5))}, out,
                   "ERROR : Sparse Matrix A : the largest index is 4, but the number of "
                   "equations is 5.\n"},
        RefusalRow{"K_no_entries", {"lanczos", "-n=4"}, {kFile(none), mFile(M)}, out,
                   "ERROR : Sparse Matrix A : the file holds no entries.\n"},
        RefusalRow{"M_no_entries", {"lanczos", "-n=4"}, {kFile(K), mFile(none)}, out,
                   "ERROR : Sparse Matrix B : the file holds no entries.\n"},
        RefusalRow{"K_no_entries_simple", {"lanczos", "-n=4", "-t=3"}, {kFile(none)}, out,
                   "ERROR : Sparse Matrix A : the file holds no entries.\n"},
        RefusalRow{"K_indices_only", {"lanczos", "-n=4"}, {kFile(withType(K, 0)), mFile(M)}, out,
                   "ERROR : Sparse Matrix A : input mode 0, the file holds no values.\n"},
        RefusalRow{"M_indices_only", {"lanczos", "-n=4", "-t=2"},
                   {kFile(K), mFile(withType(M, 0))}, out,
                   "ERROR : Sparse Matrix B : input mode 0, the file holds no values.\n"},
        RefusalRow{"K_value_nan", {"lanczos", "-n=4"}, {kFile(withValue(K, 2, NAN)), mFile(M)},
                   out,
                   "ERROR : Sparse Matrix A : record 2 (row 1, column 2) holds a value that is "
                   "not finite.\n"},
        RefusalRow{"M_value_infinite", {"lanczos", "-n=4"},
                   {kFile(K), mFile(withValue(M, 4, -INFINITY))}, out,
                   "ERROR : Sparse Matrix B : record 4 (row 4, column 4) holds a value that is "
                   "not finite.\n"}),
    [](const testing::TestParamInfo<RefusalRow> &info) { return std::string(info.param.name); });

}  // namespace
