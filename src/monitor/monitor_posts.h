#ifndef ZENDROVA_MONITOR_MONITOR_POSTS_H
#define ZENDROVA_MONITOR_MONITOR_POSTS_H

#include "monitor/monitor_channel.h"

// The process-wide channel of every post; nothing in the system opens it,
// so by default every post returns 0 at once.
extern MonitorHandle *Monitor_channel;
// Largest converged count posted so far; starts at -1.
extern int Monitor_convergedMax;

int Monitor_postStage(int value, const char *text);  // type 3
int Monitor_postEvent(void);                         // type 4
int Monitor_postConverged(int count);                // type 5

// The progress hook: called by the eigen library's restart loop after each
// convergence test with the address of its converged count.
void Monitor_reportConverged(const int *count);

#endif
