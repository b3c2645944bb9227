#ifndef ZENDROVA_MATRIXFILES_READ_ROOM_H
#define ZENDROVA_MATRIXFILES_READ_ROOM_H

#include <stdio.h>

// The readers size their storage from a count in the file's header, and a
// header can claim far more than the file holds. So a reader makes room for
// all the items at once only when the stream is known to hold them; on a
// stream that is shorter, or whose size cannot be known (a pipe), it makes
// room step by step as the items arrive, and never much more than arrived.

// Bytes the stream can still deliver from its position; -1 when unknown.
long long Stream_bytesLeft(FILE *stream);

// Room for the first read of count (>= 0) items, each of which takes at
// least minBytes of the stream: count when the stream holds that many bytes
// or count is small, otherwise a first step.
int ReadRoom_first(FILE *stream, int count, int minBytes);

// The room that follows room when more of count items are due.
int ReadRoom_next(int room, int count);

// Reads count items in order with room made as above. makeRoom(room) makes
// room for room items, keeping those already read, and returns false when
// it cannot. readItems(first, n) reads up to n items into places first to
// first + n - 1 and returns how many it stored; reading ends at its first
// shortfall. Returns the number of items read, or -1 when makeRoom failed.
template <typename MakeRoom, typename ReadItems>
int ReadRoom_read(FILE *stream, int count, int minBytes, MakeRoom makeRoom, ReadItems readItems) {
  int room = ReadRoom_first(stream, count, minBytes);
  if (!makeRoom(room)) {
    return -1;
  }
  int done = 0;
  while (done < count) {
    if (done == room) {
      room = ReadRoom_next(room, count);
      if (!makeRoom(room)) {
        return -1;
      }
    }
    const int wanted = room - done;
    const int got = readItems(done, wanted);
    done += got;
    if (got < wanted) {
      break;
    }
  }
  return done;
}

#endif
