#include "matrixfiles/dense_file.h"

#include <limits.h>
#include <string.h>

#include <new>
#include <vector>

#include "matrixfiles/file_endings.h"
#include "matrixfiles/read_room.h"
#include "platform/exp3_format.h"

namespace {

const char *const readDMB = "DenseMtx_readFromDMBFile";
const char *const readDMA = "DenseMtx_readFromDMAFile";
const char *const writeDMB = "DenseMtx_writeToDMBFile";
const char *const writeDMA = "DenseMtx_writeToDMAFile";
const char *const writeDMFile = "DenseMtx_writeToDMFile";

// Doubles per entry: 2 for a complex matrix, 1 otherwise.
int doublesPerEntry(int type) {
  return type == SPOOLES_COMPLEX ? 2 : 1;
}

// The most rows or columns of a matrix without entries. Its file is the
// 12-byte header alone, yet the reader numbers a row and a column index
// vector of those lengths; the bound keeps that to 2^16 indices each
// (256 KB), as much as a reader makes room for before it knows that a
// stream holds more. No file the system writes comes near it.
const int emptyDimensionBound = 1 << 16;

// Whether the library can hold a type-by-nrow-by-ncol matrix: it keeps the
// matrix in one workspace whose size in bytes (its header, the row and
// column indices, the entries) it computes in an int. An empty matrix is
// held only within the bound above.
bool fitsLibrary(int type, int nrow, int ncol) {
  if ((nrow == 0 || ncol == 0) && (nrow > emptyDimensionBound || ncol > emptyDimensionBound)) {
    return false;
  }
  const long long entryBytes = 8LL * doublesPerEntry(type);
  const long long entries = static_cast<long long>(nrow) * ncol;  // below 2^62
  if (entries > INT_MAX / entryBytes) {
    return false;  // before the byte count itself can overflow
  }
  const long long indexBytes = 4LL * (7LL + nrow + ncol);
  return 8LL * ((indexBytes + 7) / 8) + entryBytes * entries <= INT_MAX;
}

// Sizes the matrix column by column and numbers its rows and columns.
void sizeMatrix(DenseMtx *mtx, int type, int nrow, int ncol) {
  DenseMtx_init(mtx, type, -1, -1, nrow, ncol, 1, nrow);
  int n = 0;
  int *indices = nullptr;
  DenseMtx_rowIndices(mtx, &n, &indices);
  for (int i = 0; i < n; ++i) {
    indices[i] = i;
  }
  DenseMtx_columnIndices(mtx, &n, &indices);
  for (int j = 0; j < n; ++j) {
    indices[j] = j;
  }
}

int readDense(DenseMtx *mtx, FILE *stream, bool binary) {
  const char *routine = binary ? readDMB : readDMA;
  if (mtx == nullptr || stream == nullptr) {
    fprintf(stderr, "Error in %s : bad input.\n", routine);
    return 0;
  }
  DenseMtx_clearData(mtx);
  int header[3];
  const int got = binary ? static_cast<int>(fread(header, sizeof(int), 3, stream))
                         : IVfscanf(stream, 3, header);
  if (got < 3) {
    fprintf(stderr, "Error in %s : %d items of %d read.\n", routine, got, 3);
    return 0;
  }
  const int type = header[0];
  const int nrow = header[1];
  const int ncol = header[2];
  if ((type != SPOOLES_REAL && type != SPOOLES_COMPLEX) || nrow < 0 || ncol < 0) {
    DenseMtx_init(mtx, type, -1, -1, nrow, ncol, 1, nrow);  // the library's fatal stop
    return 0;
  }
  if (!fitsLibrary(type, nrow, ncol)) {
    fprintf(stderr, "Error in %s : matrix of %d rows and %d columns is too large.\n", routine, nrow,
            ncol);
    return 0;
  }
  const int count = doublesPerEntry(type) * nrow * ncol;
  // Values go straight into the matrix when it can be sized for all of them
  // at once; otherwise they gather here and move into it when all arrived.
  std::vector<double> arriving;
  double *values = nullptr;
  auto makeRoom = [&](int room) {
    if (room == count && arriving.empty()) {
      sizeMatrix(mtx, type, nrow, ncol);
      values = DenseMtx_entries(mtx);
    } else {
      try {
        arriving.resize(static_cast<size_t>(room));
      } catch (const std::bad_alloc &) {
        return false;
      }
      values = arriving.data();
    }
    return true;
  };
  auto readItems = [&](int first, int n) {
    return binary ? static_cast<int>(fread(values + first, sizeof(double), n, stream))
                  : DVfscanf(stream, n, values + first);
  };
  const int read = ReadRoom_read(stream, count, binary ? 8 : 1, makeRoom, readItems);
  if (read < 0) {
    fprintf(stderr, "Error in %s : Cannot Allocate Matrix of %d rows and %d columns.\n", routine,
            nrow, ncol);
    return 0;
  }
  if (read < count) {
    fprintf(stderr, "Error in %s : %d items of %d read for entries.\n", routine, read, count);
    return 0;
  }
  if (!arriving.empty()) {
    sizeMatrix(mtx, type, nrow, ncol);
    memcpy(DenseMtx_entries(mtx), arriving.data(), sizeof(double) * static_cast<size_t>(count));
  }
  return 1;
}

// The block of a save: counts of 0 or less mean all rows or all columns.
struct Block {
  int firstRow, nrow, firstColumn, ncol;
};

bool selectBlock(const DenseMtx *mtx, const char *routine, int firstRow, int nrow,
                 int firstColumn, int ncol, Block *block) {
  block->nrow = nrow > 0 ? nrow : mtx->nrow;
  block->ncol = ncol > 0 ? ncol : mtx->ncol;
  block->firstRow = firstRow;
  block->firstColumn = firstColumn;
  if (firstRow < 0 || static_cast<long long>(firstRow) + block->nrow > mtx->nrow) {
    fprintf(stderr, "Error in %s : bad row range.\n", routine);
    return false;
  }
  if (firstColumn < 0 || static_cast<long long>(firstColumn) + block->ncol > mtx->ncol) {
    fprintf(stderr, "Error in %s : bad column range.\n", routine);
    return false;
  }
  return true;
}

// The result of a writer once its writes are done: 1, or -2 with the
// writer's line when not everything reached the file.
int writeResult(FILE *stream, const char *routine, bool allWritten) {
  if (!allWritten || !MatrixFile_flushed(stream)) {
    fprintf(stderr, "Error in %s : write failed.\n", routine);
    return -2;
  }
  return 1;
}

// The text writer for a block of the matrix; the whole matrix is the block
// with all four range arguments 0.
int writeFormatted(DenseMtx *mtx, FILE *stream, int firstRow, int nrow, int firstColumn,
                   int ncol) {
  Block block;
  if (!selectBlock(mtx, writeDMA, firstRow, nrow, firstColumn, ncol, &block)) {
    return -1;
  }
  fprintf(stream, "%d %d %d\n", mtx->type, block.nrow, block.ncol);
  const double *entries = DenseMtx_entries(mtx);
  const int per = doublesPerEntry(mtx->type);
  if ((mtx->type == SPOOLES_REAL || mtx->type == SPOOLES_COMPLEX) && entries != nullptr) {
    for (int j = 0; j < block.ncol; ++j) {
      const double *column =
          entries + per * (block.firstRow + static_cast<size_t>(block.firstColumn + j) * mtx->nrow);
      for (int i = 0; i < block.nrow; ++i) {
        Exp3_print(stream, column[per * i], 15, 7, 1);
        if (per == 2) {
          fputc(' ', stream);
          Exp3_print(stream, column[per * i + 1], 15, 7, 1);
        }
        fputc('\n', stream);
      }
    }
  }
  return writeResult(stream, writeDMA, true);
}

}  // namespace

int DenseMtx_readFromDMBFile(DenseMtx *mtx, FILE *stream) {
  return readDense(mtx, stream, true);
}

int DenseMtx_readFromDMAFile(DenseMtx *mtx, FILE *stream) {
  return readDense(mtx, stream, false);
}

int DenseMtx_writeToDMBFile(DenseMtx *mtx, FILE *stream, int firstRow, int nrow, int firstColumn,
                            int ncol) {
  if (mtx == nullptr || stream == nullptr) {
    fprintf(stderr, "Error in %s : bad input.\n", writeDMB);
    return -1;
  }
  if (mtx->type != SPOOLES_REAL && mtx->type != SPOOLES_COMPLEX) {
    fprintf(stderr, "Error in %s : bad type.\n", writeDMB);
    return -1;
  }
  const size_t entryBytes = sizeof(double) * doublesPerEntry(mtx->type);
  Block block;
  if (!selectBlock(mtx, writeDMB, firstRow, nrow, firstColumn, ncol, &block)) {
    return -1;
  }
  bool allWritten = fwrite(&mtx->type, sizeof(int), 1, stream) == 1 &&
                    fwrite(&block.nrow, sizeof(int), 1, stream) == 1 &&
                    fwrite(&block.ncol, sizeof(int), 1, stream) == 1;
  const double *entries = DenseMtx_entries(mtx);
  const int per = doublesPerEntry(mtx->type);
  if (allWritten && entries != nullptr && block.nrow > 0 && block.ncol > 0) {
    if (block.nrow == mtx->nrow && block.ncol == mtx->ncol) {
      const size_t count = static_cast<size_t>(block.nrow) * block.ncol;
      allWritten = fwrite(entries, entryBytes, count, stream) == count;
    } else {
      for (int j = 0; allWritten && j < block.ncol; ++j) {
        const double *column =
            entries + per * (block.firstRow + static_cast<size_t>(block.firstColumn + j) * mtx->nrow);
        allWritten = fwrite(column, entryBytes, block.nrow, stream) == static_cast<size_t>(block.nrow);
      }
    }
  }
  return writeResult(stream, writeDMB, allWritten);
}

int DenseMtx_writeToDMAFile(DenseMtx *mtx, FILE *stream) {
  if (mtx == nullptr || stream == nullptr) {
    fprintf(stderr, "Error in %s : bad input\n", writeDMA);
    return -1;
  }
  return writeFormatted(mtx, stream, 0, 0, 0, 0);
}

int DenseMtx_readFromDMFile(DenseMtx *mtx, const char *name) {
  FILE *stream = nullptr;
  bool binary = false;
  if (MatrixFile_open("DenseMtx_readFromDMFile", "DenseMtx", MatrixFile_dense, mtx != nullptr, name,
                      &stream, &binary) != MatrixFile_opened) {
    return 0;
  }
  MatrixFileStream open(stream);
  return binary ? DenseMtx_readFromDMBFile(mtx, stream) : DenseMtx_readFromDMAFile(mtx, stream);
}

int DenseMtx_stageDMFile(DenseMtx *mtx, const char *name, int firstRow, int nrow,
                         int firstColumn, int ncol, FileReplacement *file,
                         FileReplacementUse use) {
  bool binary = false;
  switch (MatrixFile_create(writeDMFile, "DenseMtx", MatrixFile_dense, mtx != nullptr, name, file,
                            &binary, use)) {
    case MatrixFile_opened:
      break;
    case MatrixFile_badInput:
      return -1;
    case MatrixFile_openFailed:
      return -2;
    case MatrixFile_badName:
      return -3;
  }
  FileReplacementGuard unfinished(file);
  const int written =
      binary ? DenseMtx_writeToDMBFile(mtx, file->stream, firstRow, nrow, firstColumn, ncol)
             : writeFormatted(mtx, file->stream, firstRow, nrow, firstColumn, ncol);
  if (written != 1) {
    return written;
  }
  if (!MatrixFile_close(writeDMFile, file, name)) {
    return -2;
  }
  unfinished.release();
  return 1;
}

int DenseMtx_commitDMFiles(FileReplacement *first, const char *firstName,
                           FileReplacement *second, const char *secondName) {
  return MatrixFile_commitBoth(writeDMFile, first, firstName, second, secondName);
}

int DenseMtx_writeToDMFile(DenseMtx *mtx, const char *name, int firstRow, int nrow,
                           int firstColumn, int ncol) {
  FileReplacement file;
  const int staged = DenseMtx_stageDMFile(mtx, name, firstRow, nrow, firstColumn, ncol, &file);
  return staged == 1 ? (DenseMtx_commitDMFiles(&file, name, nullptr, nullptr) == 0 ? 1 : -2)
                     : staged;
}
