#include "frontend/factorization_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <vector>

#include "frontend/factorization_walk.h"
#include "platform/file_replacement.h"
#include "platform/growing_buffer.h"
#include "platform/run_clock.h"

namespace {

const unsigned char checkTag[8] = {'X', 'X', 'H', '3', '-', '6', '4', '\0'};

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

// The check: the tag, then the hash, little-endian.
void checkBytes(uint64_t value, unsigned char out[FactorizationFile_checkSize]) {
  memcpy(out, checkTag, sizeof checkTag);
  for (int b = 0; b < 8; ++b) {
    out[8 + b] = static_cast<unsigned char>(value >> (8 * b));
  }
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
    unsigned char check[FactorizationFile_checkSize];
    checkBytes(XXH3_64bits_digest(sink.hash), check);
    ok = fwrite(check, 1, sizeof check, out) == sizeof check;
  }
  if (fclose(out) != 0) {
    ok = false;
  }
  XXH3_freeState(sink.hash);
  return ok && !sink.failed;
}

// ---- reading

// A regular file mapped whole: no copy, and none of the fresh memory a
// buffer of its size would take.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;
  ~MappedFile() {
    if (data_ != nullptr) {
      munmap(data_, size_);
    }
  }
  bool map(FILE *file, size_t size) {
    void *p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(file), 0);
    if (p == MAP_FAILED) {
      return false;
    }
    data_ = p;
    size_ = size;
    return true;
  }
  const unsigned char *data() const { return static_cast<const unsigned char *>(data_); }

 private:
  void *data_ = nullptr;
  size_t size_ = 0;
};

// A stream (a pipe, a device, a file that cannot be mapped) read as the
// walk asks for its bytes, into room that grows without copying what it
// holds, and never past the limit: a stream that goes on past it is too
// large. After the records, the rest of the stream is read to its end (or
// one byte past the limit) only to be counted and hashed, and is not kept.
class StreamBytes {
 public:
  static const size_t readAhead = 1 << 20;

  StreamBytes(FILE *file, size_t limit) : file_(file), limit_(limit) {
    in.reader = this;
    in.more = &StreamBytes::more;
  }
  StreamBytes(const StreamBytes &) = delete;
  StreamBytes &operator=(const StreamBytes &) = delete;
  ~StreamBytes() {
    GrowingBuffer_free(&room_);
    XXH3_freeState(hash_);
  }

  FactorizationBytes in;
  bool failed = false;       // a read failed
  bool outOfMemory = false;  // the room could not grow
  bool pastLimit = false;    // the walk looked for bytes past the limit

  // Reads the stream to its end, or to the first byte past the limit,
  // keeping the hash of all but its last checkSize bytes. Returns the
  // number of bytes the stream held (limit + 1 for one too large); failed
  // says whether a read failed.
  size_t readToEnd() {
    XXH3_64bits_reset(hash_);
    size_t total = in.size;
    size_t kept = total < FactorizationFile_checkSize ? total : FactorizationFile_checkSize;
    XXH3_64bits_update(hash_, in.data, total - kept);
    unsigned char chunk[FactorizationFile_checkSize + (1 << 16)];
    if (kept > 0) {
      memcpy(chunk, in.data + total - kept, kept);
    }
    while (total <= limit_) {
      const size_t room = sizeof chunk - kept;
      const size_t wanted = limit_ + 1 - total < room ? limit_ + 1 - total : room;
      const size_t n = fread(chunk + kept, 1, wanted, file_);
      if (n == 0) {
        break;
      }
      total += n;
      const size_t held = kept + n;
      kept = held < FactorizationFile_checkSize ? held : FactorizationFile_checkSize;
      XXH3_64bits_update(hash_, chunk, held - kept);
      memmove(chunk, chunk + held - kept, kept);
    }
    failed = failed || ferror(file_);
    memcpy(last_, chunk, kept);
    lastSize_ = kept;
    return total;
  }

  // After readToEnd: whether the stream ended with a check, and whether it
  // matches the bytes before it.
  bool endsWithCheck() const {
    return FactorizationFile_endsWithCheck(last_, lastSize_);
  }
  bool checkMatches() const {
    unsigned char expected[FactorizationFile_checkSize];
    checkBytes(XXH3_64bits_digest(hash_), expected);
    return memcmp(expected, last_, FactorizationFile_checkSize) == 0;
  }
  bool hashReady() const { return hash_ != nullptr; }

  static bool more(FactorizationBytes *in, size_t end) {
    StreamBytes *s = static_cast<StreamBytes *>(in->reader);
    if (end > s->limit_) {
      s->pastLimit = true;
      return false;
    }
    while (in->size < end) {
      if (s->room_.capacity < end) {
        // Room in steps of an eighth more, and of at least 1 MiB: moving
        // pages costs no copy, and the room stays close to what arrived.
        const size_t step = s->room_.capacity / 8 > readAhead ? s->room_.capacity / 8 : readAhead;
        size_t grown = s->room_.capacity + step;
        grown = grown < end ? end : grown;
        grown = grown > s->limit_ ? s->limit_ : grown;
        if (!GrowingBuffer_reserve(&s->room_, grown)) {
          s->outOfMemory = true;
          return false;
        }
        in->data = s->room_.data;
      }
      // What is asked for (there is room for it), and up to 1 MiB more in
      // one read.
      size_t upTo = s->room_.capacity < s->limit_ ? s->room_.capacity : s->limit_;
      upTo = upTo - end > readAhead ? end + readAhead : upTo;
      const size_t n = fread(s->room_.data + in->size, 1, upTo - in->size, s->file_);
      if (n == 0) {
        s->failed = ferror(s->file_) != 0;
        return false;
      }
      in->size += n;
    }
    return true;
  }

 private:
  FILE *file_;
  size_t limit_;
  GrowingBuffer room_;
  XXH3_state_t *hash_ = XXH3_createState();
  unsigned char last_[FactorizationFile_checkSize];
  size_t lastSize_ = 0;
};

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

}  // namespace

bool FactorizationFile_endsWithCheck(const unsigned char *bytes, size_t size) {
  return size >= FactorizationFile_checkSize &&
         memcmp(bytes + size - FactorizationFile_checkSize, checkTag, sizeof checkTag) == 0;
}

void FactorizationFile_makeCheck(const unsigned char *records, size_t size,
                                 unsigned char check[FactorizationFile_checkSize]) {
  checkBytes(XXH3_64bits(records, size), check);
}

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

namespace {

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

// After a header that passed: the solve relies on the file being made for
// this problem, so one of another number of equations is refused with that
// number, whatever follows. 1 when the rest may be read.
int checkEquations(const FactorizationWalk &header, int neqns, const char *name) {
  if (header.neqns == neqns) {
    return 1;
  }
  fprintf(stderr, "ERROR : File %s holds a factorization of %d equations, not %d.\n", name,
          header.neqns, neqns);
  return 0;
}

// The structural walk; false after its refusal, or one for memory that ran out.
bool walkRecords(FactorizationBytes *in, FactorizationWalk *walk) {
  try {
    *walk = FactorizationWalk_check(in);
  } catch (const std::bad_alloc &) {
    walk->ok = false;
    walk->problem = nullptr;
  }
  return walk->ok;
}

void refuseWalk(const char *name, const FactorizationWalk &walk) {
  if (walk.problem == nullptr) {
    refuseOutOfMemory(name);
  } else {
    refuse(name, walk.problem, walk.offset);
  }
}

// A file held whole, or (when it is longer than any factorization of neqns
// equations can be) its first bytes: the number of equations in its
// header, then the length, then the check, which covers every byte before
// it, then the walk of the records.
int readHeld(SolverContext *ctx, const unsigned char *bytes, size_t held, size_t size, int neqns,
             const char *name) {
  FactorizationFile_prepareContext(ctx, neqns);
  FactorizationBytes in;
  in.data = bytes;
  in.size = held;
  // A header that cannot be a factorization's is refused by the walk, in
  // its turn.
  const FactorizationWalk header = FactorizationWalk_header(&in);
  if (header.ok && !checkEquations(header, neqns, name)) {
    return 0;
  }
  // No factorization of neqns equations is this long.
  const size_t largest = FactorizationWalk_largestFile(neqns);
  if (size > largest) {
    refuseTooLarge(name, neqns, largest);
    return 0;
  }
  // The check first: a file that carries one is read only if it matches.
  size_t records = size;
  if (FactorizationFile_endsWithCheck(bytes, size)) {
    records = size - FactorizationFile_checkSize;
    unsigned char expected[FactorizationFile_checkSize];
    FactorizationFile_makeCheck(bytes, records, expected);
    if (memcmp(expected, bytes + records, FactorizationFile_checkSize) != 0) {
      refuse(name, "content does not match its check", records);
      return 0;
    }
  }
  in.size = records;
  FactorizationWalk walk;
  if (!walkRecords(&in, &walk)) {
    refuseWalk(name, walk);
    return 0;
  }
  return buildContext(ctx, bytes, walk, name);
}

// A stream's refusal after the walk stopped: a failed read or memory that
// ran out says so; a walk that looked past the limit means a file too
// large, unless the stream ends before the limit (then the walk's line).
void refuseStream(StreamBytes *stream, const FactorizationWalk &walk, int neqns,
                  const char *name) {
  const size_t largest = FactorizationWalk_largestFile(neqns);
  const bool tooLarge = !stream->failed && !stream->outOfMemory && stream->pastLimit &&
                        stream->readToEnd() > largest;
  if (stream->failed) {
    fprintf(stderr, "ERROR : Reading file %s.\n", name);
  } else if (stream->outOfMemory) {
    refuseOutOfMemory(name);
  } else if (tooLarge) {
    refuseTooLarge(name, neqns, largest);
  } else {
    refuseWalk(name, walk);
  }
}

}  // namespace

int FactorizationFile_readBytes(SolverContext *ctx, const unsigned char *bytes, size_t size,
                                int neqns, const char *name) {
  return readHeld(ctx, bytes, size, size, neqns, name);
}

int FactorizationFile_readStream(SolverContext *ctx, FILE *file, int neqns, const char *name) {
  FactorizationFile_prepareContext(ctx, neqns);
  // Reading stops past the largest file of neqns equations.
  const size_t largest = FactorizationWalk_largestFile(neqns);
  StreamBytes stream(file, largest);
  if (!stream.hashReady()) {
    refuseOutOfMemory(name);
    return 0;
  }
  // The header, then the records, each part as it arrives.
  const FactorizationWalk header = FactorizationWalk_header(&stream.in);
  if (!header.ok) {
    refuseStream(&stream, header, neqns, name);
    return 0;
  }
  if (!checkEquations(header, neqns, name)) {
    return 0;
  }
  FactorizationWalk walk;
  if (!walkRecords(&stream.in, &walk)) {
    refuseStream(&stream, walk, neqns, name);
    return 0;
  }
  // Then the rest, to the end: its length, and the check at the end.
  const size_t size = stream.readToEnd();
  if (stream.failed) {
    fprintf(stderr, "ERROR : Reading file %s.\n", name);
    return 0;
  }
  if (size > largest) {
    refuseTooLarge(name, neqns, largest);
    return 0;
  }
  if (stream.endsWithCheck()) {
    const size_t records = size - FactorizationFile_checkSize;
    if (!stream.checkMatches()) {
      refuse(name, "content does not match its check", records);
      return 0;
    }
    // A walk that reached into the check went over records cut short:
    // the walk of the records alone says where.
    if (walk.end > records) {
      FactorizationBytes held;
      held.data = stream.in.data;
      held.size = records;
      if (!walkRecords(&held, &walk)) {
        refuseWalk(name, walk);
        return 0;
      }
    }
  }
  return buildContext(ctx, stream.in.data, walk, name);
}

int FactorizationFile_read(SolverContext *ctx, const char *name, int neqns) {
  const double start = RunClock_seconds();
  *ctx = SolverContext{};
  FILE *file = fopen(name, "rb");
  if (file == NULL) {
    fprintf(stderr, "ERROR : Cannot open file %s.\n", name);
    return 0;
  }
  // A regular file is mapped when it can be a factorization of neqns
  // equations; of a longer one only the header is read. Anything else is
  // read as a stream.
  struct stat st;
  const long long regular =
      fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
  const size_t largest = FactorizationWalk_largestFile(neqns);
  int read = -1;
  if (regular > 0 && static_cast<unsigned long long>(regular) > largest) {
    unsigned char header[40];
    const size_t held = fread(header, 1, sizeof header, file);
    read = readHeld(ctx, header, held, static_cast<size_t>(regular), neqns, name);
  } else if (regular > 0) {
    MappedFile mapped;
    if (mapped.map(file, static_cast<size_t>(regular))) {
      read = readHeld(ctx, mapped.data(), static_cast<size_t>(regular),
                      static_cast<size_t>(regular), neqns, name);
    }
  }
  if (read == -1) {
    read = FactorizationFile_readStream(ctx, file, neqns, name);
  }
  fclose(file);
  if (read == 0) {
    return 0;
  }
  const double stop = RunClock_seconds();
  printf("CPU %8.3f : Factorization File : '%s' read.\n", stop - start, name);
  fflush(stdout);
  return 1;
}
