#include "matrixfiles/sparse_file.h"

#include <string.h>

#include <memory>
#include <new>

#include "matrixfiles/file_endings.h"
#include "matrixfiles/read_room.h"
#include "platform/exp3_format.h"

namespace {

const char *const readSMB = "InpMtx_readFromSMBFile";
const char *const readSMA = "InpMtx_readFromSMAFile";
const char *const writeSMB = "InpMtx_writeToSMBFile";
const char *const writeSMA = "InpMtx_writeToSMAFile";

// Values per record: 1 real, 2 complex, none for any other input mode.
int valuesPerRecord(int inputMode) {
  return inputMode == SPOOLES_REAL ? 1 : (inputMode == SPOOLES_COMPLEX ? 2 : 0);
}

// Binary records move through a buffer a block at a time, in blocks of at
// most this many bytes, a multiple of every record size (8, 16, 24 bytes).
const int recordBlockBytes = 3 << 20;

// A buffer for n records of recordBytes each, or for one block of them;
// without bytes when there was no memory for it.
struct RecordBuffer {
  int perBlock;
  std::unique_ptr<unsigned char[]> bytes;

  RecordBuffer(int n, int recordBytes)
      : perBlock(n < recordBlockBytes / recordBytes ? n : recordBlockBytes / recordBytes),
        bytes(new (std::nothrow) unsigned char[static_cast<size_t>(perBlock) * recordBytes]) {}
};

void cannotAllocate(const char *routine, int perBlock) {
  fprintf(stderr, "Error in %s : Cannot Allocate a block of %d records.\n", routine, perBlock);
}

struct Record {
  int row;
  int column;
  double values[2];
};

// The arrays of a matrix; a reader takes them again whenever it makes room.
struct SparseArrays {
  int *rows = nullptr;
  int *columns = nullptr;
  double *values = nullptr;

  void take(InpMtx *mtx) {
    rows = InpMtx_ivec1(mtx);
    columns = InpMtx_ivec2(mtx);
    values = InpMtx_dvec(mtx);
  }
  // Stores record k with 0-based indices; false when an index is below 1.
  bool store(int k, const Record &record, int v) {
    rows[k] = record.row;
    columns[k] = record.column;
    for (int i = 0; i < v; ++i) {
      values[static_cast<size_t>(k) * v + i] = record.values[i];
    }
    if (record.row < 1 || record.column < 1) {
      return false;
    }
    rows[k] -= 1;
    columns[k] -= 1;
    return true;
  }
};

// Reads up to n binary records of V values into places first.. of the
// arrays; returns how many it stored. *badIndex is set when a record's
// index is below 1. The records come through the buffer a block at a time.
template <int V>
int readBinaryRecords(FILE *stream, const RecordBuffer &block, SparseArrays &arrays, int first,
                      int n, bool *badIndex, Record *bad) {
  const int recordBytes = 8 + 8 * V;
  const int perBlock = block.perBlock;
  unsigned char *buffer = block.bytes.get();
  int done = 0;
  while (done < n) {
    const int asked = n - done < perBlock ? n - done : perBlock;
    const int got = static_cast<int>(fread(buffer, recordBytes, static_cast<size_t>(asked), stream));
    for (int i = 0; i < got; ++i) {
      Record record;
      memcpy(&record, buffer + static_cast<size_t>(i) * recordBytes, recordBytes);
      if (!arrays.store(first + done, record, V)) {
        *badIndex = true;
        *bad = record;
        return done;
      }
      ++done;
    }
    if (got < asked) {
      break;
    }
  }
  return done;
}

int readBinaryRecords(FILE *stream, const RecordBuffer &block, SparseArrays &arrays, int v,
                      int first, int n, bool *badIndex, Record *bad) {
  switch (v) {
    case 1:
      return readBinaryRecords<1>(stream, block, arrays, first, n, badIndex, bad);
    case 2:
      return readBinaryRecords<2>(stream, block, arrays, first, n, badIndex, bad);
    default:
      return readBinaryRecords<0>(stream, block, arrays, first, n, badIndex, bad);
  }
}

// Writes the count records of V values, with 1-based indices; false at the
// first shortfall.
template <int V>
bool writeBinaryRecords(FILE *stream, const RecordBuffer &block, const SparseArrays &arrays,
                        int count) {
  const int recordBytes = 8 + 8 * V;
  unsigned char *buffer = block.bytes.get();
  for (int done = 0; done < count;) {
    const int n = count - done < block.perBlock ? count - done : block.perBlock;
    for (int i = 0; i < n; ++i) {
      const int k = done + i;
      unsigned char *place = buffer + static_cast<size_t>(i) * recordBytes;
      const int row = arrays.rows[k] + 1;
      const int column = arrays.columns[k] + 1;
      memcpy(place, &row, 4);
      memcpy(place + 4, &column, 4);
      if (V > 0) {
        memcpy(place + 8, arrays.values + static_cast<size_t>(k) * V, 8 * V);
      }
    }
    if (fwrite(buffer, recordBytes, static_cast<size_t>(n), stream) < static_cast<size_t>(n)) {
      return false;
    }
    done += n;
  }
  return true;
}

// Reads up to n formatted records, each with IVfscanf and DVfscanf.
int readFormattedRecords(FILE *stream, SparseArrays &arrays, int v, int first, int n,
                         bool *badIndex, Record *bad) {
  for (int done = 0; done < n; ++done) {
    Record record;
    if (IVfscanf(stream, 1, &record.row) < 1 || IVfscanf(stream, 1, &record.column) < 1 ||
        DVfscanf(stream, v, record.values) < v) {
      return done;
    }
    if (!arrays.store(first + done, record, v)) {
      *badIndex = true;
      *bad = record;
      return done;
    }
  }
  return n;
}

int readSparse(InpMtx *mtx, FILE *stream, bool binary) {
  const char *routine = binary ? readSMB : readSMA;
  if (mtx == nullptr || stream == nullptr) {
    fprintf(stderr, binary ? "Error in %s : bad input\n" : "Error in %s : bad input.\n", routine);
    return 0;
  }
  InpMtx_clearData(mtx);
  int header[2];
  const int got = binary ? static_cast<int>(fread(header, sizeof(int), 2, stream))
                         : IVfscanf(stream, 2, header);
  if (got < 2) {
    fprintf(stderr, binary ? "Error in %s : %d items of %d read\n" : "Error in %s : %d items of %d read.\n",
            routine, got, 2);
    return 0;
  }
  const int inputMode = header[0];
  const int count = header[1];
  if (count < 0) {
    InpMtx_init(mtx, INPMTX_BY_ROWS, inputMode, count, 0);  // the library's fatal stop
    return 0;
  }
  const int v = valuesPerRecord(inputMode);
  // Each record takes at least 8 + 8v bytes, or one byte per number as text.
  const int minRecordBytes = binary ? 8 + 8 * v : 2 + v;
  // The binary records pass through one buffer, made before any room.
  const RecordBuffer block(binary ? count : 0, 8 + 8 * v);
  if (block.bytes == nullptr) {
    cannotAllocate(routine, block.perBlock);
    return 0;
  }
  SparseArrays arrays;
  bool initialised = false;
  auto makeRoom = [&](int room) {
    if (!initialised) {
      InpMtx_init(mtx, INPMTX_BY_ROWS, inputMode, room, 0);
      initialised = true;
    } else {
      InpMtx_setMaxnent(mtx, room);
    }
    InpMtx_setNent(mtx, room);
    arrays.take(mtx);
    return true;
  };
  bool badIndex = false;
  Record bad{};
  auto readItems = [&](int first, int n) {
    return binary ? readBinaryRecords(stream, block, arrays, v, first, n, &badIndex, &bad)
                  : readFormattedRecords(stream, arrays, v, first, n, &badIndex, &bad);
  };
  const int read = ReadRoom_read(stream, count, minRecordBytes, makeRoom, readItems);
  if (badIndex) {
    fprintf(stderr, "Error in %s : index below 1 in record %d (row %d, column %d).\n", routine,
            read + 1, bad.row, bad.column);
    return 0;
  }
  if (read < count) {
    fprintf(stderr, "Error in %s : number of items do NOT match.\n", routine);
    return 0;
  }
  return 1;
}

// The entry's value or values, as the formatted form lays them out: "\n "
// before the 1st, 7th, 13th ... value, each value in "%12.4e" form.
void writeFormattedValues(FILE *stream, int n, const double *values) {
  for (int i = 0; i < n; ++i) {
    if (i % 6 == 0) {
      fputs("\n ", stream);
    }
    Exp3_print(stream, values[i], 12, 4, 0);
  }
}

}  // namespace

int InpMtx_readFromSMBFile(InpMtx *mtx, FILE *stream) {
  return readSparse(mtx, stream, true);
}

int InpMtx_readFromSMAFile(InpMtx *mtx, FILE *stream) {
  return readSparse(mtx, stream, false);
}

int InpMtx_writeToSMBFile(InpMtx *mtx, FILE *stream) {
  if (mtx == nullptr || stream == nullptr) {
    fprintf(stderr, "Error in %s : bad input.\n", writeSMB);
    return 0;
  }
  const int header[2] = {mtx->inputMode, mtx->nent};
  const int written = static_cast<int>(fwrite(header, sizeof(int), 2, stream));
  if (written < 2) {
    fprintf(stderr, "Error in %s : %d items of %d read.\n", writeSMB, written, 2);
    return 0;
  }
  const int count = mtx->nent;
  const int v = valuesPerRecord(mtx->inputMode);
  SparseArrays arrays;
  arrays.take(mtx);
  const RecordBuffer block(count > 0 ? count : 0, 8 + 8 * v);
  if (block.bytes == nullptr) {
    cannotAllocate(writeSMB, block.perBlock);
    return 0;
  }
  const bool recordsWritten = count <= 0 ? true
                              : v == 1   ? writeBinaryRecords<1>(stream, block, arrays, count)
                              : v == 2   ? writeBinaryRecords<2>(stream, block, arrays, count)
                                         : writeBinaryRecords<0>(stream, block, arrays, count);
  if (!recordsWritten) {
    fprintf(stderr, "Error in %s : number of items do NOT match.\n", writeSMB);
    return 0;
  }
  if (!MatrixFile_flushed(stream)) {
    fprintf(stderr, "Error in %s : number of items do NOT match.\n", writeSMB);
    return 0;
  }
  return 1;
}

int InpMtx_writeToSMAFile(InpMtx *mtx, FILE *stream) {
  if (mtx == nullptr || stream == nullptr) {
    fprintf(stderr, "Error in %s : bad input.\n", writeSMA);
    return 0;
  }
  int header[2] = {mtx->inputMode, mtx->nent};
  IVfprintf(stream, 2, header);
  const int count = mtx->nent;
  const int v = valuesPerRecord(mtx->inputMode);
  int *rows = InpMtx_ivec1(mtx);
  int *columns = InpMtx_ivec2(mtx);
  const double *values = InpMtx_dvec(mtx);
  for (int k = 0; k < count; ++k) {
    int row = rows[k] + 1;
    int column = columns[k] + 1;
    IVfprintf(stream, 1, &row);
    IVfprintf(stream, 1, &column);
    writeFormattedValues(stream, v, values + static_cast<size_t>(k) * v);
  }
  if (!MatrixFile_flushed(stream)) {
    fprintf(stderr, "Error in %s : write failed.\n", writeSMA);
    return 0;
  }
  return 1;
}

int InpMtx_readFromSMFile(InpMtx *mtx, const char *name) {
  FILE *stream = nullptr;
  bool binary = false;
  if (MatrixFile_open("InpMtx_readFromSMFile", "InpMtx", MatrixFile_sparse, mtx != nullptr, name,
                      &stream, &binary) != MatrixFile_opened) {
    return 0;
  }
  MatrixFileStream open(stream);
  return binary ? InpMtx_readFromSMBFile(mtx, stream) : InpMtx_readFromSMAFile(mtx, stream);
}

int InpMtx_writeToSMFile(InpMtx *mtx, const char *name) {
  const char *operation = "InpMtx_writeToSMFile";
  FileReplacement file;
  bool binary = false;
  if (MatrixFile_create(operation, "InpMtx", MatrixFile_sparse, mtx != nullptr, name, &file,
                        &binary) != MatrixFile_opened) {
    return 0;
  }
  FileReplacementGuard unfinished(&file);
  const int written = binary ? InpMtx_writeToSMBFile(mtx, file.stream)
                             : InpMtx_writeToSMAFile(mtx, file.stream);
  return written == 1 && MatrixFile_commit(operation, &file, name) ? 1 : 0;
}
