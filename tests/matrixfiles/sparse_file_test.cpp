/*
 * Checks the sparse-matrix file reader and writer in both forms. It covers the binary layout byte
 * for byte against bytes built separately by binaryFile, the exact text layout, round trips,
 * lenient text parsing, and each failure's line and return value. fill builds a row-ordered InpMtx
 * from Entry records, binaryFile gives the expected bytes, and readFile wraps the name-based
 * reader with stderr capture. Entries are 0-based in memory and 1-based in both file forms. Stream
 * tests use pipes, tmpfile and /dev/full, and a child process under a file-size limit checks that
 * a failed write leaves the earlier file in place.
 */
#include "matrixfiles/sparse_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/le_bytes.h"
#include "support/run_program.h"

namespace {

// An InpMtx that frees itself.
struct Sparse {
  // Copying is deleted so that no InpMtx is ever freed twice.
  InpMtx *m = InpMtx_new();
  Sparse() = default;
  Sparse(const Sparse &) = delete;
  Sparse &operator=(const Sparse &) = delete;
  ~Sparse() { InpMtx_free(m); }
};

struct Entry {
  int row, column;  // 0-based, as in memory
  double re, im;
};

// Fills m by rows with the entries; v values each (0, 1 or 2).
void fill(InpMtx *m, int inputMode, const std::vector<Entry> &entries) {
  const int n = static_cast<int>(entries.size());
  // Sized for exactly n entries; InpMtx_setNent then marks all n as used before the arrays are
  // filled in.
  InpMtx_init(m, INPMTX_BY_ROWS, inputMode, n, 0);
  InpMtx_setNent(m, n);
  // Values per entry: mode 1 has one, mode 2 has two, and any other mode has none; e.g. in mode 2,
  // entry k's real part is dvec[2k] and its imaginary part is dvec[2k+1].
  const int v = inputMode == 1 ? 1 : (inputMode == 2 ? 2 : 0);
  for (int k = 0; k < n; ++k) {
    InpMtx_ivec1(m)[k] = entries[k].row;
    InpMtx_ivec2(m)[k] = entries[k].column;
    if (v >= 1) InpMtx_dvec(m)[v * k] = entries[k].re;
    if (v == 2) InpMtx_dvec(m)[v * k + 1] = entries[k].im;
  }
}

// The file bytes of these entries in the binary form, composed by hand.
std::string binaryFile(int inputMode, const std::vector<Entry> &entries) {
  LeBytes b;
  // Header of mode then count, then per record the row and column plus 1 and the values the mode
  // has; e.g. a mode-2 record is 4+4+8+8 = 24 bytes.
  b.i32(inputMode).i32(static_cast<int>(entries.size()));
  for (const Entry &e : entries) {
    b.i32(e.row + 1).i32(e.column + 1);
    if (inputMode == 1 || inputMode == 2) b.f64(e.re);
    if (inputMode == 2) b.f64(e.im);
  }
  return b.str();
}

int readFile(InpMtx *m, const std::string &path, std::string *err) {
  testing::internal::CaptureStderr();
  const int r = InpMtx_readFromSMFile(m, path.c_str());
  *err = testing::internal::GetCapturedStderr();
  return r;
}

// Compares doubles by bit pattern so that -0.0, NaN and denormals must survive exactly; a plain ==
// would fail on NaN and would accept -0.0 as 0.0.
uint64_t bitsOf(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kTiny = std::numeric_limits<double>::denorm_min();

struct ModeCase {
  int inputMode;
  // Bytes per record in the binary form for that input mode.
  int recordBytes;
};

TEST(SparseFile, BinaryFormHasTheHandWrittenLayoutAndRoundTripsBitForBit) {
  // Covers -0.0, the smallest denormal, 1e308, NaN, a repeated position (0,1) and a large row
  // index.
  const std::vector<Entry> entries{
      {0, 1, 0.1, -1.0 / 3.0}, {2, 0, -0.0, kTiny}, {0, 1, 1e308, kNaN}, {99999, 7, 2.5, 0.0}};
  // Mode 7 writes 8-byte records like mode 0, with indices only; the name has an extra dot before
  // the ending.
  for (const ModeCase c : {ModeCase{1, 16}, ModeCase{2, 24}, ModeCase{0, 8}, ModeCase{7, 8}}) {
    TempDir dir;
    Sparse written;
    fill(written.m, c.inputMode, entries);
    const std::string path = dir.file("a.b.smb");
    ASSERT_EQ(InpMtx_writeToSMFile(written.m, path.c_str()), 1);
    const std::string bytes = readFileBytes(path);
    // 8 header bytes plus 4 records, e.g. 8 + 4×24 = 104 bytes in mode 2.
    EXPECT_EQ(bytes.size(), 8u + entries.size() * c.recordBytes);
    EXPECT_EQ(bytes, binaryFile(c.inputMode, entries)) << "input mode " << c.inputMode;

    Sparse read;
    std::string err;
    ASSERT_EQ(readFile(read.m, path, &err), 1) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(read.m->coordType, INPMTX_BY_ROWS);
    EXPECT_EQ(read.m->storageMode, INPMTX_RAW_DATA);
    EXPECT_EQ(read.m->inputMode, c.inputMode);
    ASSERT_EQ(read.m->nent, 4);
    // The reader reserves exactly the counted number of entries.
    EXPECT_EQ(read.m->maxnent, 4);
    // Recovers the values per record from its size: (16-8)/8 = 1, (24-8)/8 = 2 and (8-8)/8 = 0.
    const int v = (c.recordBytes - 8) / 8;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(InpMtx_ivec1(read.m)[k], entries[k].row);
      EXPECT_EQ(InpMtx_ivec2(read.m)[k], entries[k].column);
      if (v >= 1) {
        EXPECT_EQ(bitsOf(InpMtx_dvec(read.m)[v * k]), bitsOf(entries[k].re));
      }
      if (v == 2) {
        EXPECT_EQ(bitsOf(InpMtx_dvec(read.m)[v * k + 1]), bitsOf(entries[k].im));
      }
    }
  }
}

TEST(SparseFile, FormattedFormHasTheExactTextLayout) {
  struct Case {
    int inputMode;
    std::vector<Entry> entries;
    const char *text;
  };
  // Expected text: a leading newline, then mode and count, then per entry its 1-based row and
  // column on their own lines, then its values with four decimals and three exponent digits; mode
  // 0 writes no values and zero entries write only the header.
  const Case cases[] = {
      {1, {{0, 0, 1.5, 0}}, "\n    1    1\n    1\n    1\n  1.5000e+000"},
      {1, {{12344, 2, -2.5e-10, 0}, {1, 0, 123456.0, 0}},
       "\n    1    2\n 12345\n    3\n -2.5000e-010\n    2\n    1\n  1.2346e+005"},
      // A negative value with three exponent digits fills its twelve places.
      {2, {{2, 3, 1.0, -0.0025}}, "\n    2    1\n    3\n    4\n  1.0000e+000-2.5000e-003"},
      {2, {{0, 0, -1.0, 0.5}}, "\n    2    1\n    1\n    1\n -1.0000e+000 5.0000e-001"},
      {0, {{2, 3, 0, 0}}, "\n    0    1\n    3\n    4"},
      {1, {}, "\n    1    0"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    Sparse m;
    fill(m.m, c.inputMode, c.entries);
    const std::string path = dir.file("a.sma");
    ASSERT_EQ(InpMtx_writeToSMFile(m.m, path.c_str()), 1);
    EXPECT_EQ(readFileBytes(path), c.text);
  }
}

// Four decimals in exponent form keep five significant digits: π reads back as 3.1416 and -e as
// -2.7183, even with exponents of 200 and 250.
TEST(SparseFile, FormattedRoundTripKeepsFiveSignificantDigits) {
  const std::vector<Entry> entries{{0, 0, M_PI, -M_E}, {3, 1, -1.234567e-200, 9.87654321e250}};
  for (int mode : {1, 2}) {
    TempDir dir;
    Sparse written, read;
    fill(written.m, mode, entries);
    const std::string path = dir.file("a.sma");
    ASSERT_EQ(InpMtx_writeToSMFile(written.m, path.c_str()), 1);
    std::string err;
    ASSERT_EQ(readFile(read.m, path, &err), 1) << err;
    ASSERT_EQ(read.m->nent, 2);
    const std::vector<double> expected = mode == 1
        ? std::vector<double>{3.1416, -1.2346e-200}
        : std::vector<double>{3.1416, -2.7183, -1.2346e-200, 9.8765e250};
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_DOUBLE_EQ(InpMtx_dvec(read.m)[i], expected[i]);
    }
    EXPECT_EQ(InpMtx_ivec1(read.m)[1], 3);
    EXPECT_EQ(InpMtx_ivec2(read.m)[1], 1);
  }
}

TEST(SparseFile, FormattedReaderTakesAnyWhiteSpaceAndKeepsDuplicatesInFileOrder) {
  TempDir dir;
  const std::string path = dir.file("m.sma");
  // Header of mode 1 and count 3, then records (2,2,0.5), (2,2,-4) and (1,1,10) split by tabs,
  // blank lines and spaces; the words after the third record are never read.
  writeFileBytes(path, "1 3\t2 2 0.5e0\n\n\t 2   2\n-4 1 1 1.0E+001 trailing words");
  Sparse m;
  std::string err;
  ASSERT_EQ(readFile(m.m, path, &err), 1) << err;
  ASSERT_EQ(m.m->nent, 3);
  // Stored 0-based, and the two (2,2) records stay separate in file order.
  const int rows[] = {1, 1, 0}, cols[] = {1, 1, 0};
  const double values[] = {0.5, -4.0, 10.0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(InpMtx_ivec1(m.m)[k], rows[k]);
    EXPECT_EQ(InpMtx_ivec2(m.m)[k], cols[k]);
    EXPECT_EQ(InpMtx_dvec(m.m)[k], values[k]);
  }
}

TEST(SparseFile, ZeroCountIsAnEmptyMatrixOfTheFilesInputMode) {
  TempDir dir;
  // A zero count in either form gives an empty matrix of mode 2 with no room reserved; the junk
  // after the header is never read.
  for (const auto &[name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"e.smb", LeBytes().i32(2).i32(0).raw("junk").str()}, {"e.sma", "\n 2 0 junk"}}) {
    writeFileBytes(dir.file(name), bytes);
    Sparse m;
    std::string err;
    EXPECT_EQ(readFile(m.m, dir.file(name), &err), 1) << err;
    EXPECT_EQ(m.m->inputMode, 2);
    EXPECT_EQ(m.m->nent, 0);
    EXPECT_EQ(m.m->maxnent, 0);
  }
}

TEST(SparseFile, ReaderStopsAfterTheCountedRecords) {
  TempDir dir;
  const std::string path = dir.file("more.smb");
  const std::vector<Entry> three{{0, 0, 1, 0}, {1, 1, 2, 0}, {2, 2, 3, 0}};
  std::string bytes = binaryFile(1, three);
  // Bytes 4 to 7 are the count field after the 4-byte mode.
  bytes.replace(4, 4, LeBytes().i32(2).str());  // count 2 of 3 records
  writeFileBytes(path, bytes);
  FILE *f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  Sparse m;
  EXPECT_EQ(InpMtx_readFromSMBFile(m.m, f), 1);
  // 8 + 2×16 = 40: the header and exactly two mode-1 records were consumed.
  EXPECT_EQ(ftell(f), 8 + 2 * 16);  // the third record is left in the stream
  fclose(f);
  EXPECT_EQ(m.m->nent, 2);
  EXPECT_EQ(InpMtx_dvec(m.m)[1], 2.0);
}

TEST(SparseFile, MalformedFilesGiveTheirLinesAndZero) {
  const std::string smbMismatch = "Error in InpMtx_readFromSMBFile : number of items do NOT match.\n";
  const std::string smaMismatch = "Error in InpMtx_readFromSMAFile : number of items do NOT match.\n";
  struct Case {
    const char *what;
    std::string name, bytes, line;
  };
  const std::string oneRecord = binaryFile(1, {{0, 0, 1.5, 0}});
  // Binary short reads: a cut header reports items of 2, and a cut record reports the mismatch,
  // e.g. substr(0, 14) is the header, a row and half a column; an index below 1 names the record
  // counted from 1 and both indices as written in the file.
  const Case cases[] = {
      {"empty binary", "a.smb", "", "Error in InpMtx_readFromSMBFile : 0 items of 2 read\n"},
      {"binary header cut", "a.smb", LeBytes().i32(1).raw("\x02\x00").str(),
       "Error in InpMtx_readFromSMBFile : 1 items of 2 read\n"},
      {"binary records missing", "a.smb", LeBytes().i32(1).i32(2).i32(1).i32(1).f64(1).str(), smbMismatch},
      {"binary cut in a value", "a.smb", oneRecord.substr(0, oneRecord.size() - 3), smbMismatch},
      {"binary cut in a column", "a.smb", oneRecord.substr(0, 14), smbMismatch},
      {"binary complex without imaginary", "a.smb", LeBytes().i32(2).i32(1).i32(1).i32(1).f64(1).str(),
       smbMismatch},
      {"empty text", "a.sma", "", "Error in InpMtx_readFromSMAFile : 0 items of 2 read.\n"},
      {"text header single", "a.sma", "\n 1", "Error in InpMtx_readFromSMAFile : 1 items of 2 read.\n"},
      {"text header word", "a.sma", "one 1", "Error in InpMtx_readFromSMAFile : 0 items of 2 read.\n"},
      {"text records missing", "a.sma", "1 2\n 1 1 1.0", smaMismatch},
      {"text row not a number", "a.sma", "1 1\n x 1 1.0", smaMismatch},
      {"text column not a number", "a.sma", "1 1\n 1 y 1.0", smaMismatch},
      {"text value not a number", "a.sma", "1 1\n 1 1 abc", smaMismatch},
      {"text complex half", "a.sma", "2 1\n 1 1 1.0", smaMismatch},
      {"binary row 0", "a.smb", LeBytes().i32(1).i32(2).i32(1).i32(1).f64(1).i32(0).i32(5).f64(2).str(),
       "Error in InpMtx_readFromSMBFile : index below 1 in record 2 (row 0, column 5).\n"},
      {"binary column negative", "a.smb", LeBytes().i32(0).i32(1).i32(3).i32(-3).str(),
       "Error in InpMtx_readFromSMBFile : index below 1 in record 1 (row 3, column -3).\n"},
      {"text column 0", "a.sma", "1 3 1 1 1.0 2 2 2.0 3 0 3.0",
       "Error in InpMtx_readFromSMAFile : index below 1 in record 3 (row 3, column 0).\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    writeFileBytes(dir.file(c.name), c.bytes);
    Sparse m;
    std::string err;
    EXPECT_EQ(readFile(m.m, dir.file(c.name), &err), 0) << c.what;
    EXPECT_EQ(err, c.line) << c.what;
  }
}

// A count of INT_MAX over one record must fail without reserving room for the claimed count;
// maxnent under a million shows room grows only with the data.
TEST(SparseFile, HugeCountInAShortFileIsRefusedWithoutReservingIt) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files{
      {"h.smb", LeBytes().i32(2).i32(INT_MAX).i32(1).i32(1).f64(1).f64(2).str()},
      {"h.sma", "2 2147483647\n 1 1 1.0 2.0\n"}};
  for (const auto &[name, bytes] : files) {
    writeFileBytes(dir.file(name), bytes);
    Sparse m;
    std::string err;
    EXPECT_EQ(readFile(m.m, dir.file(name), &err), 0);
    EXPECT_NE(err.find(": number of items do NOT match.\n"), std::string::npos) << err;
    EXPECT_LT(m.m->maxnent, 1000000) << name;
  }
}

TEST(SparseFile, StreamOfUnknownSizeReadsWhole) {
  // A pipe: the reader cannot see its size and makes room as records arrive.
  TempDir dir;
  std::vector<Entry> entries;
  for (int k = 0; k < 200000; ++k) {
    entries.push_back({k % 1000, k / 1000, k * 0.25, -k * 1.0});
  }
  const std::string path = dir.file("big.smb");
  writeFileBytes(path, binaryFile(2, entries));
  FILE *pipe = popen(("cat " + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  Sparse m;
  EXPECT_EQ(InpMtx_readFromSMBFile(m.m, pipe), 1);
  pclose(pipe);
  ASSERT_EQ(m.m->nent, 200000);
  // After growing as records arrive, the reserved room must still equal the record count exactly.
  EXPECT_EQ(m.m->maxnent, 200000);
  for (int k = 0; k < 200000; k += 997) {
    EXPECT_EQ(InpMtx_ivec1(m.m)[k], k % 1000);
    EXPECT_EQ(InpMtx_ivec2(m.m)[k], k / 1000);
    EXPECT_EQ(InpMtx_dvec(m.m)[2 * k], k * 0.25);
    EXPECT_EQ(InpMtx_dvec(m.m)[2 * k + 1], -k * 1.0);
  }
  // The same records through a pipe, with a count far beyond them.
  std::string bytes = binaryFile(2, entries);
  // Claims 1073741823 records while only 200000 follow.
  bytes.replace(4, 4, LeBytes().i32(INT_MAX / 2).str());
  writeFileBytes(path, bytes);
  pipe = popen(("cat " + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  Sparse short_;
  testing::internal::CaptureStderr();
  EXPECT_EQ(InpMtx_readFromSMBFile(short_.m, pipe), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in InpMtx_readFromSMBFile : number of items do NOT match.\n");
  pclose(pipe);
  // Growth must stay near the data actually read: at most 524288 entries against 200000 records,
  // however large the claimed count.
  EXPECT_LE(short_.m->maxnent, 2 * 262144);
}

// A negative count reaches InpMtx_init, whose fatal error ends the process with status 255;
// EXPECT_EXIT runs this in a child, and exit(0) would fail the check if the reader returned
// instead.
TEST(SparseFileDeathTest, NegativeCountIsTheLibrarysFatalStop) {
  TempDir dir;
  writeFileBytes(dir.file("n.smb"), LeBytes().i32(1).i32(-1).str());
  writeFileBytes(dir.file("n.sma"), "1 -5");
  for (const char *name : {"n.smb", "n.sma"}) {
    const std::string path = dir.file(name);
    EXPECT_EXIT(
        {
          InpMtx *m = InpMtx_new();
          InpMtx_readFromSMFile(m, path.c_str());
          exit(0);
        },
        testing::ExitedWithCode(255), "fatal error in InpMtx_init");
  }
}

// Each refusal prints its own routine's line, and the punctuation differs by routine.
TEST(SparseFile, StreamRoutinesRefuseMissingArguments) {
  InpMtx *m = InpMtx_new();
  FILE *f = tmpfile();
  testing::internal::CaptureStderr();
  EXPECT_EQ(InpMtx_readFromSMBFile(nullptr, f), 0);
  EXPECT_EQ(InpMtx_readFromSMBFile(m, nullptr), 0);
  EXPECT_EQ(InpMtx_readFromSMAFile(m, nullptr), 0);
  EXPECT_EQ(InpMtx_writeToSMBFile(m, nullptr), 0);
  EXPECT_EQ(InpMtx_writeToSMAFile(nullptr, f), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in InpMtx_readFromSMBFile : bad input\n"
            "Error in InpMtx_readFromSMBFile : bad input\n"
            "Error in InpMtx_readFromSMAFile : bad input.\n"
            "Error in InpMtx_writeToSMBFile : bad input.\n"
            "Error in InpMtx_writeToSMAFile : bad input.\n");
  // Offset 0 shows that no refused call read from or wrote to the stream.
  EXPECT_EQ(ftell(f), 0);
  fclose(f);
  InpMtx_free(m);
}

// Writes to /dev/full fail for lack of space; the binary writer reports a short item count, while
// the text writer reports a failed write.
TEST(SparseFile, WritersReportAFullDisk) {
  TempDir dir;
  Sparse m;
  fill(m.m, 1, {{0, 0, 1.0, 0}, {1, 1, 2.0, 0}});
  for (const auto &[name, line] : std::vector<std::pair<std::string, std::string>>{
           {"full.smb", "Error in InpMtx_writeToSMBFile : number of items do NOT match.\n"},
           {"full.sma", "Error in InpMtx_writeToSMAFile : write failed.\n"}}) {
    const std::string path = dir.file(name);
    // The link carries the right ending, so the name check passes and the output goes to
    // /dev/full.
    ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(InpMtx_writeToSMFile(m.m, path.c_str()), 0) << name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  }
}

// A write cut short (a file-size limit as a full disk) leaves the earlier
// file as it was and nothing beside it.
TEST(SparseFile, FailedWriteLeavesTheEarlierFile) {
  // 400 mode-1 entries take 8 + 400×16 = 6408 bytes in binary form, above the 4096-byte limit set
  // in the child.
  Sparse m;
  std::vector<Entry> entries;
  for (int k = 0; k < 400; ++k) entries.push_back({k, k, 1.0 + k, 0});
  fill(m.m, 1, entries);
  for (const char *name : {"k.smb", "k.sma"}) {
    TempDir dir;
    const std::string path = dir.file(name);
    const std::string earlier = binaryFile(1, {{0, 0, 5.0, 0}});
    writeFileBytes(path, earlier);
    // 0 when the writer reported the failure.
    ChildProcess child([&] {
      // Set only in the child, so the test process itself keeps writing without a limit.
      applyFileSizeLimit(FileSizeLimit{4096, false});
      return InpMtx_writeToSMFile(m.m, path.c_str()) == 0 ? 0 : 1;
    });
    EXPECT_EQ(child.wait(), 0) << name;
    EXPECT_EQ(readFileBytes(path), earlier) << name;
    // Only the original name remains, so no other file is left in the folder after the failed
    // write.
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{name});
  }
}

}  // namespace
