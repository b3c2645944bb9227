#ifndef ZENDROVA_FRONTEND_FACTORIZATION_WALK_H
#define ZENDROVA_FRONTEND_FACTORIZATION_WALK_H

#include <stddef.h>

#include "platform/byte_source.h"

// The structural walk of a factorization file's records, from its first
// byte as the source delivers them: the front matrix record (its structure,
// factorization_structure.h, then its factor blocks,
// factorization_blocks.h), then the old-to-new and new-to-old
// permutations, each other's inverse. Every count, size and index is
// checked against the bytes that are left and against the records before
// it before anything relies on it. A file that passes can be read by the
// library's record readers and solved without any of them stopping the
// process, reading or writing out of bounds, or looping, and nothing it
// makes them allocate is out of proportion to the file's length. Bytes
// after the second permutation are not part of the records.
struct FactorizationWalk {
  bool ok = false;
  const char *problem = nullptr;  // what is wrong, when not ok; null when memory ran out
  size_t offset = 0;              // where: the byte offset of the field
  size_t end = 0;                 // when ok: the length of the records (or of the header)
  int neqns = 0;                  // when ok: the header's number of equations
  int type = 0;                   // and entry type (1 real, 2 complex)
};

// The walk of the header alone (the first 40 bytes). The number of
// equations can then be compared with the one a run expects before the
// rest is read.
FactorizationWalk FactorizationWalk_header(ByteSource *source);

// The whole walk, from the first byte, reading the source no further than
// what passed needs.
FactorizationWalk FactorizationWalk_records(ByteSource *source);

// The most bytes a factorization file of neqns equations can hold: twice
// the most that records of neqns equations can take and still pass the
// walk, with the check, and never more than 2 GiB. A longer file, or a
// stream that goes on past it, is not such a file.
size_t FactorizationWalk_largestFile(int neqns);

#endif
