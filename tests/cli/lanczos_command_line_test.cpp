// The "lanczos" command line as a host sees it: the mode word, the option
// checks and their order, the usage text, the summary, the equation limit
// and the failed factorizations, run through the real binary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/report_lines.h"
#include "support/run_program.h"
#include "support/solver_problem.h"

namespace {

// Printed first on standard output in every run here, except when -v is negative, as the
// QuietHasNoBanner case shows.
const std::string banner =
    "IMPLICITELY RESTARTED LANCZOS SOLVER\n"
    "Version 1.06\n";

// The text the binary prints after the banner whenever an option check fails; it is compared byte
// for byte, so any change in the binary's wording must be copied here exactly.
const std::string usage =
    "usage: arpack ...\n"
    "  -a=stiffness matrix file (ascii=*.sma; binary=*.smb; default=k.smb)\n"
    "  -b=mass matrix file (ascii=*.sma; binary=*.smb; default=m.smb)\n"
    "  -e=eigenvalue file (ascii=*.dma; binary=*.dmb; default=e.dmb)\n"
    "  -x=eigenvector file (ascii=*.dma; binary=*.dmb; default=x.dmb)\n"
    "  -n=number of equations ( > 0)\n"
    "  -q=neig=number of required eigenvalues ( > 0)\n"
    "  [-d=subspace dimension (>= neig)]] (default=2*neig+1)\n"
    "  [-g=symmetry flag] (default=0=symmetric; 1=hermitian; 2=nonsymmetric)\n"
    "  [-l=eigenvalue lower bound] (real value, default=0.)\n"
    "  [-f=pivot tolerance] (real value, default=0.)\n"
    "  [-p=patch value] (small real value, default=0.)\n"
    "  [-t=problem type] (default=1=vibr.; 2=buckling; 3=simple)\n"
    "  [-u=eigenvalue upper bound] (real value, default=1e30)\n"
    "  [-v=message level] (default=0=no output; 1=statistics; 2=debug)\n"
    "  [-w=eps=eigenvalue relative accuracy] (small real value)\n";

// The standard error line for a missing or negative -n; several cases expect it after getopt's own
// complaints.
const std::string noN = "ERROR : -n is undefined or < 0.\n";

// One refused command line: the arguments, mode word first, and the exact standard output and
// standard error expected from it.
struct LineCase {
  const char *name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class LanczosCommandLine : public testing::TestWithParam<LineCase> {};

// Every case must end with status 255 and no signal; only the two texts differ from case to case.
TEST_P(LanczosCommandLine, RefusesWithTheFirstFailedCheckAndTheUsageText) {
  const LineCase &c = GetParam();
  TempDir dir;
  // Each case runs in a fresh empty directory, so no default file such as k.smb exists there.
  const ProgramResult r = runZendrova(c.args, dir.path());
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.signal, 0);
}

// The cases fix the order of the checks: the problem type before the file names, -a before -b, -e
// before -x, and getopt's complaints before the -n check. In UnknownLetterAlone, getopt reads
// "-z=1" as three option letters, which gives three lines, and -n=5 suppresses the -n error.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanczosCommandLine,
    testing::Values(
        LineCase{"NoOptions", {"lanczos"}, banner + usage, noN},
        LineCase{"ModeWordInAnyCase", {"LanCZOS"}, banner + usage, noN},
        LineCase{"QuietHasNoBanner", {"lanczos", "-v=-1"}, usage, noN},
        LineCase{"ProblemTypeZero", {"lanczos", "-n=5", "-t=0"}, banner + usage,
                 "ERROR : Invalid problem type [0].\n"},
        LineCase{"ProblemTypeComesFirst", {"lanczos", "-t=4", "-a="}, banner + usage,
                 "ERROR : Invalid problem type [4].\n"},
        LineCase{"NoStiffnessFile", {"lanczos", "-n=5", "-a=", "-b="}, banner + usage,
                 "ERROR : -a is undefined.\n"},
        LineCase{"NoMassFile", {"lanczos", "-n=5", "-b="}, banner + usage,
                 "ERROR : -b is undefined.\n"},
        LineCase{"NoEigenvalueFile", {"lanczos", "-n=5", "-e=", "-x="}, banner + usage,
                 "ERROR : -e is undefined.\n"},
        LineCase{"NoEigenvectorFile", {"lanczos", "-n=5", "-x="}, banner + usage,
                 "ERROR : -x is undefined.\n"},
        LineCase{"NegativeN", {"lanczos", "-n=-4"}, banner + usage, noN},
        LineCase{"ValueRuleDropsTheFirstCharacter", {"lanczos", "-n1"}, banner + usage, noN},
        LineCase{"UnknownLetterAlone", {"lanczos", "-n=5", "-z=1"}, banner + usage,
                 "arpack: illegal option -- z\narpack: illegal option -- =\n"
                 "arpack: illegal option -- 1\n"},
        LineCase{"UnknownLetterAndNoN", {"lanczos", "-z"}, banner + usage,
                 "arpack: illegal option -- z\n" + noN},
        LineCase{"MissingValue", {"lanczos", "-n"}, banner + usage,
                 "arpack: option requires an argument -- n\n" + noN}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// Each setting is echoed as the binary scanned it, not as given. So -f=-3 shows 1.000000, -p=1e-9
// rounds to 0.000000 at six decimals, and the unset -d shows -1. The default upper bound 1e30
// prints as the full digits of the nearest double.
TEST(LanczosCommandLine, SummaryShowsEverySettingAsScanned) {
  TempDir dir;
  const ProgramResult r =
      runZendrova({"lanczos", "-v=1", "-n=12", "-t=3", "-f=-3", "-p=1e-9", "-l=0.5", "-q=6",
                   "-g=0", "-s", "-m=x", "-r=y", "-w=0.001"},
                  dir.path());
  // Only the part before the load error is compared, because that error line follows the summary.
  EXPECT_EQ(r.out.substr(0, r.out.find("ERROR : Reading")),
            banner +
                "arpack\n"
                "stiffness file\t: k.smb\n"
                "mass file\t\t: m.smb\n"
                "problem type\t\t: 3\n"
                "eigenvalue file\t: e.dmb\n"
                "eigenvector file\t: x.dmb\n"
                "number of equations\t: 12\n"
                "number of eigenvalues\t: 6\n"
                "subspace size\t\t: -1\n"
                "lower eigenval. bound\t: 0.500000\n"
                "upper eigenval. bound\t: 1000000000000000019884624838656.000000\n"
                "msglvl\t\t: 1\n"
                "pivot tolerance\t: 1.000000\n"
                "patch value\t\t: 0.000000\n"
                "eigenvalue accuracy\t: 0.001000\n"
                "symmetry flag\t\t: 0\n");
  // No k.smb here: the load fails after the summary.
  EXPECT_NE(r.out.find("ERROR : Reading Sparse Matrix A : 'k.smb' failed [0].\n"),
            std::string::npos);
  EXPECT_EQ(r.status, 255);
}

// 15001 is refused right after the banner, before any file is read; 15000 passes the check and
// goes on to the failing load of k.smb.
TEST(LanczosCommandLine, EquationLimitIs15000) {
  TempDir dir;
  ProgramResult r = runZendrova({"lanczos", "-n=15001"}, dir.path());
  EXPECT_EQ(r.out, banner);
  EXPECT_EQ(r.err, "ERROR : Number of DOF is currently limited to 15000.\n");
  EXPECT_EQ(r.status, 255);
  r = runZendrova({"lanczos", "-n=15000"}, dir.path());
  EXPECT_EQ(r.err.find("limited"), std::string::npos);
  EXPECT_NE(r.out.find("ERROR : Reading Sparse Matrix A : 'k.smb' failed [0].\n"),
            std::string::npos);
  EXPECT_EQ(r.status, 255);
}

TEST(LanczosCommandLine, FailedFactorizationAtEitherBoundLeavesItsCode) {
  // K = 2, M = 1: a shift of exactly 2 leaves a zero pivot. The one equation
  // makes one front, 0, which is the code the failure leaves. A factorization
  // that works prints its "Factorisation" line, so the lines tell which
  // bound was factored before the failing one.
  const TripletMatrix K = diagonal({2.0});
  const TripletMatrix M = identity(1);
  // The lines all three runs print before factoring, in the form Report_maskTimes leaves them.
  const std::string loaded =
      banner +
      "CPU T : Sparse Matrix A : 'k.smb' read. (Type=REAL, Size=0 K)\n"
      "CPU T : Sparse Matrix B : 'm.smb' read. (Type=REAL, Size=0 K)\n";
  // The last line of every case; the failure goes to standard output, not standard error.
  const std::string failed = "ERROR : Factorization failed [-1].\n";
  // With only -l=2, the shift 2 is factored first and fails. With -u=2 -l=1, the upper bound 2 is
  // factored first and fails. With -l=2 -u=3, the shift 3 factors (pivot 2 - 3 = -1) and prints
  // one Factorisation line before the shift 2 fails.
  const struct {
    const char *name;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"lower, no upper", {"lanczos", "-n=1", "-l=2"}, loaded + failed},
      {"upper, before the lower", {"lanczos", "-n=1", "-u=2", "-l=1"}, loaded + failed},
      {"lower, after the upper", {"lanczos", "-n=1", "-l=2", "-u=3"},
       loaded + "CPU T : Factorisation\n" + failed},
  };
  // Each case gets its own directory, so factor.err or e.dmb left by one run cannot satisfy the
  // next.
  for (const auto &c : cases) {
    TempDir dir;
    writeFileBytes(dir.file("k.smb"), sparseFileBinary(K));
    writeFileBytes(dir.file("m.smb"), sparseFileBinary(M));
    const ProgramResult r = runZendrova(c.args, dir.path());
    EXPECT_EQ(r.status, 255) << c.name;
    EXPECT_EQ(Report_maskTimes(r.out), c.out) << c.name;
    // factor.err holds the front code 0 and a newline, whichever bound failed.
    EXPECT_EQ(readFileBytes(dir.file("factor.err")), "0\n") << c.name;
    EXPECT_FALSE(fileExists(dir.file("e.dmb"))) << c.name;
  }
}

}  // namespace
