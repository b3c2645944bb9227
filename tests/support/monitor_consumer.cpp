/*
 * Receives the messages of a monitor channel for a test. MonitorConsumer_await polls Monitor_read
 * once a millisecond until a block arrives or the deadline passes. MonitorConsumer_record forwards
 * each block over a pipe and acknowledges it before it reads the next one.
 */
#include "support/monitor_consumer.h"

#include "platform/run_clock.h"
#include "platform/shared_memory.h"

int MonitorConsumer_await(MonitorHandle *handle, MonitorBlock *out, int timeoutMs) {
  const long deadline = RunClock_milliseconds() + timeoutMs;
  while (!Monitor_read(handle, out)) {
    if (RunClock_milliseconds() > deadline) return 0;
    Platform_sleepMilliseconds(1);
  }
  return 1;
}

int MonitorConsumer_record(const std::string &name, Pipe *ready, Pipe *records, int firstReply) {
  MonitorHandle *handle = Monitor_create(name.c_str());
  const char opened = handle != nullptr ? 'y' : 'n';
  // The answer is sent before returning on failure, so the waiting side is never left without one.
  ready->send(&opened, 1);
  if (handle == nullptr) return 1;
  int result = 0;
  for (int reply = firstReply;; reply++) {
    MonitorBlock block;
    if (!MonitorConsumer_await(handle, &block, 10000)) {
      result = 2;
      break;
    }
    records->send(&block, sizeof block);
    // Each block is forwarded first and then acknowledged, the stop message included.
    Monitor_acknowledge(handle, reply);
    if (block.type == kMonitorStopType) break;
  }
  Monitor_close(handle);
  return result;
}
