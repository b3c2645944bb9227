#ifndef ZENDROVA_MONITOR_MONITOR_CHANNEL_H
#define ZENDROVA_MONITOR_MONITOR_CHANNEL_H

#include <stdint.h>

// The 1056-byte block of named shared memory through which the solver
// (producer) posts one message at a time to a host (consumer).
struct MonitorBlock {
  int32_t state;   // 0 idle, 1 posted; written last, after the other fields
  int32_t reply;   // the consumer's answer, written before it clears state
  int32_t type;
  int32_t value1;
  int32_t value2;
  int32_t reserved[3];
  char text[1024];  // zero-padded; 1024 characters or more: no terminator
};
static_assert(sizeof(MonitorBlock) == 1056, "the monitor block is a shared format");

struct MonitorHandle;  // opaque: the mapping and the mapped view

MonitorHandle *Monitor_create(const char *name);
int Monitor_exists(const char *name);
int Monitor_close(MonitorHandle *handle);

// Producer side.
int Monitor_waitIdle(MonitorHandle *handle);
int Monitor_post(MonitorHandle *handle, int type, int value1, int value2, const char *text);
int Monitor_postNoWait(MonitorHandle *handle, int type, int value1, int value2, const char *text);

// Consumer side.
int Monitor_read(MonitorHandle *handle, void *destination);
int Monitor_acknowledge(MonitorHandle *handle, int reply);

#endif
