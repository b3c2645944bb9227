/*
 * Prints the process's current or peak memory figures as one flushed line, reading the counters
 * itself or taking them from the caller.
 */
#include "monitor/memory_report.h"

#include <inttypes.h>

void Process_writeMemoryFigures(FILE *stream, int peak, const ProcessMemoryCounters *counters) {
  if (stream == nullptr || counters == nullptr) return;
  if (peak) {
    // Shifting right by 10 drops the remainder, so 1536 bytes prints as 1 K.
    fprintf(stream, " Mem Peak  = %8.1" PRIu64 " K (VM Peak = %8.1" PRIu64 " K)\n",
            counters->peakWorkingSet >> 10, counters->peakCommitted >> 10);
  } else {
    fprintf(stream, " Mem Usage = %8.1" PRIu64 " K (VM Size = %8.1" PRIu64 " K)\n",
            counters->workingSet >> 10, counters->committed >> 10);
  }
  fflush(stream);
}

void Process_writeMemoryUsage(FILE *stream, int peak) {
  ProcessMemoryCounters counters;
  if (!ProcessMemory_read(&counters)) return;
  Process_writeMemoryFigures(stream, peak, &counters);
}
