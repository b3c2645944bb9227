#ifndef ZENDROVA_PLATFORM_BYTE_SOURCE_H
#define ZENDROVA_PLATFORM_BYTE_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/growing_buffer.h"

// The bytes of a file, a stream or memory, for a reader that walks them
// from the first and asks for more as it goes. A file or a stream is read
// with read(2) as the reader asks, a little ahead (never stdio's buffering,
// which waits for a whole buffer), into one room of its own that grows
// without copying what it holds: what the reader looks at is held once, in
// memory that no later change of the file can alter. Bytes in memory are
// held from the start.
struct ByteSource {
  const unsigned char *data = nullptr;  // the bytes held; moves as the room grows
  size_t size = 0;                      // bytes held, from the source's first
  size_t total = SIZE_MAX;  // the source's length where known from the start (a
                            // regular file, memory); SIZE_MAX for a stream
  size_t passed = 0;        // bytes read past the held ones without keeping them
  size_t limit = SIZE_MAX;  // never more than this is held
  int fd = -1;              // where more comes from; -1 for memory
  long long origin = 0;     // the descriptor's position when the source was made
  bool ended = false;       // the source has no more
  bool failed = false;      // a read failed
  bool outOfMemory = false; // the room could not grow
  bool pastLimit = false;   // more than limit was asked for
  GrowingBuffer room;
};

// Bytes already in memory, all held (not copied: they must outlive the source).
void ByteSource_fromMemory(ByteSource *source, const unsigned char *bytes, size_t size);

// The bytes of fd from its position on, of which no more than limit are
// held. A regular file's length is known from the start (its length when
// the source is made: what a later write adds is not read).
void ByteSource_fromDescriptor(ByteSource *source, int fd, size_t limit);

// Reads on until at least `end` bytes are held. false, without reading,
// when end is past the limit (pastLimit) or past a known length; false
// when the source ends first, a read fails or the room cannot grow.
bool ByteSource_hold(ByteSource *source, size_t end);

// Reads up to `most` bytes past everything held and passed so far into
// buffer, in one read, without keeping them; 0 at the end (or after a
// failed read).
size_t ByteSource_readPast(ByteSource *source, unsigned char *buffer, size_t most);

// The last n bytes of a source of known length, read where they are
// without moving the reader's place; false when they cannot be had.
bool ByteSource_last(const ByteSource *source, unsigned char *out, size_t n);

// Releases the room; the source is empty again.
void ByteSource_free(ByteSource *source);

#endif
