#ifndef ZENDROVA_PLATFORM_PROCESS_MEMORY_H
#define ZENDROVA_PLATFORM_PROCESS_MEMORY_H

#include <stdint.h>

// The process's own memory counters in bytes, 64 bits wide, as the kernel
// reports them in /proc/self/status:
//   workingSet         VmRSS   resident set now
//   peakWorkingSet     VmHWM   largest resident set so far
//   committed          VmSize  virtual memory in use now
//   peakCommitted      VmPeak  largest virtual memory so far
struct ProcessMemoryCounters {
  uint64_t workingSet;
  uint64_t peakWorkingSet;
  uint64_t committed;
  uint64_t peakCommitted;
};

// Reads the counters of the calling process; 1 on success, 0 when the
// status cannot be read or lacks one of the four fields.
int ProcessMemory_read(ProcessMemoryCounters *counters);

// Takes the four fields from the text of a status file ("Name:\t<n> kB"
// lines); 1 when all four are there, otherwise 0 with counters untouched.
int ProcessMemory_parseStatus(const char *text, ProcessMemoryCounters *counters);

#endif
