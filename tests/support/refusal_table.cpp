#include "support/refusal_table.h"

#include <gtest/gtest.h>

#include "support/lanczos_report.h"
#include "support/run_program.h"

void PrintTo(const RefusalRow &row, std::ostream *os) { *os << row.name; }

namespace {

bool isErrorLine(const std::string &line) {
  return line.compare(0, 5, "ERROR") == 0 || line.compare(0, 5, "Error") == 0 ||
         line.find("fatal error") != std::string::npos || line.find("** ") != std::string::npos;
}

int errorLines(const std::string &text) {
  int count = 0;
  for (const std::string &line : Report_lines(text)) count += isErrorLine(line) ? 1 : 0;
  return count;
}

}  // namespace

void Refusal_expect(const RefusalRow &row, const std::vector<std::string> &resultFiles) {
  TempDir dir;
  for (const auto &file : row.files) writeFileBytes(dir.file(file.first), file.second);
  const ProgramResult r = runZendrova(row.args, dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.signal, 0);
  const bool onOut = row.stream == RefusalStream::out;
  const std::string &mine = onOut ? r.out : r.err;
  const std::string &other = onOut ? r.err : r.out;
  ASSERT_GE(mine.size(), row.line.size()) << mine;
  EXPECT_EQ(mine.substr(mine.size() - row.line.size()), row.line) << mine;
  EXPECT_EQ(errorLines(mine), 1) << mine;
  if (row.other != nullptr) {
    EXPECT_EQ(other, row.other);
  } else if (onOut) {
    EXPECT_EQ(other, "");
  } else {
    EXPECT_EQ(errorLines(other), 0) << other;
  }
  if (!row.afterSetUp) {
    for (const char *text : {"Factori", "factor time"}) {
      EXPECT_EQ((r.out + r.err).find(text), std::string::npos) << r.out << r.err;
    }
  }
  std::vector<std::string> absent = resultFiles;
  absent.insert(absent.end(), row.absent.begin(), row.absent.end());
  for (const std::string &name : absent) {
    EXPECT_FALSE(fileExists(dir.file(name))) << name;
  }
}
