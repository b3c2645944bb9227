/*
 * Reads the text report of an eigen run with its widths checked. Report_maskFigures masks times
 * through Report_maskTimes, then replaces both kilobyte figures of a memory line with M, but only
 * when both have the %8.1d shape, so a misformatted line stays as it is and shows up in a
 * comparison. Report_parseTableRow accepts a line only when every column sits at its fixed offset
 * and width, and Report_tableRows gathers such rows in report order. Report_maskedListingTail
 * builds the expected masked ending of a report.
 */
#include "support/lanczos_report.h"

#include <ctype.h>
#include <stdlib.h>

#include <sstream>

#include "support/report_lines.h"

namespace {

bool allDigits(const std::string &s, size_t from, size_t count) {
  // A span past the end is false; a count of 0 inside the string is true.
  if (from + count > s.size()) {
    return false;
  }
  for (size_t i = from; i < from + count; ++i) {
    if (!isdigit(static_cast<unsigned char>(s[i]))) {
      return false;
    }
  }
  return true;
}

// A right-aligned field of width characters: blanks, then text without blanks.
bool field(const std::string &s, size_t from, size_t width, std::string *text) {
  if (from + width > s.size()) {
    return false;
  }
  size_t start = from;
  // Leading blanks are skipped, and the rest must be non-empty with no blank inside: "  12" gives
  // "12", and "1 2" fails.
  while (start < from + width && s[start] == ' ') {
    ++start;
  }
  *text = s.substr(start, from + width - start);
  return !text->empty() && text->find(' ') == std::string::npos;
}

// "%8.1d": at least eight characters, right-aligned, at least one digit.
bool isKilobytes(const std::string &s) {
  std::string text;
  // Eight characters with padding, or a longer number with no blank at all: "    1024" and
  // "123456789" pass, " 123456789" does not.
  return s.size() >= 8 && field(s, 0, s.size(), &text) && allDigits(text, 0, text.size()) &&
         (s.size() == 8 || text.size() == s.size());
}

// "%16.6E" with a signed three-digit exponent: -d.ddddddE+ddd.
bool exponentNumber(const std::string &line, size_t from, bool nanAllowed, double *value) {
  std::string t;
  if (!field(line, from, 16, &t)) {
    return false;
  }
  // Only where nanAllowed is set; NAN or -NAN parse as a NaN.
  if (nanAllowed && (t == "NAN" || t == "-NAN")) {
    *value = strtod("nan", nullptr);
    return true;
  }
  const size_t s = t[0] == '-' ? 1 : 0;
  // Exactly 13 characters after an optional minus, so a two-digit exponent such as E+03 is
  // refused.
  const bool shaped = t.size() == s + 13 && isdigit(static_cast<unsigned char>(t[s])) &&
                      t[s + 1] == '.' && allDigits(t, s + 2, 6) && t[s + 8] == 'E' &&
                      (t[s + 9] == '+' || t[s + 9] == '-') && allDigits(t, s + 10, 3);
  if (!shaped) {
    return false;
  }
  *value = strtod(t.c_str(), nullptr);
  return true;
}

const char *const usagePrefix = " Mem Usage = ";
const char *const peakPrefix = " Mem Peak  = ";

}  // namespace

std::string Report_maskedListingTail(int converged, const std::string &table) {
  return "CPU T : Lanczos iterations completed\n"
         "number of VECTORS converged = " +
         std::to_string(converged) +
         "\n"
         "\n"
         "MODE           EIGENVALUE      CYCLES [Hz]          RESIDUE\n"
         "\n" +
         table +
         "\n"
         " Mem Usage = M K (VM Size = M K)\n"
         "CPU T : free solver workspace\n"
         " Mem Peak  = M K (VM Peak = M K)\n"
         "CPU T : Eigenvalues : 'e.dmb' written. (Type=REAL)\n"
         "CPU T : Eigenvectors : 'x.dmb' written. (Type=REAL)\n"
         "CPU T : free resources\n"
         "CPU T : total solver time.\n"
         " Mem Peak  = M K (VM Peak = M K)\n";
}

std::vector<std::string> Report_lines(const std::string &report) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

std::string Report_maskFigures(const std::string &report) {
  const std::string timed = Report_maskTimes(report);
  std::string out;
  size_t at = 0;
  while (at < timed.size()) {
    size_t end = timed.find('\n', at);
    const bool ended = end != std::string::npos;
    if (!ended) {
      end = timed.size();
    }
    std::string line = timed.substr(at, end - at);
    // Memory lines are told apart by their 13-character prefixes; each kind has its own middle
    // text.
    if (line.compare(0, 13, usagePrefix) == 0 || line.compare(0, 13, peakPrefix) == 0) {
      const std::string middle =
          line.compare(0, 13, peakPrefix) == 0 ? " K (VM Peak = " : " K (VM Size = ";
      const size_t m = line.find(middle);
      const std::string tail = " K)";
      // For example, " Mem Usage =     2048 K (VM Size =    10240 K)" becomes " Mem Usage = M K
      // (VM Size = M K)"; any other shape is left as it stands.
      if (m != std::string::npos && line.size() >= m + middle.size() + tail.size() &&
          line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
          isKilobytes(line.substr(13, m - 13)) &&
          isKilobytes(line.substr(m + middle.size(),
                                  line.size() - tail.size() - m - middle.size()))) {
        line = line.substr(0, 13) + "M" + middle + "M K)";
      }
    }
    out += line;
    // A line end is added back only where the input had one, so a missing final newline stays
    // missing.
    if (ended) {
      out += '\n';
    }
    at = end + 1;
  }
  return out;
}

bool Report_parseTableRow(const std::string &line, TableRow *row) {
  std::string mode;
  // Exactly 59 characters: an 8-wide mode, then three 16-wide numbers, each after a blank at 8, 25
  // and 42.
  if (line.size() != 59 || !field(line, 0, 8, &mode) || !allDigits(mode, 0, mode.size()) ||
      line[8] != ' ' || line[25] != ' ' || line[42] != ' ') {
    return false;
  }
  TableRow r;
  r.mode = atoi(mode.c_str());
  r.text = line;
  // Only the frequency column, at offset 26, may read NAN.
  if (!exponentNumber(line, 9, false, &r.eigenvalue) ||
      !exponentNumber(line, 26, true, &r.cycles) ||
      !exponentNumber(line, 43, false, &r.residue)) {
    return false;
  }
  *row = r;
  return true;
}

std::vector<TableRow> Report_tableRows(const std::string &report) {
  std::vector<TableRow> rows;
  for (const std::string &line : Report_lines(report)) {
    TableRow row;
    if (Report_parseTableRow(line, &row)) {
      rows.push_back(row);
    }
  }
  return rows;
}
