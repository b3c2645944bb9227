/*
 * Reads /proc/self/status whole into a string, then scans it line by line for four kB fields and
 * converts each to bytes. The parse is all-or-nothing: it fills a local struct and copies it out
 * only once every field has been found.
 */
#include "platform/process_memory.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

namespace {

// The value of "<field>:" in kB, as bytes. Fields start a line.
bool statusField(const char *text, const char *field, uint64_t *bytes) {
  const size_t length = strlen(field);
  for (const char *line = text; line != nullptr && *line != '\0';) {
    // Requiring ':' right after the name stops a field name that is only the start of a longer
    // line name from matching.
    if (strncmp(line, field, length) == 0 && line[length] == ':') {
      const char *value = line + length + 1;
      while (*value == ' ' || *value == '\t') value++;
      // A value that does not start with a digit ends the search for this field rather than moving
      // on to later lines.
      if (*value < '0' || *value > '9') return false;
      char *end = nullptr;
      errno = 0;
      const unsigned long long kilobytes = strtoull(value, &end, 10);
      // Refusing kilobytes above UINT64_MAX / 1024 keeps the multiply by 1024 from wrapping.
      if (errno != 0 || kilobytes > UINT64_MAX / 1024) return false;
      while (*end == ' ' || *end == '\t') end++;
      // For example, "VmRSS:\t  1234 kB" yields 1234 * 1024 = 1263616 bytes.
      if (strncmp(end, "kB", 2) != 0) return false;
      *bytes = static_cast<uint64_t>(kilobytes) * 1024;
      return true;
    }
    line = strchr(line, '\n');
    if (line != nullptr) line++;
  }
  return false;
}

}  // namespace

int ProcessMemory_parseStatus(const char *text, ProcessMemoryCounters *counters) {
  if (text == nullptr || counters == nullptr) return 0;
  ProcessMemoryCounters found;
  if (!statusField(text, "VmRSS", &found.workingSet) ||
      !statusField(text, "VmHWM", &found.peakWorkingSet) ||
      !statusField(text, "VmSize", &found.committed) ||
      !statusField(text, "VmPeak", &found.peakCommitted)) {
    return 0;
  }
  *counters = found;
  return 1;
}

int ProcessMemory_read(ProcessMemoryCounters *counters) {
  if (counters == nullptr) return 0;
  // The unique_ptr closes the file on every return path.
  std::unique_ptr<FILE, int (*)(FILE *)> file(fopen("/proc/self/status", "r"), fclose);
  if (!file) return 0;
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  // A read error discards the partial text instead of parsing it.
  if (ferror(file.get())) return 0;
  return ProcessMemory_parseStatus(text.c_str(), counters);
}
