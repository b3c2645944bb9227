#ifndef ZENDROVA_PLATFORM_RUN_CLOCK_H
#define ZENDROVA_PLATFORM_RUN_CLOCK_H

// The run-time clock of the system: whole milliseconds elapsed since the
// process started. Every "CPU %8.3f" figure is the difference of two
// readings of RunClock_seconds().

long RunClock_milliseconds(void);

// One reading of the clock in seconds: RunClock_milliseconds() * 0.001.
double RunClock_seconds(void);

#endif
