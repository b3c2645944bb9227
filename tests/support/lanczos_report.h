#ifndef ZENDROVA_TESTS_SUPPORT_LANCZOS_REPORT_H
#define ZENDROVA_TESTS_SUPPORT_LANCZOS_REPORT_H

#include <string>
#include <vector>

// Reading the report of an eigen run: its time and memory figures and the
// rows of its eigenvalue table, with their widths checked.

// Every "CPU %8.3f :" figure becomes "CPU T :" and every memory line's two
// "%8.1d" figures become "M", when they are printed as those formats print;
// anything else is left as it stands, so that a wrong width shows.
std::string Report_maskFigures(const std::string &report);

// One row of the eigenvalue table, "%8.1d %16.6E %16.6E %16.6E" with three
// exponent digits.
struct TableRow {
  int mode = 0;
  double eigenvalue = 0.0;
  double cycles = 0.0;
  double residue = 0.0;
  std::string text;
};

// True when the line is such a row (the frequency may also read NAN).
bool Report_parseTableRow(const std::string &line, TableRow *row);

// The table rows of a whole report, in order.
std::vector<TableRow> Report_tableRows(const std::string &report);

// The masked report of a "lanczos" run from its iteration line to its end,
// for a run whose iteration converged the given number of vectors, that
// lists the table rows given (each with its line end) and writes e.dmb and
// x.dmb.
std::string Report_maskedListingTail(int converged, const std::string &table);

// The report split into lines, without their line ends.
std::vector<std::string> Report_lines(const std::string &report);

#endif
