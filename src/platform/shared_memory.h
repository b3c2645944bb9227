#ifndef ZENDROVA_PLATFORM_SHARED_MEMORY_H
#define ZENDROVA_PLATFORM_SHARED_MEMORY_H

#include <stddef.h>

// Named shared memory between processes of one machine, over POSIX shared
// memory objects (owner-only, 0600).
//
// A named block lives while some process holds it open and vanishes with
// the last holder: every open SharedMapping keeps a shared flock() on its
// object, and the closer that can take the lock exclusively is the last
// one and removes the name. Locks die with their process, so a holder that
// crashed does not count, and SharedMapping_exists() answers by the locks,
// not by the name alone.

struct SharedMapping;  // one process's hold on a named block

// The POSIX object name for a block name: the name with a '/' put in front
// (a name that already starts with one '/' is kept). Names that are empty,
// "." or "..", hold a '/' past the first character, or are too long are
// refused. Returns 1 with the name in out, or 0 (out then holds "").
int SharedMapping_objectName(const char *name, char *out, size_t outSize);

// Creates the named block, or opens it when it exists, read-write and at
// least size bytes long. Returns the hold, or nullptr on failure.
SharedMapping *SharedMapping_create(const char *name, size_t size);

// Maps the first size bytes of the block read-write and shared; nullptr on failure.
void *SharedMapping_map(SharedMapping *mapping, size_t size);

// Unmaps a view from SharedMapping_map; 1 on success, 0 on failure.
int SharedMapping_unmap(void *view, size_t size);

// Lets go of the block; the last holder removes its name. A hold that a
// forked child inherited is only released there, never the name removed.
void SharedMapping_close(SharedMapping *mapping);

// 1 when some process holds the named block open, otherwise 0.
int SharedMapping_exists(const char *name);

// Sleeps the calling thread for the given number of milliseconds (signals
// do not cut it short).
void Platform_sleepMilliseconds(int milliseconds);

#endif
