/*
 * Wraps glibc's malloc_usable_size and answers 0 for a null block.
 */
#include "platform/heap_block.h"

#include <malloc.h>

size_t Platform_heapBlockSize(void *block) {
  return block == nullptr ? 0 : malloc_usable_size(block);
}
