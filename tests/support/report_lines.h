#ifndef ZENDROVA_TESTS_SUPPORT_REPORT_LINES_H
#define ZENDROVA_TESTS_SUPPORT_REPORT_LINES_H

#include <string>

// Whether text is exactly "CPU " + a time printed with "%8.3f" + rest, as in
// matchesCpuLine(out, " : total factor time\n"). The time must be a
// non-negative figure that "%8.3f" prints back to the same eight characters.
bool matchesCpuLine(const std::string &text, const std::string &rest);

#endif
