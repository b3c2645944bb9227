#include "frontend/factorization_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <vector>

#include "frontend/factorization_check.h"
#include "frontend/factorization_walk.h"
#include "platform/byte_source.h"
#include "platform/file_replacement.h"
#include "platform/run_clock.h"

namespace {

// A front matrix that the library could not read whole cannot be released:
// its free walks block structures that were never read and may stop the
// process. It is kept aside for the rest of the run, which is failing, and
// the context gets an empty one in its place.
void setAsideHalfRead(SolverContext *ctx) {
  static std::vector<FrontMtx *> *const halfRead = new std::vector<FrontMtx *>();
  try {
    halfRead->push_back(ctx->frontmtx);
  } catch (const std::bad_alloc &) {
    // Without room to keep it, it is dropped: never released all the same.
  }
  ctx->frontmtx = FrontMtx_new();
}

// ---- writing

// The stream the library writes through: every byte goes to the file's
// descriptor and, until the check itself is written, into the hash. The
// library ignores the result of most of its writes, so a failure is kept
// here and the library is always told that everything went out.
struct CheckedOutput {
  int fd = -1;
  XXH3_state_t *hash = nullptr;
  bool hashing = true;
  bool failed = false;
};

ssize_t checkedWrite(void *cookie, const char *buffer, size_t size) {
  CheckedOutput *out = static_cast<CheckedOutput *>(cookie);
  if (out->hashing) {
    XXH3_64bits_update(out->hash, buffer, size);
  }
  size_t done = 0;
  while (!out->failed && done < size) {
    const ssize_t n = write(out->fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      out->failed = true;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  return static_cast<ssize_t>(size);
}

// Writes the three records and the check through the stream; false when
// the library refused a record or any byte did not reach the file.
bool writeRecords(SolverContext *ctx, FILE *file) {
  CheckedOutput sink;
  sink.fd = fileno(file);
  sink.hash = XXH3_createState();
  if (sink.hash == nullptr || XXH3_64bits_reset(sink.hash) != XXH_OK) {
    XXH3_freeState(sink.hash);
    return false;
  }
  cookie_io_functions_t io = {nullptr, checkedWrite, nullptr, nullptr};
  FILE *out = fopencookie(&sink, "wb", io);
  if (out == nullptr) {
    XXH3_freeState(sink.hash);
    return false;
  }
  setvbuf(out, nullptr, _IOFBF, 1 << 16);
  int written = FrontMtx_writeToBinaryFile(ctx->frontmtx, out);
  if (written != 0) {
    written = IV_writeToBinaryFile(ctx->oldToNewIV, out);
  }
  if (written != 0) {
    written = IV_writeToBinaryFile(ctx->newToOldIV, out);
  }
  bool ok = written != 0 && fflush(out) == 0;
  if (ok) {
    sink.hashing = false;
    unsigned char check[FactorizationCheck_size];
    FactorizationCheck_fromHash(XXH3_64bits_digest(sink.hash), check);
    ok = fwrite(check, 1, sizeof check, out) == sizeof check;
  }
  if (fclose(out) != 0) {
    ok = false;
  }
  XXH3_freeState(sink.hash);
  return ok && !sink.failed;
}

// ---- reading

// Reads an integer vector, a list of lists or a block into a new object.
IV *readVector(FILE *in) {
  IV *iv = IV_new();
  IV_readFromBinaryFile(iv, in);
  return iv;
}

IVL *readLists(FILE *in) {
  IVL *ivl = IVL_new();
  // The reader keeps the storage kind of the object it is given.
  ivl->type = IVL_CHUNKED;
  IVL_readFromBinaryFile(ivl, in);
  return ivl;
}

// One counted section of factor blocks, filed by the ids of each block
// into the hash table (when given) or the diagonal slots.
bool readBlocks(FILE *in, int nfront, I2Ohash **hash, SubMtx **slots) {
  int count = 0;
  if (fread(&count, sizeof count, 1, in) != 1) {
    return false;
  }
  if (hash != nullptr) {
    // The library's own reader sets the table up with nfront - 1 lists and
    // no room to grow, which stops the process for one front or no block.
    *hash = I2Ohash_new();
    I2Ohash_init(*hash, nfront, count, nfront);
  }
  for (int i = 0; i < count; ++i) {
    SubMtx *mtx = SubMtx_new();
    if (SubMtx_readFromBinaryFile(mtx, in) != 1) {
      SubMtx_free(mtx);
      return false;
    }
    if (hash != nullptr) {
      I2Ohash_insert(*hash, mtx->rowid, mtx->colid, mtx);
    } else {
      slots[mtx->rowid] = mtx;
    }
  }
  return true;
}

// Builds the front matrix from its record, field by field as the library's
// reader does, with the library's readers for the parts. Only for records
// that passed the walk: the parts are not checked again here.
bool readFrontMatrix(FrontMtx *front, FILE *in) {
  int header[10];
  if (fread(header, sizeof header[0], 10, in) != 10) {
    return false;
  }
  front->nfront = header[0];
  front->neqns = header[1];
  front->type = header[2];
  front->symmetryflag = header[3];
  front->pivotingflag = header[4];
  front->sparsityflag = header[5];
  front->dataMode = header[6];
  front->nentD = header[7];
  front->nentL = header[8];
  front->nentU = header[9];
  const int nfront = front->nfront;
  const bool nonsymmetric = front->symmetryflag == SPOOLES_NONSYMMETRIC;

  front->frontETree = ETree_new();
  if (ETree_readFromBinaryFile(front->frontETree, in) != 1) {
    return false;
  }
  front->tree = front->frontETree->tree;
  front->symbfacIVL = readLists(in);
  if (front->pivotingflag == SPOOLES_PIVOTING) {
    front->frontsizesIV = readVector(in);
    if (nonsymmetric) {
      front->rowadjIVL = readLists(in);
    }
    front->coladjIVL = readLists(in);
  } else {
    front->frontsizesIV = IV_new();
    IV_init(front->frontsizesIV, nfront, NULL);
    IVcopy(nfront, IV_entries(front->frontsizesIV), ETree_nodwghts(front->frontETree));
  }
  if (nonsymmetric) {
    front->lowerblockIVL = readLists(in);
  }
  front->upperblockIVL = readLists(in);
  // Freed by the front matrix's own clean-up.
  front->p_mtxDJJ = static_cast<SubMtx **>(calloc(static_cast<size_t>(nfront), sizeof(SubMtx *)));
  if (front->p_mtxDJJ == nullptr) {
    return false;
  }
  if (nonsymmetric && !readBlocks(in, nfront, &front->lowerhash, nullptr)) {
    return false;
  }
  return readBlocks(in, nfront, nullptr, front->p_mtxDJJ) &&
         readBlocks(in, nfront, &front->upperhash, nullptr);
}

void refuse(const char *name, const char *problem, size_t offset) {
  fprintf(stderr, "ERROR : File %s is not a factorization file: %s at byte %zu.\n", name,
          problem, offset);
  fprintf(stderr, "ERROR : Reading file %s.\n", name);
}

// A file longer than any factorization of neqns equations (largest bytes).
void refuseTooLarge(const char *name, int neqns, size_t largest) {
  char problem[64];
  snprintf(problem, sizeof problem, "file too large for %d equations", neqns);
  refuse(name, problem, largest);
}

void refuseOutOfMemory(const char *name) {
  fprintf(stderr, "ERROR : Not enough memory to read file %s.\n", name);
}


// The records that passed the walk, given to the library's record readers.
int buildContext(SolverContext *ctx, const unsigned char *bytes, const FactorizationWalk &walk,
                 const char *name) {
  FILE *in = fmemopen(const_cast<unsigned char *>(bytes), walk.end, "rb");
  if (in == nullptr) {
    fprintf(stderr, "ERROR : Reading file %s.\n", name);
    return 0;
  }
  const bool read = readFrontMatrix(ctx->frontmtx, in);
  const bool permutations = read && IV_readFromBinaryFile(ctx->oldToNewIV, in) == 1 &&
                            IV_readFromBinaryFile(ctx->newToOldIV, in) == 1;
  fclose(in);
  if (!read) {
    setAsideHalfRead(ctx);
  }
  if (!permutations) {
    fprintf(stderr, "ERROR : Reading file %s.\n", name);
    return 0;
  }
  // A complex factorization solves as complex.
  ctx->type = walk.type;
  return 1;
}

// The refusal of a walk that stopped: a failed read or memory that ran out
// says so; a file of known length that ends with a check its bytes do not
// match was damaged, and says that; otherwise the walk's own line.
void refuseWalk(ByteSource *source, const FactorizationWalk &walk, const char *name) {
  if (source->failed) {
    fprintf(stderr, "ERROR : Reading file %s.\n", name);
  } else if (source->outOfMemory || walk.problem == nullptr) {
    refuseOutOfMemory(name);
  } else if (FactorizationCheck_failsAtEnd(source)) {
    refuse(name, "content does not match its check", source->total - FactorizationCheck_size);
  } else {
    refuse(name, walk.problem, walk.offset);
  }
}

// After a header that passed: the solve relies on the file being made for
// this problem, so one of another number of equations is refused with that
// number, whatever follows. true when the rest may be read.
bool madeForTheseEquations(const FactorizationWalk &header, int neqns, const char *name) {
  if (header.neqns == neqns) {
    return true;
  }
  fprintf(stderr, "ERROR : File %s holds a factorization of %d equations, not %d.\n", name,
          header.neqns, neqns);
  return false;
}

// What follows the records and their check in a stream is only counted,
// to one byte past the largest file: true when the stream ended within it.
bool endsWithin(ByteSource *source, size_t largest) {
  unsigned char chunk[1 << 16];
  while (source->size + source->passed <= largest) {
    const size_t left = largest + 1 - source->size - source->passed;
    if (ByteSource_readPast(source, chunk, left < sizeof chunk ? left : sizeof chunk) == 0) {
      break;
    }
  }
  return source->size + source->passed <= largest;
}

// The one order of every source: the header and its number of equations,
// the length where known, the walk of the records as their bytes arrive,
// the check where the records end, the rest of a stream; then the context
// is built from the bytes held.
int readFrom(SolverContext *ctx, ByteSource *source, int neqns, const char *name) {
  FactorizationFile_prepareContext(ctx, neqns);
  const size_t largest = FactorizationWalk_largestFile(neqns);
  const FactorizationWalk header = FactorizationWalk_header(source);
  if (!header.ok) {
    refuseWalk(source, header, name);
    return 0;
  }
  if (!madeForTheseEquations(header, neqns, name)) {
    return 0;
  }
  if (source->total != SIZE_MAX && source->total > largest) {
    refuseTooLarge(name, neqns, largest);
    return 0;
  }
  const FactorizationWalk walk = FactorizationWalk_records(source);
  if (!walk.ok) {
    refuseWalk(source, walk, name);
    return 0;
  }
  // Bytes after the records that are a check cover the records, whatever
  // follows them.
  if (ByteSource_hold(source, walk.end + FactorizationCheck_size) &&
      FactorizationCheck_isCheck(source->data + walk.end) &&
      !FactorizationCheck_matches(source->data, walk.end, source->data + walk.end)) {
    refuse(name, "content does not match its check", walk.end);
    return 0;
  }
  if (source->total == SIZE_MAX) {
    const bool within = endsWithin(source, largest);
    if (source->failed) {
      fprintf(stderr, "ERROR : Reading file %s.\n", name);
      return 0;
    }
    if (!within) {
      refuseTooLarge(name, neqns, largest);
      return 0;
    }
  }
  return buildContext(ctx, source->data, walk, name);
}

// A source over bytes, released with its owner.
struct HeldSource {
  ByteSource bytes;
  HeldSource() = default;
  HeldSource(const HeldSource &) = delete;
  HeldSource &operator=(const HeldSource &) = delete;
  ~HeldSource() { ByteSource_free(&bytes); }
};

}  // namespace

int FactorizationFile_write(SolverContext *ctx, const char *name) {
  const double start = RunClock_seconds();
  FileReplacement file;
  if (!FileReplacement_open(&file, name, true)) {
    fprintf(stderr, "ERROR : Cannot open file %s.\n", name);
    return 0;
  }
  // A cut file must not pass for a factorization: the earlier file stays
  // in place until this one is whole.
  FileReplacementGuard unfinished(&file);
  const bool ok = writeRecords(ctx, file.stream) && FileReplacement_commit(&file);
  const double stop = RunClock_seconds();
  if (!ok) {
    if (file.temporaryKept) {
      fprintf(stderr, "ERROR : Writing file %s. The whole new file is kept as %s.\n", name,
              file.temporary.c_str());
    } else {
      fprintf(stderr, "ERROR : Writing file %s.\n", name);
    }
    return 0;
  }
  printf("CPU %8.3f : Factorization File : '%s' written.\n", stop - start, name);
  fflush(stdout);
  return 1;
}

void FactorizationFile_prepareContext(SolverContext *ctx, int neqns) {
  *ctx = SolverContext{};
  ctx->neqns = neqns;
  ctx->type = SPOOLES_REAL;
  ctx->frontmtx = FrontMtx_new();
  ctx->mtxmanager = SubMtxManager_new();
  ctx->oldToNewIV = IV_new();
  ctx->newToOldIV = IV_new();
  SubMtxManager_init(ctx->mtxmanager, NO_LOCK, 0);
}

int FactorizationFile_readBytes(SolverContext *ctx, const unsigned char *bytes, size_t size,
                                int neqns, const char *name) {
  HeldSource source;
  ByteSource_fromMemory(&source.bytes, bytes, size);
  return readFrom(ctx, &source.bytes, neqns, name);
}

int FactorizationFile_readStream(SolverContext *ctx, FILE *file, int neqns, const char *name) {
  const int fd = fileno(file);
  if (fd >= 0) {
    HeldSource source;
    ByteSource_fromDescriptor(&source.bytes, fd, FactorizationWalk_largestFile(neqns));
    return readFrom(ctx, &source.bytes, neqns, name);
  }
  // A stream over memory: its bytes, to one past the largest file.
  const size_t most = FactorizationWalk_largestFile(neqns) + 1;
  std::vector<unsigned char> bytes;
  try {
    unsigned char chunk[1 << 16];
    size_t got = 0;
    while (bytes.size() < most &&
           (got = fread(chunk, 1, std::min(sizeof chunk, most - bytes.size()), file)) > 0) {
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
  } catch (const std::bad_alloc &) {
    FactorizationFile_prepareContext(ctx, neqns);
    refuseOutOfMemory(name);
    return 0;
  }
  if (ferror(file)) {
    FactorizationFile_prepareContext(ctx, neqns);
    fprintf(stderr, "ERROR : Reading file %s.\n", name);
    return 0;
  }
  return FactorizationFile_readBytes(ctx, bytes.data(), bytes.size(), neqns, name);
}

int FactorizationFile_read(SolverContext *ctx, const char *name, int neqns) {
  const double start = RunClock_seconds();
  *ctx = SolverContext{};
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "ERROR : Cannot open file %s.\n", name);
    return 0;
  }
  int read = 0;
  {
    HeldSource source;
    ByteSource_fromDescriptor(&source.bytes, fd, FactorizationWalk_largestFile(neqns));
    read = readFrom(ctx, &source.bytes, neqns, name);
  }
  close(fd);
  if (read == 0) {
    return 0;
  }
  const double stop = RunClock_seconds();
  printf("CPU %8.3f : Factorization File : '%s' read.\n", stop - start, name);
  fflush(stdout);
  return 1;
}
