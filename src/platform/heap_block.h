#ifndef ZENDROVA_PLATFORM_HEAP_BLOCK_H
#define ZENDROVA_PLATFORM_HEAP_BLOCK_H

#include <stddef.h>

// Usable size in bytes of a block from malloc, calloc or realloc; 0 for NULL.
size_t Platform_heapBlockSize(void *block);

#endif
