#ifndef ZENDROVA_TESTS_SUPPORT_MONITOR_CONSUMER_H
#define ZENDROVA_TESTS_SUPPORT_MONITOR_CONSUMER_H

#include <string>

#include "monitor/monitor_channel.h"
#include "support/child_process.h"

// Message type that ends a recording consumer.
const int kMonitorStopType = 99;

// Polls the block until a message is posted, at most timeoutMs; 1 with
// the block copied into out, 0 on time-out.
int MonitorConsumer_await(MonitorHandle *handle, MonitorBlock *out, int timeoutMs);

// Body of a host process: opens the named block itself, sends one byte on
// ready ('y', or 'n' when it cannot open it), then reads each message,
// sends the block as read over records and acknowledges it with reply
// firstReply, firstReply + 1, ... until a message of kMonitorStopType.
// Returns 0, or 1 when the block could not be opened, 2 when no message
// came for 10 seconds.
int MonitorConsumer_record(const std::string &name, Pipe *ready, Pipe *records, int firstReply);

#endif
