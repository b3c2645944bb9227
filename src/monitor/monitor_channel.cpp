/*
 * Producer and consumer share one MonitorBlock in named shared memory. A post waits for state 0,
 * writes text, type and values, and then sets state 1 with release. It then waits until the
 * consumer, after reading, stores its reply and clears the state, and returns that reply. Each
 * handle owns its mapping and view until Monitor_close.
 */
#include "monitor/monitor_channel.h"

#include <stdlib.h>
#include <string.h>

#include "platform/shared_memory.h"

struct MonitorHandle {
  SharedMapping *mapping;
  MonitorBlock *view;
};

namespace {

// Waiting for idle tests the state up to 2001 times with 2000 sleeps of 5 ms between them, about
// ten seconds in all.
const int kIdleSleeps = 2000;
const int kSleepMilliseconds = 5;

// The state word hands the block between the processes: it is written
// after every other field (release) and read before any of them (acquire).
int32_t State_load(const MonitorBlock *block) {
  return __atomic_load_n(&block->state, __ATOMIC_ACQUIRE);
}

void State_store(MonitorBlock *block, int32_t state) {
  __atomic_store_n(&block->state, state, __ATOMIC_RELEASE);
}

// Steps 3 to 5 of a post: text, type and values, then state = 1.
void Block_writeMessage(MonitorBlock *block, int type, int value1, int value2, const char *text) {
  // Copies at most 1024 characters and zeroes the rest, so nothing from a longer earlier message
  // remains. For "abc" that is 3 characters and 1021 zeros.
  size_t length = 0;
  if (text != nullptr) {
    while (length < sizeof block->text && text[length] != '\0') length++;
    memcpy(block->text, text, length);
  }
  memset(block->text + length, 0, sizeof block->text - length);
  block->type = type;
  block->value1 = value1;
  block->value2 = value2;
  State_store(block, 1);
}

}  // namespace

MonitorHandle *Monitor_create(const char *name) {
  MonitorHandle *handle = static_cast<MonitorHandle *>(calloc(1, sizeof(MonitorHandle)));
  if (handle == nullptr) return nullptr;
  handle->mapping = SharedMapping_create(name, sizeof(MonitorBlock));
  if (handle->mapping == nullptr) {
    free(handle);
    return nullptr;
  }
  handle->view = static_cast<MonitorBlock *>(SharedMapping_map(handle->mapping, sizeof(MonitorBlock)));
  if (handle->view == nullptr) {
    SharedMapping_close(handle->mapping);
    free(handle);
    return nullptr;
  }
  // An existing block is cleared like a new one, pending message included.
  memset(handle->view, 0, sizeof(MonitorBlock));
  return handle;
}

int Monitor_exists(const char *name) {
  return SharedMapping_exists(name);
}

int Monitor_close(MonitorHandle *handle) {
  if (handle == nullptr) return 0;
  int result = 0;
  // A failed unmap gives -1, yet the mapping is still closed and the handle freed.
  if (handle->view != nullptr && !SharedMapping_unmap(handle->view, sizeof(MonitorBlock))) {
    result = -1;
  }
  if (handle->mapping != nullptr) SharedMapping_close(handle->mapping);
  free(handle);
  return result;
}

int Monitor_waitIdle(MonitorHandle *handle) {
  if (handle == nullptr) return 0;
  for (int sleeps = 0;; sleeps++) {
    if (State_load(handle->view) == 0) return 1;
    if (sleeps == kIdleSleeps) return 0;
    Platform_sleepMilliseconds(kSleepMilliseconds);
  }
}

int Monitor_post(MonitorHandle *handle, int type, int value1, int value2, const char *text) {
  if (handle == nullptr) return 0;
  if (!Monitor_waitIdle(handle)) return 0;
  Block_writeMessage(handle->view, type, value1, value2, text);
  if (!Monitor_waitIdle(handle)) return 0;
  // The reply is read only after the acquire load has seen state 0, so the value the consumer
  // stored before clearing the state is visible.
  return handle->view->reply;
}

int Monitor_postNoWait(MonitorHandle *handle, int type, int value1, int value2, const char *text) {
  if (handle == nullptr) return 0;
  // Writes over the block whatever its state, a pending message included, and returns 1 without
  // waiting for a reply.
  Block_writeMessage(handle->view, type, value1, value2, text);
  return 1;
}

int Monitor_read(MonitorHandle *handle, void *destination) {
  if (handle == nullptr) return 0;
  if (State_load(handle->view) == 0) return 0;
  // The copy is the whole 1056-byte block, state and reply included.
  if (destination != nullptr) memcpy(destination, handle->view, sizeof(MonitorBlock));
  return 1;
}

int Monitor_acknowledge(MonitorHandle *handle, int reply) {
  if (handle == nullptr) return 0;
  // The reply goes in before the release store of 0, because the producer reads it once it sees
  // idle.
  handle->view->reply = reply;
  State_store(handle->view, 0);
  return 1;
}
