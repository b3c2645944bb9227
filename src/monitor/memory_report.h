#ifndef ZENDROVA_MONITOR_MEMORY_REPORT_H
#define ZENDROVA_MONITOR_MEMORY_REPORT_H

#include <stdio.h>

#include "platform/process_memory.h"

// Prints " Mem Peak  = %8.1d K (VM Peak = %8.1d K)\n" (peak != 0) or
// " Mem Usage = %8.1d K (VM Size = %8.1d K)\n" and flushes the stream.
// The figures are whole kilobytes of the 64-bit byte counts. When the
// counters cannot be read nothing is printed and nothing flushed.
void Process_writeMemoryUsage(FILE *stream, int peak);

// The same line from given counters.
void Process_writeMemoryFigures(FILE *stream, int peak, const ProcessMemoryCounters *counters);

#endif
