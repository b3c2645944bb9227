/*
 * Builds and runs table-driven tests of command lines the program must refuse. The
 * Refusal_add*Rows helpers expand one case into a row per spelling of a file name (plain, ./,
 * dir/.., a symbolic link, and a hard link when the file exists), each expecting the same-file
 * error line. Refusal_expect builds a fresh workspace with a row's files and entries and runs the
 * program. It then checks exit status 255, exactly the expected error line on the chosen stream,
 * no sign of solving, and that the workspace holds the same files, unchanged.
 */
#include "support/refusal_table.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <set>

#include "support/lanczos_report.h"
#include "support/run_program.h"
#include "support/workspace.h"

// gtest prints a row by its name in test names and failure messages.
void PrintTo(const RefusalRow &row, std::ostream *os) { *os << row.name; }

namespace {

// The rows of every spelling of file as the output's name; otherLabel names
// the other file in the refusal line, and args already say what it is.
void addSpellingRows(std::vector<RefusalRow> *rows, const std::string &name,
                     const std::vector<std::string> &args,
                     const std::vector<std::pair<std::string, std::string>> &files,
                     RefusalStream stream, char output, const std::string &otherLabel,
                     const std::string &file) {
  // Row names live as long as the test program.
  static std::deque<std::string> names;
  // The hard-link spelling is added only when file is among the files written, since a link needs
  // an existing target.
  bool exists = false;
  for (const auto &f : files) {
    exists = exists || f.first == file;
  }
  struct Spelling {
    const char *tag;
    std::string text;
    std::vector<RefusalEntry> entries;
  };
  // dot_dot needs a directory dir, and symbolic_link needs a link soft to file; Refusal_expect
  // makes these entries before the run.
  std::vector<Spelling> spellings = {
      {"same_name", file, {}},
      {"dot", "./" + file, {}},
      {"dot_dot", "dir/../" + file, {{RefusalEntryKind::directory, "dir", ""}}},
      {"symbolic_link", "soft", {{RefusalEntryKind::symbolicLink, "soft", file}}},
  };
  if (exists) {
    spellings.push_back({"hard_link", "hard", {{RefusalEntryKind::hardLink, "hard", file}}});
  }
  for (const Spelling &spelling : spellings) {
    names.push_back(name + "_" + spelling.tag);
    RefusalRow row;
    // The row keeps a pointer into names; a deque does not move its elements on push_back, so
    // earlier pointers stay valid.
    row.name = names.back().c_str();
    row.args = args;
    row.args.push_back(std::string("-") + output + "=" + spelling.text);
    row.files = files;
    row.stream = stream;
    // The spelling is quoted as given: -x=./a.dmb against -e expects "ERROR : -x and -e name the
    // same file './a.dmb'.".
    row.line = std::string("ERROR : -") + output + " and " + otherLabel +
               " name the same file '" + spelling.text + "'.";
    row.entries = spelling.entries;
    // Each such row also requires that no input was read before the refusal.
    row.beforeReading = true;
    rows->push_back(row);
  }
}

}  // namespace

void Refusal_addSameFileRows(std::vector<RefusalRow> *rows, const std::string &name,
                             const std::vector<std::string> &args,
                             const std::vector<std::pair<std::string, std::string>> &files,
                             RefusalStream stream, char output, char other,
                             const std::string &file) {
  std::vector<std::string> withOther = args;
  withOther.push_back(std::string("-") + other + "=" + file);
  // The other option names the file in its plain spelling, and the line names it by that option.
  addSpellingRows(rows, name, withOther, files, stream, output, std::string("-") + other, file);
}

void Refusal_addSameFixedFileRows(std::vector<RefusalRow> *rows, const std::string &name,
                                  const std::vector<std::string> &args,
                                  const std::vector<std::pair<std::string, std::string>> &files,
                                  RefusalStream stream, char output, const std::string &file) {
  // The other file is the program's own, so the line names the file itself in place of an option.
  addSpellingRows(rows, name, args, files, stream, output, file, file);
}

std::vector<std::string> Refusal_errorLines(const std::string &text) {
  std::vector<std::string> lines;
  for (const std::string &line : Report_lines(text)) {
    // An error line starts with ERROR or Error, or contains "fatal error" or "** ".
    if (line.compare(0, 5, "ERROR") == 0 || line.compare(0, 5, "Error") == 0 ||
        line.find("fatal error") != std::string::npos || line.find("** ") != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

void Refusal_expect(const RefusalRow &row) {
  Workspace ws;
  std::set<std::string> written;
  for (const auto &file : row.files) {
    ws.put(file.first, file.second);
    written.insert(file.first);
  }
  for (const RefusalEntry &entry : row.entries) {
    const std::string path = ws.dir.file(entry.name);
    // A hard link's target is a workspace path; a symbolic link's target is stored as given,
    // relative to the link's directory.
    const std::string target = entry.kind == RefusalEntryKind::hardLink
                                   ? ws.dir.file(entry.target)
                                   : entry.target;
    int made = -1;
    switch (entry.kind) {
      case RefusalEntryKind::directory:
        made = mkdir(path.c_str(), 0700);
        break;
      case RefusalEntryKind::symbolicLink:
        made = symlink(target.c_str(), path.c_str());
        break;
      case RefusalEntryKind::hardLink:
        made = link(target.c_str(), path.c_str());
        break;
    }
    // ASSERT leaves this function when an entry cannot be made, so the program never runs in the
    // wrong setup.
    ASSERT_EQ(made, 0) << entry.name;
    written.insert(entry.name);
  }
  const ProgramResult r = ws.run(row.args);
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_EQ(r.signal, 0);
  const bool onOut = row.stream == RefusalStream::out;
  // The error line is expected on mine; the other stream must equal row.other when one is given,
  // be empty when errors go to standard output, and otherwise hold no error line.
  const std::string &mine = onOut ? r.out : r.err;
  const std::string &other = onOut ? r.err : r.out;
  EXPECT_EQ(Refusal_errorLines(mine), std::vector<std::string>{row.line}) << mine;
  if (row.other != nullptr) {
    EXPECT_EQ(other, row.other);
  } else if (onOut) {
    EXPECT_EQ(other, "");
  } else {
    EXPECT_TRUE(Refusal_errorLines(other).empty()) << other;
  }
  const std::string both = r.out + r.err;
  // "otal solver time" matches both "total" and "Total".
  for (const char *text : {"otal solver time", "Free solver workspace", "free resources"}) {
    EXPECT_EQ(both.find(text), std::string::npos) << both;
  }
  EXPECT_EQ(Report_tableRows(r.out).size(), 0u) << r.out;
  // A row refused before set-up also shows no factorisation messages.
  if (!row.afterSetUp) {
    for (const char *text : {"Factori", "factor time"}) {
      EXPECT_EQ(both.find(text), std::string::npos) << both;
    }
  }
  if (row.beforeReading) {
    EXPECT_EQ(both.find("' read"), std::string::npos) << both;
  }
  // The workspace holds exactly the files and entries made here, so the run created nothing.
  EXPECT_EQ(filesIn(ws.dir.path()), written);
  for (const auto &file : row.files) {
    // Each input file must keep its bytes.
    EXPECT_TRUE(readFileBytes(ws.dir.file(file.first)) == file.second) << file.first << " changed";
  }
}
