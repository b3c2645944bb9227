#ifndef ZENDROVA_TESTS_SUPPORT_REPORT_LINES_H
#define ZENDROVA_TESTS_SUPPORT_REPORT_LINES_H

#include <string>

// Whether text is exactly "CPU " + a time printed with "%8.3f" + rest, as in
// matchesCpuLine(out, " : total factor time\n"). The time must be a
// non-negative figure that "%8.3f" prints back to the same eight characters.
bool matchesCpuLine(const std::string &text, const std::string &rest);

// The text with the figure of every line "CPU %8.3f :..." replaced by "T", as
// in "CPU T : total factor time\n", when matchesCpuLine accepts the figure;
// any other line stays as it stands, so that a wrong width shows.
std::string Report_maskTimes(const std::string &text);

#endif
