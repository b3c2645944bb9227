#ifndef ZENDROVA_TESTS_SUPPORT_REFUSAL_TABLE_H
#define ZENDROVA_TESTS_SUPPORT_REFUSAL_TABLE_H

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// One row of a mode's table of refused input, run through the real binary
// in a fresh directory: the files it writes there first, the arguments, and
// the one error line the refusal prints.
enum class RefusalStream { out, err };

// An entry the row makes in its directory after its files: a sub-directory,
// or a symbolic or hard link of the name to the target.
enum class RefusalEntryKind { directory, symbolicLink, hardLink };
struct RefusalEntry {
  RefusalEntryKind kind;
  std::string name;
  std::string target;  // unused for a directory
};

struct RefusalRow {
  const char *name;
  std::vector<std::string> args;                           // from the mode word on
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  RefusalStream stream;                                    // where the line goes
  std::string line;                                        // without its line end
  // The other stream exactly, when given. Otherwise standard error is empty
  // when the line goes to standard output, and standard output holds no
  // error line when it goes to standard error (the banner, the read lines
  // and the usage text may be there).
  const char *other = nullptr;
  // Whether the refusal comes after the set-up; by default it comes before,
  // and neither stream may show a factorization.
  bool afterSetUp = false;
  std::vector<RefusalEntry> entries{};  // made after the files
  // Whether the refusal comes before any file is read: neither stream may
  // show a read line.
  bool beforeReading = false;
};
// The rows of one pair of options that name the same file, one for each
// spelling of the output's name: the name itself, "./" and "dir/../" in
// front of it, a symbolic link "soft" to it, and a hard link "hard" to it
// when the file is among the files. Each row runs args followed by
// -<other>=<file> and -<output>=<spelling>, and is refused before anything
// is read with "ERROR : -<output> and -<other> name the same file
// '<spelling>'." on the stream. The rows, named "<name>_<spelling>", are
// added to rows.
void Refusal_addSameFileRows(std::vector<RefusalRow> *rows, const std::string &name,
                             const std::vector<std::string> &args,
                             const std::vector<std::pair<std::string, std::string>> &files,
                             RefusalStream stream, char output, char other,
                             const std::string &file);

// The same rows for the file of an option (an output, or an input) and a
// file the run uses under a fixed name, given by no option: each runs args
// followed by -<output>=<spelling> and is refused with "ERROR : -<output>
// and <file> name the same file '<spelling>'.".
void Refusal_addSameFixedFileRows(std::vector<RefusalRow> *rows, const std::string &name,
                                  const std::vector<std::string> &args,
                                  const std::vector<std::pair<std::string, std::string>> &files,
                                  RefusalStream stream, char output, const std::string &file);

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const RefusalRow &row, std::ostream *os);

// Lines that report an error: the system's "ERROR" and "Error" lines, a
// library's "fatal error" dump and the "**" message of its argument checks.
std::vector<std::string> Refusal_errorLines(const std::string &text);

// Runs the row and checks: status 255 with no signal; the line is the only
// error line of its stream; the other stream as said above; no closing
// total-time line and no eigenvalue table; no factorization unless
// afterSetUp; no read line when beforeReading; the directory holds only
// the files and entries the row made, so no result file and no
// factorization file exists; and every file holds the bytes the row wrote.
void Refusal_expect(const RefusalRow &row);

#endif
