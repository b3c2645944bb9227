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

enum class Loading { loaded, failed, tooLarge, outOfMemory };

// The whole content of an open file up to a limit, read once. A regular
// file is mapped (no copy, and none of the fresh memory a buffer of its
// size would take); anything else, such as a pipe, is read into a buffer
// that grows as the bytes arrive. A file longer than the limit is too
// large: a regular one is not read at all, and a stream stops at its first
// byte past the limit, so that one without end takes no more than that.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes &) = delete;
  FileBytes &operator=(const FileBytes &) = delete;
  ~FileBytes() {
    if (mapped_ != nullptr) {
      munmap(mapped_, size_);
    }
  }
  // The file's size when it is a regular file, otherwise -1.
  static long long regularSize(FILE *file) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
  }
  Loading load(FILE *file, size_t limit) {
    const long long regular = regularSize(file);
    if (regular > 0 && static_cast<unsigned long long>(regular) > limit) {
      return Loading::tooLarge;
    }
    if (regular > 0) {
      void *p = mmap(nullptr, static_cast<size_t>(regular), PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                     fileno(file), 0);
      if (p != MAP_FAILED) {
        mapped_ = p;
        size_ = static_cast<size_t>(regular);
        return Loading::loaded;
      }
    }
    const size_t firstStep = 1 << 16;
    size_t size = 0;
    try {
      while (size <= limit) {
        if (size == read_.size()) {
          const size_t doubled = 2 * size > firstStep ? 2 * size : firstStep;
          read_.resize(doubled < limit + 1 ? doubled : limit + 1);
        }
        const size_t n = fread(read_.data() + size, 1, read_.size() - size, file);
        if (n == 0) {
          break;
        }
        size += n;
      }
    } catch (const std::bad_alloc &) {
      return Loading::outOfMemory;
    }
    size_ = size;
    if (ferror(file)) {
      return Loading::failed;
    }
    return size > limit ? Loading::tooLarge : Loading::loaded;
  }
  const unsigned char *data() const {
    return mapped_ != nullptr ? static_cast<const unsigned char *>(mapped_) : read_.data();
  }
  size_t size() const { return size_; }

 private:
  void *mapped_ = nullptr;
  std::vector<unsigned char> read_;
  size_t size_ = 0;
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
    fprintf(stderr, "ERROR : Writing file %s.\n", name);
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
  FactorizationFile_prepareContext(ctx, neqns);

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
  FactorizationWalk walk;
  try {
    walk = FactorizationWalk_check(bytes, records);
  } catch (const std::bad_alloc &) {
    refuseOutOfMemory(name);
    return 0;
  }
  if (!walk.ok) {
    refuse(name, walk.problem, walk.offset);
    return 0;
  }
  // The solve relies on the file being made for this problem.
  if (walk.neqns != neqns) {
    fprintf(stderr, "ERROR : File %s holds a factorization of %d equations, not %d.\n", name,
            walk.neqns, neqns);
    return 0;
  }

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

int FactorizationFile_read(SolverContext *ctx, const char *name, int neqns) {
  const double start = RunClock_seconds();
  *ctx = SolverContext{};
  FILE *file = fopen(name, "rb");
  if (file == NULL) {
    fprintf(stderr, "ERROR : Cannot open file %s.\n", name);
    return 0;
  }
  // Reading stops past the largest file of neqns equations.
  const size_t largest = FactorizationWalk_largestFile(neqns);
  FileBytes bytes;
  const Loading loaded = bytes.load(file, largest);
  fclose(file);
  if (loaded == Loading::tooLarge) {
    refuseTooLarge(name, neqns, largest);
    return 0;
  }
  if (loaded == Loading::outOfMemory) {
    refuseOutOfMemory(name);
    return 0;
  }
  if (loaded == Loading::failed) {
    fprintf(stderr, "ERROR : Reading file %s.\n", name);
    return 0;
  }
  if (FactorizationFile_readBytes(ctx, bytes.data(), bytes.size(), neqns, name) == 0) {
    return 0;
  }
  const double stop = RunClock_seconds();
  printf("CPU %8.3f : Factorization File : '%s' read.\n", stop - start, name);
  fflush(stdout);
  return 1;
}
