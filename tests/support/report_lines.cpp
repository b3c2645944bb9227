/*
 * Rewrites the run-time figure of report lines "CPU %8.3f :..." to "T" so test output can be
 * compared byte for byte. Report_maskTimes splits the text at each '\n', keeping the line end, and
 * passes each candidate line to matchesCpuLine.
 */
#include "support/report_lines.h"

#include <stdio.h>
#include <stdlib.h>

bool matchesCpuLine(const std::string &text, const std::string &rest) {
  const std::string prefix = "CPU ";
  if (text.size() != prefix.size() + 8 + rest.size() || text.compare(0, prefix.size(), prefix) != 0 ||
      text.compare(prefix.size() + 8, std::string::npos, rest) != 0) {
    return false;
  }
  const std::string field = text.substr(prefix.size(), 8);
  char *end = nullptr;
  const double seconds = strtod(field.c_str(), &end);
  // The field must be a whole number that parses, and printing it again with "%8.3f" must give the
  // same eight characters, so a wrong width or precision is not masked.
  if (end != field.c_str() + field.size() || seconds < 0.0) {
    return false;
  }
  char again[32];
  snprintf(again, sizeof again, "%8.3f", seconds);
  return field == again;
}

std::string Report_maskTimes(const std::string &text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    // "CPU " takes columns 0 to 3 and the figure columns 4 to 11, so " :" must start at column 12;
    // for example "CPU    1.250 : total" is masked.
    if (line.size() >= 14 && line.compare(12, 2, " :") == 0 &&
        matchesCpuLine(line, line.substr(12))) {
      out += "CPU T" + line.substr(12);
    } else {
      out += line;
    }
    start = end;
  }
  return out;
}
