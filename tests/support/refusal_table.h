#ifndef ZENDROVA_TESTS_SUPPORT_REFUSAL_TABLE_H
#define ZENDROVA_TESTS_SUPPORT_REFUSAL_TABLE_H

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// One row of a mode's table of refused input, run through the real binary
// in a fresh directory: the files it writes there first, the arguments, and
// the one line the refusal prints.
enum class RefusalStream { out, err };

struct RefusalRow {
  const char *name;
  std::vector<std::string> args;                             // from the mode word on
  std::vector<std::pair<std::string, std::string>> files;    // name, bytes
  RefusalStream stream;                                      // where the line goes
  std::string line;                                          // the last line there
  // The other stream exactly, when given. Otherwise standard error is empty
  // when the line goes to standard output, and standard output holds no
  // error line when it goes to standard error (the banner, the read lines
  // and the usage text may be there).
  const char *other = nullptr;
  // Whether the refusal comes after the set-up; by default it comes before,
  // and neither stream may show a factorization.
  bool afterSetUp = false;
  // Result files that must not exist beyond those of the table.
  std::vector<std::string> absent = {};
};
// Names the row in test listings instead of dumping its bytes.
void PrintTo(const RefusalRow &row, std::ostream *os);

// Runs the row and checks: status 255 with no signal; the line ends its
// stream and is the only error line there ("ERROR", "Error", a library's
// "fatal error" or "**" message); the other stream as said above; no
// factorization line unless afterSetUp; none of the result files (the
// table's and the row's) exists afterwards.
void Refusal_expect(const RefusalRow &row, const std::vector<std::string> &resultFiles);

#endif
