#ifndef ZENDROVA_PLATFORM_GROWING_BUFFER_H
#define ZENDROVA_PLATFORM_GROWING_BUFFER_H

#include <stddef.h>

// Room for bytes that arrive part after part, of a total not known in
// advance: an anonymous mapping that grows in place or moves, its pages
// moved by the kernel rather than copied. So the bytes are held once at any
// moment, however often the room grows, and only the pages written take
// memory. data may change each time the room grows.
struct GrowingBuffer {
  unsigned char *data = nullptr;
  size_t capacity = 0;  // bytes of room, a whole number of pages
};

// Makes the room at least `bytes`, keeping what it holds. false when memory
// (or address space) runs out; the buffer is then as it was.
bool GrowingBuffer_reserve(GrowingBuffer *buffer, size_t bytes);

// Releases the room; the buffer is empty again.
void GrowingBuffer_free(GrowingBuffer *buffer);

#endif
