/*
 * Checks the solver's option scanner, which walks argv one call at a time in the manner of getopt
 * and reports through shared globals: Options_index, Options_argument, Options_letter,
 * Options_restart, Options_reportErrors and Options_programName. Each fixture resets that state
 * first, because a call continues from where the previous one stopped. The table cases drive
 * Options_scan to -1 through scanAll and compare letters, values, stderr and the final index.
 * Other tests call it step by step to watch the restart flag. Options_value and
 * Options_pivotTolerance are checked as plain functions.
 */
#include "frontend/options.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

namespace {

// A letter followed by ':' takes a value. The scanner does not strip '=', so "-n=100" yields the
// value "=100"; Options_value later drops that first character.
const char *const solverOptions = "a:b:f:m:n:p:r:s:t:v:x:z:";

// One scanner result: the letter (or '?', ':') and the value text, if any.
struct Result {
  int letter;
  // Keeping a value field even for error results lets whole result lists be compared with a single
  // EXPECT_EQ.
  std::string value;  // "(none)" when the scanner left no value text
  bool operator==(const Result &o) const { return letter == o.letter && value == o.value; }
};

std::ostream &operator<<(std::ostream &os, const Result &r) {
  return os << "{'" << static_cast<char>(r.letter) << "', \"" << r.value << "\"}";
}

// The scanner's state as a fresh process has it.
void resetScanner() {
  // Options_reset must come first, since the scanner keeps its position between calls. Setting the
  // name afterwards makes the messages start with "solver:", as the table expects.
  Options_reset();
  Options_programName = "solver";
}

struct Scan {
  std::vector<Result> results;  // up to, not including, the first -1
  std::string err;
  // This is Options_index after the last call. For example, two fully scanned options after the
  // mode word leave it at 3.
  int finalIndex = 0;
};

// Scans args (element 0 the mode word) the way a mode does: until -1.
Scan scanAll(std::vector<std::string> args, const char *optstring = solverOptions) {
  std::vector<char *> argv;
  // The char pointers point into the strings' own buffers. args is taken by value, so it outlives
  // every scan call made here.
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  Scan scan;
  // Scanner messages go to stderr, so they are captured for the whole loop and compared as one
  // text.
  testing::internal::CaptureStderr();
  // The guard of 50 calls keeps a scanner that never returns -1 from hanging the test; the
  // repeated results then show in the failure.
  for (int guard = 0; guard < 50; ++guard) {
    const int r = Options_scan(static_cast<int>(args.size()), argv.data(), optstring);
    if (r == -1) break;
    // After '?' or ':' the value is recorded as "(none)" whatever Options_argument holds, so error
    // results compare by letter only.
    const bool hasValue = r != '?' && r != ':' && Options_argument != nullptr;
    scan.results.push_back({r, hasValue ? std::string(Options_argument) : "(none)"});
  }
  scan.err = testing::internal::GetCapturedStderr();
  scan.finalIndex = Options_index;
  return scan;
}

struct ScanCase {
  const char *name;
  std::vector<std::string> args;
  std::vector<Result> results;
  const char *err;
  int finalIndex;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ScanCase &c, std::ostream *os) { *os << c.name; }

class OptionScan : public testing::TestWithParam<ScanCase> {
 protected:
  void SetUp() override { resetScanner(); }
};

TEST_P(OptionScan, YieldsLettersValuesMessagesAndStopsWhereExpected) {
  const ScanCase &c = GetParam();
  // The mode word is prepended here, so finalIndex counts it. In equals_form, two options end at
  // index 3.
  std::vector<std::string> args{"Solver"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Scan scan = scanAll(args);
  EXPECT_EQ(scan.results, c.results);
  EXPECT_EQ(scan.err, c.err);
  EXPECT_EQ(scan.finalIndex, c.finalIndex);
}

const char *const none = "(none)";

// Notable cases: letters after an unknown letter are read as further letters, each with its own
// message; a known letter inside a cluster takes the rest of the argument as its value. '--' and
// any word beginning "--" end scanning and are consumed. A lone '-' or a stray word ends it and
// stays, so its index is the final one.
INSTANTIATE_TEST_SUITE_P(
    SolverOptionString, OptionScan,
    testing::Values(
        ScanCase{"equals_form", {"-a=k.smb", "-n=100"}, {{'a', "=k.smb"}, {'n', "=100"}}, "", 3},
        ScanCase{"value_glued", {"-ak.smb"}, {{'a', "k.smb"}}, "", 2},
        ScanCase{"value_next_argument", {"-n", "100", "-m=1"}, {{'n', "100"}, {'m', "=1"}}, "",
                 4},
        ScanCase{"value_may_begin_with_dash", {"-a", "-b=x"}, {{'a', "-b=x"}}, "", 3},
        ScanCase{"negative_value", {"-v=-1"}, {{'v', "=-1"}}, "", 2},
        ScanCase{"empty_next_argument", {"-a", ""}, {{'a', ""}}, "", 3},
        ScanCase{"unknown_letter_clusters",
                 {"-q=1"},
                 {{'?', none}, {'?', none}, {'?', none}},
                 "solver: illegal option -- q\nsolver: illegal option -- =\n"
                 "solver: illegal option -- 1\n",
                 2},
        ScanCase{"known_letter_inside_cluster",
                 {"-qn=5"},
                 {{'?', none}, {'n', "=5"}},
                 "solver: illegal option -- q\n",
                 2},
        ScanCase{"colon_is_never_a_letter", {"-:"}, {{'?', none}},
                 "solver: illegal option -- :\n", 2},
        ScanCase{"missing_value_at_end",
                 {"-n=5", "-a"},
                 {{'n', "=5"}, {'?', none}},
                 "solver: option requires an argument -- a\n",
                 3},
        ScanCase{"double_dash_ends_and_is_consumed", {"--", "-n=5"}, {}, "", 2},
        ScanCase{"double_dash_word_ends_and_is_consumed", {"--n=5", "-m=1"}, {}, "", 2},
        ScanCase{"lone_dash_ends_and_stays", {"-", "-n=5"}, {}, "", 1},
        ScanCase{"stray_word_ends_silently", {"-m=1", "stray", "-n=5", "-q"}, {{'m', "=1"}}, "",
                 2},
        ScanCase{"nothing_to_scan", {}, {}, "", 1}),
    [](const testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

class OptionScanner : public testing::Test {
 protected:
  void SetUp() override { resetScanner(); }
};

TEST_F(OptionScanner, LettersWithoutValueClusterAndClearTheValue) {
  // With "b:xy", x and y take no value and cluster in "-xy". b takes the next argument whole, so
  // the index ends at 5 past all four words. The last, valueless letter leaves Options_argument
  // null.
  const Scan scan = scanAll({"mode", "-xy", "-b", "v", "-y"}, "b:xy");
  const std::vector<Result> expected{{'x', none}, {'y', none}, {'b', "v"}, {'y', none}};
  EXPECT_EQ(scan.results, expected);
  EXPECT_EQ(scan.finalIndex, 5);
  EXPECT_EQ(Options_argument, nullptr);
}

TEST_F(OptionScanner, LeadingColonReturnsColonAndSilencesMessages) {
  // A leading ':' in the option string makes a missing value return ':' rather than '?' and prints
  // nothing. The letter that lacked its value is left in Options_letter; an unknown letter still
  // gives '?'.
  const Scan scan = scanAll({"mode", "-q", "-b"}, ":b:");
  const std::vector<Result> expected{{'?', none}, {':', none}};
  EXPECT_EQ(scan.results, expected);
  EXPECT_EQ(scan.err, "");
  EXPECT_EQ(Options_letter, 'b');
}

TEST_F(OptionScanner, ReportingOffSilencesBothMessages) {
  // With reporting off, the unknown letter and the missing value are both still returned as '?',
  // but neither writes a message.
  Options_reportErrors = 0;
  const Scan scan = scanAll({"Solver", "-q", "-n"});
  const std::vector<Result> expected{{'?', none}, {'?', none}};
  EXPECT_EQ(scan.results, expected);
  EXPECT_EQ(scan.err, "");
}

TEST_F(OptionScanner, MessagesCarryTheProgramName) {
  Options_programName = "lanczos";
  const Scan scan = scanAll({"Lanczos", "-q"});
  EXPECT_EQ(scan.err, "lanczos: illegal option -- q\n");
}

TEST_F(OptionScanner, RestartStartsAFreshArgumentInsideACluster) {
  std::string a0 = "mode", a1 = "-xy", a2 = "-b=1";
  char *argv[] = {&a0[0], &a1[0], &a2[0], nullptr};
  // While inside the cluster "-xy", the index still points at that argument (1).
  EXPECT_EQ(Options_scan(3, argv, "b:xy"), 'x');
  EXPECT_EQ(Options_index, 1);
  // Options_restart makes the next call begin the current argument from its first letter again.
  // That call clears the flag.
  Options_restart = 1;
  EXPECT_EQ(Options_scan(3, argv, "b:xy"), 'x');  // the cluster again from its start
  EXPECT_EQ(Options_restart, 0);
  EXPECT_EQ(Options_scan(3, argv, "b:xy"), 'y');
  EXPECT_EQ(Options_scan(3, argv, "b:xy"), 'b');
  EXPECT_STREQ(Options_argument, "=1");
  EXPECT_EQ(Options_scan(3, argv, "b:xy"), -1);
}

TEST_F(OptionScanner, ScanStaysOverOnceEnded) {
  std::string a0 = "Solver", a1 = "-", a2 = "-n=5";
  char *argv[] = {&a0[0], &a1[0], &a2[0], nullptr};
  // A lone '-' stops scanning. Further calls keep returning -1 without moving the index.
  EXPECT_EQ(Options_scan(3, argv, solverOptions), -1);
  EXPECT_EQ(Options_scan(3, argv, solverOptions), -1);
  EXPECT_EQ(Options_index, 1);
}

TEST(OptionValue, DropsTheFirstCharacterWhateverItIs) {
  // The first character is dropped without checking it, so a value given in the next argument
  // loses a real character: "100" becomes "00". A null or empty input gives an empty string.
  EXPECT_STREQ(Options_value("=k.smb"), "k.smb");
  EXPECT_STREQ(Options_value("k.smb"), ".smb");
  EXPECT_STREQ(Options_value("100"), "00");
  EXPECT_STREQ(Options_value("=-1"), "-1");
  EXPECT_STREQ(Options_value("="), "");
  EXPECT_STREQ(Options_value(""), "");
  EXPECT_STREQ(Options_value(nullptr), "");
}

}  // namespace

namespace {

// The absolute value, capped at 1; a value that is not finite is left for
// the option checks to refuse.
TEST(OptionPivotTolerance, AbsoluteValueCappedAtOneAndNonFiniteKept) {
  EXPECT_EQ(Options_pivotTolerance(0.5), 0.5);
  EXPECT_EQ(Options_pivotTolerance(-0.25), 0.25);
  EXPECT_EQ(Options_pivotTolerance(5.0), 1.0);
  // The cap applies only to finite values: -HUGE_VAL comes back as +HUGE_VAL rather than 1.
  EXPECT_EQ(Options_pivotTolerance(-HUGE_VAL), HUGE_VAL);
  EXPECT_TRUE(isnan(Options_pivotTolerance(NAN)));
}

}  // namespace
