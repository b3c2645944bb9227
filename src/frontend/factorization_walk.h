#ifndef ZENDROVA_FRONTEND_FACTORIZATION_WALK_H
#define ZENDROVA_FRONTEND_FACTORIZATION_WALK_H

#include <stddef.h>

// The structural walk of a factorization file, held in memory or arriving
// from a stream: the front matrix record, then the old-to-new and
// new-to-old permutations, as the sparse library lays them out (native int
// and double, no padding).
//
// Every count, size and index is checked against the bytes that are left
// and against the other records before anything relies on it: the header's
// flags and sizes, the front tree (parents above their children, the
// first-child and sibling chains exactly the parent relation, every front
// reached once from the root), the front sizes, every index list within
// the equations and the internal ones a partition of them, the block
// adjacency lists (each entry the front itself or one of its ancestors),
// every factor block's kind, ids, dimensions, index arrays and value count
// consistent with its fronts, one diagonal block per non-empty front, and
// the two permutations each other's inverse. A file that passes can be
// read by the library's record readers and solved without any of them
// stopping the process, reading or writing out of bounds, or looping, and
// nothing it makes them allocate is out of proportion to the file's length.
// Bytes after the second permutation are not part of the records.
struct FactorizationWalk {
  bool ok = false;
  const char *problem = nullptr;  // what is wrong, when not ok
  size_t offset = 0;              // where: the byte offset of the field
  size_t end = 0;                 // when ok: the length of the records
  int neqns = 0;                  // when ok: the header's number of equations
  int type = 0;                   // and entry type (1 real, 2 complex)
};

// The bytes a walk goes over: a whole file held in memory (more is null),
// or the part of a stream read so far and a way to read on, so that the
// walk checks each part as it arrives and a stream that cannot be a
// factorization is refused at its first wrong field, however long it is.
struct FactorizationBytes {
  const unsigned char *data = nullptr;  // may move when more is called
  size_t size = 0;                      // bytes held
  // Reads on until at least `end` bytes are held; false when the file
  // ends first or they cannot be held.
  bool (*more)(FactorizationBytes *in, size_t end) = nullptr;
  void *reader = nullptr;  // the stream's state, for more
};

// The walk of the header alone (the first 40 bytes): when ok, end, neqns
// and type are the header's. The number of equations can then be compared
// with the one a run expects before the rest is read.
FactorizationWalk FactorizationWalk_header(FactorizationBytes *in);

// The whole walk, from the first byte. Every count and size is checked
// against the header and the records before it before the bytes it
// announces are looked for, so a stream is read no further than what
// passed needs.
FactorizationWalk FactorizationWalk_check(FactorizationBytes *in);
FactorizationWalk FactorizationWalk_check(const unsigned char *bytes, size_t size);

// The most bytes a factorization file of neqns equations can hold: twice
// the most that records of neqns equations can take and still pass the
// walk, with the check, and never more than the walk takes at all. A
// longer file, or a stream that goes on past it, is not such a file.
size_t FactorizationWalk_largestFile(int neqns);

#endif
