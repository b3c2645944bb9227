/*
 * Reads a binary list file, an int count followed by that many ints, into an array grown through
 * ReadRoom_read. A header that claims more items than the file holds is therefore never allocated
 * at once. List_readFromLSFile checks the name and opens the stream, which it closes on every
 * return. It refuses formatted names.
 */
#include "matrixfiles/list_file.h"

#include <stdlib.h>

#include "matrixfiles/file_endings.h"
#include "matrixfiles/read_room.h"

int List_readFromLSBFile(int **list, int *count, FILE *stream) {
  if (list == nullptr || stream == nullptr) {
    fprintf(stderr, "Error in List_readFromLSBFile : bad input.\n");
    return 0;
  }
  *list = nullptr;
  int n = 0;
  const int got = static_cast<int>(fread(&n, sizeof(int), 1, stream));
  if (got < 1) {
    fprintf(stderr, "Error in List_readFromLSBFile : %d items of %d read.\n", got, 1);
    return 0;
  }
  // A count of 0 is refused too, so a successful read never yields an empty list.
  if (n <= 0) {
    fprintf(stderr, "Error in List_readFromLSBFile : Number of items %d is non-positive.\n", n);
    return 0;
  }
  int *items = nullptr;
  auto makeRoom = [&](int room) {
    // The first call uses calloc and later calls use realloc, keeping the items already read. When
    // realloc fails, items still holds the old block, which the failure path below frees.
    void *grown = items == nullptr ? calloc(static_cast<size_t>(room), sizeof(int))
                                   : realloc(items, sizeof(int) * static_cast<size_t>(room));
    if (grown == nullptr) {
      return false;
    }
    items = static_cast<int *>(grown);
    return true;
  };
  auto readItems = [&](int first, int wanted) {
    return static_cast<int>(fread(items + first, sizeof(int), static_cast<size_t>(wanted), stream));
  };
  // 4 is the bytes per int32 item, used to test whether the stream can hold all n items.
  const int read = ReadRoom_read(stream, n, 4, makeRoom, readItems);
  if (read < 0) {
    free(items);
    fprintf(stderr, "Error in List_readFromLSBFile : Cannot Allocate List of size %d.\n", n);
    return 0;
  }
  if (read < n) {
    free(items);
    fprintf(stderr, "Error in List_readFromLSBFile : %d indexes out of %d read.\n", read, n);
    return 0;
  }
  *list = items;
  *count = n;
  return 1;
}

int List_readFromLSFile(int **list, int *count, const char *name) {
  FILE *stream = nullptr;
  bool binary = false;
  if (MatrixFile_open("List_readFromLSFile", "List", MatrixFile_list,
                      list != nullptr && count != nullptr, name, &stream,
                      &binary) != MatrixFile_opened) {
    return 0;
  }
  // Owns the stream from here, so it is closed on the .lsa refusal as well.
  MatrixFileStream open(stream);
  if (!binary) {
    fprintf(stderr, "Error in List_readFromLSFile : .lsa file format not supported yet.\n");
    return 0;
  }
  return List_readFromLSBFile(list, count, stream);
}
