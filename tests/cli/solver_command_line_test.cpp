// The command line as a host sees it: mode words, the solver's option
// checks, the scanner's messages and the value rule, run through the real
// binary in an empty directory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

// Dispatch prints this usage when no mode word matches. The rows show that this ends with status 0
// and writes nothing to standard error.
const std::string programUsage =
    "usage : zendrova solver [arguments]\n"
    "   or : zendrova lanczos [arguments]\n";

// In solver mode, this comes first on standard output. A negative message level (-v=-1 in
// quiet_missing_n) leaves it out, but the error and usage text still follow.
const std::string banner =
    "L I N E A R   S Y S T E M   S O L U T I O N\n"
    "Version 1.05\n";

// Printed after every option error line in solver mode. When the DOF limit ends the run, it is
// printed in neither case, so the limit check comes before usage.
const std::string solverUsage =
    "usage: solver ...\n"
    "  -a=sparse matrix file (ascii=*.sma; binary=*.smb; default=k.smb)\n"
    "  -b=dense right hand side file (ascii=*.dma; binary=*.dmb; default=f.dmb)\n"
    "  -x=dense solution file (ascii=*.dma; binary=*.dmb; default=x.dmb)\n"
    "  -n=number of equations ( > 0)\n"
    "  [-m=mode (full analysis=0, factorization=1, solve=2; default=0)\n"
    "  [-f=pivot tolerance] (default = 0)\n"
    "  [-p=patch value] (small real number)\n"
    "  [-s=symmetry flag] (default=0=symmetric; 1=hermitian; 2=nonsymmetric)\n"
    "  [-v=message level] (default=0=no output; 1=statistics; 2=debug)\n"
    "  [-z=factorization output file] (binary=*.fmb; default=k.fmb)\n";

// The same text covers a missing -n, a zero or negative value, and a value not written as "-n=".
// This is because "-n100" and "-n 100" give no usable count.
const std::string missingN = "ERROR : missing arguments :\n\n-n is undefined.\n";

// One run: the arguments after the program name, then the exact standard output, standard error
// and exit status expected.
struct LineCase {
  const char *name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

class CommandLine : public testing::TestWithParam<LineCase> {};

// Each row runs in a fresh empty directory, so no default input such as k.smb exists. Output and
// error are compared whole, and a zero signal means the process exited rather than being killed.
TEST_P(CommandLine, PrintsExactlyAndEndsWithItsStatus) {
  const LineCase &c = GetParam();
  TempDir dir;
  const ProgramResult r = runZendrova(c.args, dir.path());
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.signal, 0);
}

// The name lambda turns each row's name into the test name. Names must therefore be unique and
// made only of letters, digits and underscores, or gtest rejects them.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        // Dispatch: no mode word, or none that matches.
        LineCase{"no_arguments", {}, programUsage, "", 0},
        LineCase{"solve", {"solve", "-n=5"}, programUsage, "", 0},
        LineCase{"solvers", {"solvers"}, programUsage, "", 0},
        LineCase{"lanczos2", {"lanczos2"}, programUsage, "", 0},
        LineCase{"empty_word", {""}, programUsage, "", 0},
        LineCase{"option_before_word", {"-n=5", "solver"}, programUsage, "", 0},
        // Mode words in any case reach the solver mode.
        LineCase{"upper_case", {"SOLVER"}, banner + missingN + solverUsage, "", 1},
        LineCase{"mixed_case", {"sOlVeR"}, banner + missingN + solverUsage, "", 1},
        // Missing or unusable -n.
        LineCase{"n_zero", {"solver", "-n=0"}, banner + missingN + solverUsage, "", 1},
        LineCase{"n_negative", {"solver", "-n=-4"}, banner + missingN + solverUsage, "", 1},
        LineCase{"n_without_equals", {"solver", "-n100"}, banner + missingN + solverUsage, "", 1},
        LineCase{"n_as_next_argument",
                 {"solver", "-n", "100"},
                 banner + missingN + solverUsage,
                 "",
                 1},
        LineCase{"quiet_missing_n", {"solver", "-v=-1"}, missingN + solverUsage, "", 1},
        // Illegal mode, with and without -n.
        LineCase{"mode_3",
                 {"solver", "-m=3", "-n=5"},
                 banner + "ERROR : illegal mode = 3 :\n\n" + solverUsage,
                 "",
                 1},
        LineCase{"mode_3_missing_n",
                 {"solver", "-m=3"},
                 banner + "ERROR : illegal mode = 3 :\n\n" + missingN + solverUsage,
                 "",
                 1},
        LineCase{"mode_negative",
                 {"solver", "-m=-1", "-n=5"},
                 banner + "ERROR : illegal mode = -1 :\n\n" + solverUsage,
                 "",
                 1},
        // Scanner messages come first, on standard error.
        LineCase{"unknown_cluster",
                 {"solver", "-q=1", "-n=5"},
                 banner + solverUsage,
                 "solver: illegal option -- q\nsolver: illegal option -- =\n"
                 "solver: illegal option -- 1\n",
                 1},
        LineCase{"unknown_and_missing_n",
                 {"solver", "-q"},
                 banner + missingN + solverUsage,
                 "solver: illegal option -- q\n",
                 1},
        LineCase{"missing_value",
                 {"solver", "-n=5", "-a"},
                 banner + solverUsage,
                 "solver: option requires an argument -- a\n",
                 1},
        // The scan's end: "--", a lone "-", a stray word.
        LineCase{"double_dash", {"solver", "--", "-n=5"}, banner + missingN + solverUsage, "", 1},
        LineCase{"lone_dash", {"solver", "-", "-n=5"}, banner + missingN + solverUsage, "", 1},
        LineCase{"stray_word",
                 {"solver", "stray", "-n=5", "-q"},
                 banner + missingN + solverUsage,
                 "",
                 1},
        // The equation limit.
        LineCase{"over_the_limit",
                 {"solver", "-n=15001"},
                 banner,
                 "ERROR : Number of DOF is currently limited to 15000.",
                 255},
        LineCase{"over_the_limit_before_usage",
                 {"solver", "-m=7", "-n=20000"},
                 banner + "ERROR : illegal mode = 7 :\n\n",
                 "ERROR : Number of DOF is currently limited to 15000.",
                 255}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// The summary shows the mode word as typed and each value by the value rule.
TEST(CommandLineSummary, ShowsTheWordAsTypedAndTheValuesAsTheRuleGivesThem) {
  // Only banner and summary are checked, so the empty directory just makes the later load fail.
  TempDir dir;
  // The value rule skips the one character after the option letter, whatever it is. "-ak.smb"
  // gives ".smb", and "-b" with "rhs.dmb" gives "hs.dmb", taken from the next argument. "-x="
  // gives an empty name.
  const ProgramResult r = runZendrova(
      {"Solver", "-v=2", "-n=7", "-ak.smb", "-b", "rhs.dmb", "-x=", "-m=1", "-s=2", "-p=-1e-3",
       "-r=ignored", "-t=ignored"},
      dir.path());
  // The mode word appears as typed ("Solver"). The patch -1e-3 prints as -0.001, and neither -r
  // nor -t shows up among the values.
  const std::string summary =
      "\n Solver input :\n msglvl       = 2\n mode         = 1\n nrow         = 7\n"
      " type         = 1\n symmetryflag = 2\n mtxFile      = .smb\n rhsFile      = hs.dmb\n"
      " solFile      = \n facFile      = k.fmb\n patch        = -0.001\n\n";
  // Only the prefix is compared, because what follows the summary depends on the failed load.
  EXPECT_EQ(r.out.substr(0, banner.size() + summary.size()), banner + summary);
  // ".smb" alone is no usable name: the load fails and the run ends as a failure.
  EXPECT_NE(r.out.find("ERROR : Reading Sparse Matrix A : '.smb' failed [0].\n"),
            std::string::npos);
  // A failed matrix load ends with 255, not the 1 of option errors.
  EXPECT_EQ(r.status, 255);
}

// With -v=1 the summary is printed. With mode 0 and no -z, the factorization file shows as
// "(null)" rather than the default k.fmb.
TEST(CommandLineSummary, ModeZeroWithoutFactorizationFileShowsNull) {
  TempDir dir;
  const ProgramResult r = runZendrova({"solver", "-v=1", "-n=3"}, dir.path());
  // The patch value not given prints as 0.
  EXPECT_NE(r.out.find(" facFile      = (null)\n patch        = 0\n\n"), std::string::npos);
  // The defaults apply when -a, -b and -x are not given.
  EXPECT_NE(r.out.find(" mtxFile      = k.smb\n rhsFile      = f.dmb\n solFile      = x.dmb\n"),
            std::string::npos);
  // The run still fails, because the defaults name files that are absent from the empty directory.
  EXPECT_EQ(r.status, 255);  // there is no k.smb here
}

}  // namespace
