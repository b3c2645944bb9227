/*
 * Measures time against a monotonic clock reading taken during static initialization, so changes
 * to the wall clock do not affect readings. Each reading is cut to whole milliseconds before
 * seconds are derived from it.
 */
#include "platform/run_clock.h"

#include <time.h>

namespace {

double monotonicMilliseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1.0e6;
}

// Taken while the program loads, before main runs.
const double processStartMs = monotonicMilliseconds();

}  // namespace

long RunClock_milliseconds(void) {
  return static_cast<long>(monotonicMilliseconds() - processStartMs);
}

double RunClock_seconds(void) {
  return static_cast<double>(RunClock_milliseconds()) * 0.001;
}
