#ifndef ZENDROVA_MONITOR_MEMORY_REPORT_H
#define ZENDROVA_MONITOR_MEMORY_REPORT_H

#include <stdio.h>

// Prints " Mem Peak  = %8.1d K (VM Peak = %8.1d K)\n" (peak != 0) or
// " Mem Usage = %8.1d K (VM Size = %8.1d K)\n" and flushes the stream.
void Process_writeMemoryUsage(FILE *stream, int peak);

#endif
