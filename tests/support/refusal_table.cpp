#include "support/refusal_table.h"

#include <gtest/gtest.h>

#include <set>

#include "support/lanczos_report.h"
#include "support/run_program.h"
#include "support/workspace.h"

void PrintTo(const RefusalRow &row, std::ostream *os) { *os << row.name; }

std::vector<std::string> Refusal_errorLines(const std::string &text) {
  std::vector<std::string> lines;
  for (const std::string &line : Report_lines(text)) {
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
  const ProgramResult r = ws.run(row.args);
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_EQ(r.signal, 0);
  const bool onOut = row.stream == RefusalStream::out;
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
  for (const char *text : {"otal solver time", "Free solver workspace", "free resources"}) {
    EXPECT_EQ(both.find(text), std::string::npos) << both;
  }
  EXPECT_EQ(Report_tableRows(r.out).size(), 0u) << r.out;
  if (!row.afterSetUp) {
    for (const char *text : {"Factori", "factor time"}) {
      EXPECT_EQ(both.find(text), std::string::npos) << both;
    }
  }
  EXPECT_EQ(filesIn(ws.dir.path()), written);
}
