/*
 * These tests drive the timed read and write wrappers for sparse matrix, dense matrix and index
 * list files. Each wrapper writes one line to a report stream, and the tests compare that line
 * after Report_maskTimes has masked the time, along with return codes and any stderr text. Input
 * files are built byte by byte with LeBytes inside a TempDir and read back through the wrappers.
 * The test frees whatever matrix the wrapper hands over, even after a failed read. Storage
 * estimates are also checked on objects whose fields are set by hand, covering capacity counting,
 * null input and saturation at INT_MAX.
 */
#include "matrixfiles/timed_io.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "support/le_bytes.h"
#include "support/report_lines.h"
#include "support/run_program.h"

namespace {

// A report stream held in memory.
class Report {
 public:
  // buf_ and size_ are declared before stream_, so their defaults are already in place when
  // open_memstream receives their addresses.
  Report() : stream_(open_memstream(&buf_, &size_)) {}
  // The stream is closed before its buffer is freed, because fclose still writes into buf_ and
  // updates it.
  ~Report() {
    fclose(stream_);
    free(buf_);
  }
  FILE *stream() { return stream_; }
  std::string text() {
    // open_memstream updates buf_ and size_ only on a flush or close, so without this flush the
    // text could miss recent writes.
    fflush(stream_);
    return std::string(buf_, size_);
  }

 private:
  char *buf_ = nullptr;
  size_t size_ = 0;
  FILE *stream_;
};

// The layout is a header of inputMode and n, then n entries of row k+1 and column 1. Each entry
// carries one double in mode 1, two in mode 2 and none otherwise. For example, mode 2 with n=1000
// gives 8 + 1000*24 = 24008 bytes.
std::string sparseFile(int inputMode, int n) {
  LeBytes b;
  b.i32(inputMode).i32(n);
  for (int k = 0; k < n; ++k) {
    b.i32(k + 1).i32(1);
    if (inputMode == 1 || inputMode == 2) b.f64(k);
    if (inputMode == 2) b.f64(-k);
  }
  return b.str();
}

// The layout is a header of type, nrow and ncol, then type doubles per entry, so type 2 writes two
// doubles for each entry.
std::string denseFile(int type, int nrow, int ncol) {
  LeBytes b;
  b.i32(type).i32(nrow).i32(ncol);
  for (int k = 0; k < nrow * ncol * type; ++k) b.f64(k);
  return b.str();
}

TEST(TimedIo, SparseReadLineGivesTypeAndStorageSize) {
  struct Case {
    int inputMode;
    const char *type;
    int kbytes;
  };
  // kbytes is the storage estimate divided by 1024 with truncation. Mode 1 gives 16000/1024 = 15,
  // mode 2 gives 24000/1024 = 23, and mode 0 gives 8000/1024 = 7. A mode other than 1 or 2 is
  // reported as UNKNOWN.
  for (const Case c : {Case{1, "REAL", 15}, Case{2, "COMPLEX", 23}, Case{0, "UNKNOWN", 7}}) {
    TempDir dir;
    const std::string name = dir.file("a.smb");
    writeFileBytes(name, sparseFile(c.inputMode, 1000));
    Report report;
    InpMtx *m = nullptr;
    EXPECT_EQ(InpMtx_readWithReport(&m, name.c_str(), "Sparse Matrix A", report.stream()), 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Report_maskTimes(report.text()), "CPU T : Sparse Matrix A : '" + name +
                                              "' read. (Type=" + c.type +
                                              ", Size=" + std::to_string(c.kbytes) + " K)\n");
    // Each entry counts 8 bytes of indices plus 8 bytes per stored double; mode 0 stores none.
    EXPECT_EQ(InpMtx_storageBytes(m), 1000 * (8 + 8 * (c.inputMode == 0 ? 0 : c.inputMode)));
    InpMtx_free(m);
  }
}

TEST(TimedIo, DenseReadLineGivesTypeAndStorageSize) {
  struct Case {
    int type, nrow, ncol;
    const char *word;
    int bytes;
  };
  // Every expected size equals 8*type*nrow*ncol + 4*(nrow+ncol). For 1000x10 real that is 80000 +
  // 4040 = 84040, reported as 82 K. For 10x10 real it is 880, which truncates to 0 K.
  const Case cases[] = {{1, 1000, 10, "REAL", 84040},
                        {2, 1000, 10, "COMPLEX", 164040},
                        {1, 100, 1, "REAL", 1204},
                        {1, 10, 10, "REAL", 880}};
  for (const Case &c : cases) {
    TempDir dir;
    const std::string name = dir.file("b.dmb");
    writeFileBytes(name, denseFile(c.type, c.nrow, c.ncol));
    Report report;
    DenseMtx *m = nullptr;
    EXPECT_EQ(DenseMtx_readWithReport(&m, name.c_str(), "Right Hand Side Matrix", report.stream()), 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(DenseMtx_storageBytes(m), c.bytes);
    EXPECT_EQ(Report_maskTimes(report.text()), "CPU T : Right Hand Side Matrix : '" + name +
                                              "' read. (Type=" + c.word +
                                              ", Size=" + std::to_string(c.bytes / 1024) + " K)\n");
    DenseMtx_free(m);
  }
}

// The estimate follows the capacity given to InpMtx_init, not the entries in use, and it changes
// with storageMode.
TEST(TimedIo, StorageEstimatesCountCapacity) {
  InpMtx *m = InpMtx_new();
  InpMtx_init(m, INPMTX_BY_ROWS, SPOOLES_REAL, 10, 2);
  m->storageMode = INPMTX_BY_VECTORS;
  // The same capacity counts 184 bytes by vectors but 160 when sorted.
  EXPECT_EQ(InpMtx_storageBytes(m), 80 + 80 + 24);
  m->storageMode = INPMTX_SORTED;
  EXPECT_EQ(InpMtx_storageBytes(m), 160);  // capacity, though no entry is in use
  InpMtx_free(m);
  // A null matrix gives 0 rather than failing.
  EXPECT_EQ(InpMtx_storageBytes(nullptr), 0);
  EXPECT_EQ(DenseMtx_storageBytes(nullptr), 0);
}

TEST(TimedIo, StorageEstimatesBeyondAnIntSaturate) {
  // Only the fields the estimates read; nothing of that size is allocated.
  InpMtx *s = InpMtx_new();
  s->inputMode = SPOOLES_COMPLEX;
  // 100000000 complex entries at 24 bytes each exceed INT_MAX (2147483647), so the result is
  // clamped.
  s->maxnent = 100000000;  // 2.4e9 bytes
  EXPECT_EQ(InpMtx_storageBytes(s), INT_MAX);
  // maxnent is reset before InpMtx_free so that the object matches what InpMtx_new made.
  s->maxnent = 0;
  InpMtx_free(s);
  DenseMtx *d = DenseMtx_new();
  d->type = SPOOLES_REAL;
  d->nrow = 20000;
  d->ncol = 20000;  // 3.2e9 bytes
  // 20000*20000 real entries at 8 bytes each come to 3.2e9, which also clamps to INT_MAX.
  EXPECT_EQ(DenseMtx_storageBytes(d), INT_MAX);
  d->nrow = d->ncol = 0;
  DenseMtx_free(d);
}

// A failed read returns 0 but still stores a matrix in m, which the caller must free.
TEST(TimedIo, FailedReadPrintsBothLinesAndHandsOverTheMatrix) {
  TempDir dir;
  const std::string name = dir.file("none.dma");
  Report report;
  DenseMtx *m = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(DenseMtx_readWithReport(&m, name.c_str(), "Right Hand Side Matrix", report.stream()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in DenseMtx_readFromDMFile : unable to open file " + name + ".\n");
  // On failure the report line carries the return code in brackets and no time.
  EXPECT_EQ(report.text(), "ERROR : Reading Right Hand Side Matrix : '" + name + "' failed [0].\n");
  ASSERT_NE(m, nullptr);
  DenseMtx_free(m);

  // The complete file is 8 + 3*16 = 56 bytes. Cutting it to 30 leaves the entries short, which the
  // reader reports as an item count mismatch.
  writeFileBytes(dir.file("cut.smb"), sparseFile(1, 3).substr(0, 30));
  Report sparseReport;
  InpMtx *s = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(InpMtx_readWithReport(&s, dir.file("cut.smb").c_str(), "Sparse Matrix B",
                                  sparseReport.stream()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in InpMtx_readFromSMBFile : number of items do NOT match.\n");
  EXPECT_EQ(sparseReport.text(),
            "ERROR : Reading Sparse Matrix B : '" + dir.file("cut.smb") + "' failed [0].\n");
  ASSERT_NE(s, nullptr);
  InpMtx_free(s);
}

// A null file name or a null matrix makes each wrapper return 0 before it touches stderr, the
// report or the output pointer.
TEST(TimedIo, MissingNameOrMatrixReturnsZeroSilently) {
  Report report;
  // The sentinel is never dereferenced; it only shows that the out-pointer is left unchanged.
  InpMtx *untouched = reinterpret_cast<InpMtx *>(&report);
  DenseMtx *dense = DenseMtx_new();
  int *list = nullptr;
  int count = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(InpMtx_readWithReport(&untouched, nullptr, "A", report.stream()), 0);
  EXPECT_EQ(List_readWithReport(&list, &count, nullptr, "L", report.stream()), 0);
  EXPECT_EQ(InpMtx_writeWithReport(nullptr, "a.smb", "A", report.stream()), 0);
  EXPECT_EQ(DenseMtx_writeWithReport(dense, nullptr, "S", report.stream()), 0);
  EXPECT_EQ(DenseMtx_writeRangeWithReport(nullptr, "s.dmb", "S", report.stream(), 0, 1, 0, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(report.text(), "");
  EXPECT_EQ(untouched, reinterpret_cast<InpMtx *>(&report));
  DenseMtx_free(dense);
}

TEST(TimedIo, SaveLinesCarryTheTypeWordOrTheFailureCode) {
  TempDir dir;
  DenseMtx *m = DenseMtx_new();
  DenseMtx_init(m, SPOOLES_COMPLEX, -1, -1, 4, 2, 1, 4);
  Report report;
  const std::string good = dir.file("x.dmb"), bad = dir.file("x.txt");
  EXPECT_EQ(DenseMtx_writeWithReport(m, good.c_str(), "Solution Matrix", report.stream()), 1);
  EXPECT_EQ(DenseMtx_writeRangeWithReport(m, good.c_str(), "Eigenvectors", report.stream(), 0, 0, 0, 1), 1);
  // good is written twice, so this is the size left by the range write: a 12-byte header plus four
  // complex entries of 16 bytes.
  EXPECT_EQ(readFileBytes(good).size(), 12u + 4 * 16);
  EXPECT_EQ(Report_maskTimes(report.text()),
            "CPU T : Solution Matrix : '" + good + "' written. (Type=COMPLEX)\n"
            "CPU T : Eigenvectors : '" + good + "' written. (Type=COMPLEX)\n");

  Report failures;
  testing::internal::CaptureStderr();
  // A name ending in neither .dmb nor .dma makes the write return -3, and that code is echoed in
  // the report line.
  EXPECT_EQ(DenseMtx_writeWithReport(m, bad.c_str(), "Solution Matrix", failures.stream()), -3);
  // Row arguments 3 then 2 form a bad row range, and the write returns -1.
  EXPECT_EQ(DenseMtx_writeRangeWithReport(m, good.c_str(), "Eigenvalues", failures.stream(), 3, 2, 0, 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in DenseMtx_writeToDMFile : bad DenseMtx file name " + bad + ".\n"
            "Must end in .dmb (binary) or .dma (formatted).\n"
            "Error in DenseMtx_writeToDMBFile : bad row range.\n");
  EXPECT_EQ(failures.text(), "ERROR : Writing Solution Matrix : '" + bad + "' failed [-3].\n"
                             "ERROR : Writing Eigenvalues : '" + good + "' failed [-1].\n");
  DenseMtx_free(m);

  InpMtx *s = InpMtx_new();
  // An empty real matrix is enough here, since a sparse save line carries no Type word.
  InpMtx_init(s, INPMTX_BY_ROWS, SPOOLES_REAL, 0, 0);
  Report sparse;
  EXPECT_EQ(InpMtx_writeWithReport(s, dir.file("s.sma").c_str(), "Sparse Matrix A", sparse.stream()), 1);
  testing::internal::CaptureStderr();
  // The directory does not exist, so the write fails with 0.
  EXPECT_EQ(InpMtx_writeWithReport(s, dir.file("none/s.smb").c_str(), "Sparse Matrix A", sparse.stream()), 0);
  // stderr is captured here only to keep it off the test output; its text is not checked.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Report_maskTimes(sparse.text()),
            "CPU T : Sparse Matrix A : '" + dir.file("s.sma") + "' written.\n"
            "ERROR : Writing Sparse Matrix A : '" + dir.file("none/s.smb") + "' failed [0].\n");
  InpMtx_free(s);
}

TEST(TimedIo, ListReadLineGivesTheItemCount) {
  TempDir dir;
  const std::string name = dir.file("i.lsb");
  // The file holds a count of 3 followed by the items 4, 5 and 6.
  writeFileBytes(name, LeBytes().i32(3).i32(4).i32(5).i32(6).str());
  Report report;
  int *list = nullptr;
  int count = 0;
  EXPECT_EQ(List_readWithReport(&list, &count, name.c_str(), "Index List", report.stream()), 1);
  EXPECT_EQ(count, 3);
  free(list);
  testing::internal::CaptureStderr();
  // No file with this name exists, so the read fails.
  EXPECT_EQ(List_readWithReport(&list, &count, dir.file("i.lsa").c_str(), "Index List", report.stream()), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Report_maskTimes(report.text()),
            "CPU T : Index List : '" + name + "' read : 3 items\n"
            "ERROR : Reading Index List : '" + dir.file("i.lsa") + "' failed [0].\n");
}

TEST(TimedIo, HeapBlockSizeIsTheUsableSize) {
  void *block = malloc(100);
  // The usable size of a block is at least what was asked for; here it is expected to stay under
  // double that.
  EXPECT_GE(Heap_blockSize(block), 100u);
  EXPECT_LT(Heap_blockSize(block), 200u);
  free(block);
  EXPECT_EQ(Heap_blockSize(nullptr), 0u);
}

}  // namespace
