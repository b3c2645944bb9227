/*
 * Sends stage, event and convergence messages as types 3, 4 and 5 on the one process-wide channel,
 * and raises convergence posts only on new highs.
 */
#include "monitor/monitor_posts.h"

MonitorHandle *Monitor_channel = nullptr;
int Monitor_convergedMax = -1;

namespace {

const int kTypeStage = 3;
const int kTypeEvent = 4;
const int kTypeConverged = 5;

}  // namespace

int Monitor_postStage(int value, const char *text) {
  return Monitor_post(Monitor_channel, kTypeStage, value, 0, text);
}

int Monitor_postEvent(void) {
  return Monitor_post(Monitor_channel, kTypeEvent, 0, 0, "");
}

int Monitor_postConverged(int count) {
  return Monitor_post(Monitor_channel, kTypeConverged, count, 0, "");
}

void Monitor_reportConverged(const int *count) {
  if (count == nullptr) return;
  const int converged = *count;
  // Counts 0, 2, 2, 5 post 2 and then 5. The maximum moves even when the post returns 0.
  if (converged > 0 && converged > Monitor_convergedMax) {
    Monitor_postConverged(converged);
    Monitor_convergedMax = converged;
  }
}
