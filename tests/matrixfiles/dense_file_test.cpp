/*
 * Tests the dense matrix file routines. DenseMtx_readFromDMFile and DenseMtx_writeToDMFile pick
 * the binary form for a ".dmb" name and the text form for ".dma", and the stream routines do the
 * work on an open FILE. Matrices are built column by column through fill, using entries from re
 * and im, so a read-back can be compared byte for byte or within text precision. Reading returns
 * 1, or 0 with one stderr line on a malformed file. Writing returns 1, -1 for refused arguments,
 * or -2 when the write fails.
 */
#include "matrixfiles/dense_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/le_bytes.h"
#include "support/run_program.h"

namespace {

// A DenseMtx that frees itself.
struct Dense {
  // Copying is deleted so the matrix is freed exactly once, when its owner goes out of scope.
  DenseMtx *m = DenseMtx_new();
  Dense() = default;
  Dense(const Dense &) = delete;
  Dense &operator=(const Dense &) = delete;
  ~Dense() { DenseMtx_free(m); }
};

// Entry (i, j) of the test matrices: real part, and imaginary part.
double re(int i, int j) { return 10.0 * i + j + 0.125; }
// Every entry differs and the imaginary parts are non-integral, so a misplaced or swapped value
// shows up. For example, re(1, 2) = 12.125 and im(1, 2) = -2/5 = -0.4.
double im(int i, int j) { return -(i + 1.0) / (j + 3.0); }

// A type-by-nrow-by-ncol matrix held column by column, entries re (+ i im).
void fill(DenseMtx *m, int type, int nrow, int ncol) {
  // Row stride 1 and column stride nrow put entry (i, j) at i + j*nrow, counted in doubles for
  // real matrices and in pairs for complex ones.
  DenseMtx_init(m, type, -1, -1, nrow, ncol, 1, nrow);
  double *e = DenseMtx_entries(m);
  for (int j = 0; j < ncol; ++j) {
    for (int i = 0; i < nrow; ++i) {
      if (type == 1) {
        e[i + j * nrow] = re(i, j);
      } else {
        e[2 * (i + j * nrow)] = re(i, j);
        e[2 * (i + j * nrow) + 1] = im(i, j);
      }
    }
  }
}

// Captures the routine's stderr so each test can compare its exact message line.
int readFile(DenseMtx *m, const std::string &path, std::string *err) {
  testing::internal::CaptureStderr();
  const int r = DenseMtx_readFromDMFile(m, path.c_str());
  *err = testing::internal::GetCapturedStderr();
  return r;
}

// With row and column counts of 0, the whole matrix is written. Otherwise rows r0 .. r0+nr-1 and
// columns c0 .. c0+nc-1 are written.
int writeFile(DenseMtx *m, const std::string &path, int r0, int nr, int c0, int nc, std::string *err) {
  testing::internal::CaptureStderr();
  const int r = DenseMtx_writeToDMFile(m, path.c_str(), r0, nr, c0, nc);
  *err = testing::internal::GetCapturedStderr();
  return r;
}

// The binary form is three 32-bit little-endian ints (type, nrow, ncol), then the entries column
// by column as 64-bit doubles. Complex entries are written as real and imaginary pairs.
TEST(DenseFile, BinaryFormHasTheHandWrittenLayoutAndRoundTripsBitForBit) {
  for (int type : {1, 2}) {
    TempDir dir;
    Dense written;
    fill(written.m, type, 2, 3);
    const std::string path = dir.file("m.dmb");
    std::string err;
    ASSERT_EQ(writeFile(written.m, path, 0, 0, 0, 0, &err), 1) << err;
    const std::string bytes = readFileBytes(path);
    LeBytes expected;
    expected.i32(type).i32(2).i32(3);
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 2; ++i) {
        expected.f64(re(i, j));
        if (type == 2) expected.f64(im(i, j));
      }
    }
    // 12 header bytes plus 6 entries: 6*8 = 48 bytes real, giving 60; 6*16 = 96 bytes complex,
    // giving 108.
    EXPECT_EQ(bytes.size(), type == 1 ? 60u : 108u);
    EXPECT_EQ(bytes, expected.str());
    if (type == 2) {  // entry (1, 2) at 12 + 16 (i + j nrow), its imaginary part 8 further on
      EXPECT_EQ(leDoubleAt(bytes, 12 + 16 * (1 + 2 * 2)), re(1, 2));
      EXPECT_EQ(leDoubleAt(bytes, 12 + 16 * (1 + 2 * 2) + 8), im(1, 2));
    }

    Dense read;
    ASSERT_EQ(readFile(read.m, path, &err), 1) << err;
    EXPECT_EQ(err, "");
    // The reader rebuilds the index lists 0 .. n-1 and the column-major strides, in addition to
    // the entries.
    EXPECT_EQ(read.m->type, type);
    EXPECT_EQ(read.m->nrow, 2);
    EXPECT_EQ(read.m->ncol, 3);
    EXPECT_EQ(read.m->inc1, 1);
    EXPECT_EQ(read.m->inc2, 2);
    EXPECT_EQ(std::vector<int>(read.m->rowind, read.m->rowind + 2), (std::vector<int>{0, 1}));
    EXPECT_EQ(std::vector<int>(read.m->colind, read.m->colind + 3), (std::vector<int>{0, 1, 2}));
    // 6 entries of 8 bytes, times 2 for complex: 48 or 96 bytes compared.
    EXPECT_EQ(std::memcmp(DenseMtx_entries(read.m), DenseMtx_entries(written.m), 6 * 8 * type), 0);
  }
}

// Each line holds one value, or one real and imaginary pair. A non-negative value is preceded by a
// space, 8 significant digits are kept, and the exponent has three digits. So 6.02214076e23 is
// written as 6.0221408E+023.
TEST(DenseFile, TextFormHasOneValueLinePerEntryWithThreeExponentDigits) {
  TempDir dir;
  Dense real, complex;
  DenseMtx_init(real.m, 1, -1, -1, 3, 1, 1, 3);
  const double values[] = {1.5, -0.25, 6.02214076e23};
  std::memcpy(DenseMtx_entries(real.m), values, sizeof values);
  DenseMtx_init(complex.m, 2, -1, -1, 1, 2, 1, 1);
  const double pairs[] = {1.5, -2.0, -1e-300, 0.0};
  std::memcpy(DenseMtx_entries(complex.m), pairs, sizeof pairs);
  std::string err;
  ASSERT_EQ(writeFile(real.m, dir.file("r.dma"), 0, 0, 0, 0, &err), 1) << err;
  ASSERT_EQ(writeFile(complex.m, dir.file("c.dma"), 0, 0, 0, 0, &err), 1) << err;
  EXPECT_EQ(readFileBytes(dir.file("r.dma")),
            "1 3 1\n 1.5000000E+000\n-2.5000000E-001\n 6.0221408E+023\n");
  EXPECT_EQ(readFileBytes(dir.file("c.dma")),
            "2 1 2\n 1.5000000E+000 -2.0000000E+000\n-1.0000000E-300  0.0000000E+000\n");
}

TEST(DenseFile, TextRoundTripKeepsEightSignificantDigits) {
  TempDir dir;
  Dense written, read;
  fill(written.m, 2, 4, 3);
  DenseMtx_entries(written.m)[0] = 3.14159265358979;
  std::string err;
  ASSERT_EQ(writeFile(written.m, dir.file("c.dma"), 0, 0, 0, 0, &err), 1) << err;
  ASSERT_EQ(readFile(read.m, dir.file("c.dma"), &err), 1) << err;
  ASSERT_EQ(read.m->type, 2);
  ASSERT_EQ(read.m->nrow, 4);
  ASSERT_EQ(read.m->ncol, 3);
  // Eight significant digits turn 3.14159265358979 into exactly the double nearest 3.1415927.
  EXPECT_EQ(DenseMtx_entries(read.m)[0], 3.1415927);
  // A relative tolerance of 5e-8 is half a unit in the eighth digit. No entry from re or im is
  // zero, so the bound is never zero.
  for (int k = 2; k < 24; ++k) {
    const double w = DenseMtx_entries(written.m)[k];
    EXPECT_NEAR(DenseMtx_entries(read.m)[k], w, 5e-8 * std::fabs(w)) << k;
  }
}

TEST(DenseFile, TextReaderTakesAnyLineBreaksAndEmptyMatrices) {
  TempDir dir;
  // Line breaks, blank lines and tabs all count as separators. The header ends after "1\n2 2", and
  // text after the four needed values is ignored.
  writeFileBytes(dir.file("s.dma"), "1\n2 2 1.0 2.0\n\n3.0\t\t4.0 extra");
  Dense m;
  std::string err;
  ASSERT_EQ(readFile(m.m, dir.file("s.dma"), &err), 1) << err;
  const double expected[] = {1.0, 2.0, 3.0, 4.0};
  EXPECT_EQ(std::memcmp(DenseMtx_entries(m.m), expected, sizeof expected), 0);

  // Zero rows means no entry values follow the header, in either form.
  writeFileBytes(dir.file("e.dma"), "1 0 4");
  writeFileBytes(dir.file("e.dmb"), LeBytes().i32(1).i32(0).i32(4).str());
  for (const char *name : {"e.dma", "e.dmb"}) {
    Dense e;
    ASSERT_EQ(readFile(e.m, dir.file(name), &err), 1) << err;
    EXPECT_EQ(e.m->type, 1);
    EXPECT_EQ(e.m->nrow, 0);
    EXPECT_EQ(e.m->ncol, 4);
  }
  // An empty matrix may have up to 65536 rows or columns.
  writeFileBytes(dir.file("w.dmb"), LeBytes().i32(2).i32(65536).i32(0).str());
  Dense w;
  ASSERT_EQ(readFile(w.m, dir.file("w.dmb"), &err), 1) << err;
  EXPECT_EQ(w.m->nrow, 65536);
  EXPECT_EQ(w.m->ncol, 0);
}

TEST(DenseFile, MalformedFilesGiveTheirLinesAndZero) {
  const std::string fourValues = LeBytes().f64(1).f64(2).f64(3).f64(4).str();
  struct Case {
    const char *what;
    std::string name, bytes, line;
  };
  // Each failure names the stream routine and counts items read against items needed. For example,
  // 20 bytes hold 2 of the 6 doubles of a 2 by 3 matrix, and a 2 by 2 complex text needs 8 values
  // but has 4. Size checks work from the header alone. An empty matrix may name at most 65536 rows
  // or columns, so 65537 is refused.
  const Case cases[] = {
      {"empty binary", "a.dmb", "", "Error in DenseMtx_readFromDMBFile : 0 items of 3 read.\n"},
      {"empty text", "a.dma", "", "Error in DenseMtx_readFromDMAFile : 0 items of 3 read.\n"},
      {"binary header cut", "a.dmb", LeBytes().i32(1).i32(2).raw("\x01").str(),
       "Error in DenseMtx_readFromDMBFile : 2 items of 3 read.\n"},
      {"text header word", "a.dma", "1 2 three",
       "Error in DenseMtx_readFromDMAFile : 2 items of 3 read.\n"},
      {"binary cut inside the entries", "a.dmb",
       LeBytes().i32(1).i32(2).i32(3).raw(fourValues.substr(0, 20)).str(),
       "Error in DenseMtx_readFromDMBFile : 2 items of 6 read for entries.\n"},
      {"complex text with real count", "a.dma", "2 2 2\n1\n2\n3\n4\n",
       "Error in DenseMtx_readFromDMAFile : 4 items of 8 read for entries.\n"},
      {"text value not a number", "a.dma", "1 3 1 1.0 x 3.0",
       "Error in DenseMtx_readFromDMAFile : 1 items of 3 read for entries.\n"},
      {"entry count beyond an int", "a.dmb", LeBytes().i32(1).i32(100000).i32(100000).str(),
       "Error in DenseMtx_readFromDMBFile : matrix of 100000 rows and 100000 columns is too large.\n"},
      {"library storage beyond an int", "a.dma", "2 20000 20000",
       "Error in DenseMtx_readFromDMAFile : matrix of 20000 rows and 20000 columns is too large.\n"},
      {"row indices beyond an int", "a.dmb", LeBytes().i32(1).i32(INT_MAX).i32(0).str(),
       "Error in DenseMtx_readFromDMBFile : matrix of 2147483647 rows and 0 columns is too large.\n"},
      {"counts whose byte size overflows 64 bits", "a.dmb",
       LeBytes().i32(2).i32(INT_MAX).i32(INT_MAX).str(),
       "Error in DenseMtx_readFromDMBFile : matrix of 2147483647 rows and 2147483647 columns is too large.\n"},
      // Twelve bytes may not make the reader number 2^29 column indices.
      {"empty matrix just above the bound", "a.dmb", LeBytes().i32(1).i32(0).i32(65537).str(),
       "Error in DenseMtx_readFromDMBFile : matrix of 0 rows and 65537 columns is too large.\n"},
      {"empty text matrix far above the bound", "a.dma", "2 536870000 0",
       "Error in DenseMtx_readFromDMAFile : matrix of 536870000 rows and 0 columns is too large.\n"},
      {"huge count in a short file", "a.dmb", LeBytes().i32(1).i32(10000).i32(10000).f64(1).f64(2).str(),
       "Error in DenseMtx_readFromDMBFile : 2 items of 100000000 read for entries.\n"},
      {"huge count in a short text", "a.dma", "1 10000 10000\n 1.0\n 2.0\n",
       "Error in DenseMtx_readFromDMAFile : 2 items of 100000000 read for entries.\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    writeFileBytes(dir.file(c.name), c.bytes);
    Dense m;
    std::string err;
    EXPECT_EQ(readFile(m.m, dir.file(c.name), &err), 0) << c.what;
    EXPECT_EQ(err, c.line) << c.what;
    // A 10000 by 10000 header passes the size checks, but only two values follow. The test
    // requires the entries to stay null afterwards.
    if (std::string(c.what).find("huge") != std::string::npos) {
      EXPECT_EQ(DenseMtx_entries(m.m), nullptr) << "storage made for a count the file cannot hold";
    }
  }
}

// Reading through a pipe gives a stream whose length cannot be known beforehand. 400*300 = 120000
// values must still arrive whole.
TEST(DenseFile, StreamOfUnknownSizeReadsWhole) {
  TempDir dir;
  Dense written, read;
  fill(written.m, 1, 400, 300);  // more values than the first step of room
  std::string err;
  ASSERT_EQ(writeFile(written.m, dir.file("big.dmb"), 0, 0, 0, 0, &err), 1) << err;
  FILE *pipe = popen(("cat " + dir.file("big.dmb")).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(DenseMtx_readFromDMBFile(read.m, pipe), 1);
  pclose(pipe);
  ASSERT_EQ(read.m->nrow, 400);
  ASSERT_EQ(read.m->ncol, 300);
  EXPECT_EQ(read.m->colind[299], 299);
  EXPECT_EQ(std::memcmp(DenseMtx_entries(read.m), DenseMtx_entries(written.m), 8 * 400 * 300), 0);
}

// Type 3 in a binary header and a negative row count in text get past this reader but are refused
// by the library. The library ends the process with code 255, so each read runs in a death-test
// child.
TEST(DenseFileDeathTest, HeadersTheLibraryRefusesEndTheProcess) {
  TempDir dir;
  writeFileBytes(dir.file("t.dmb"), LeBytes().i32(3).i32(2).i32(2).str());
  writeFileBytes(dir.file("n.dma"), "1 -2 3");
  for (const char *name : {"t.dmb", "n.dma"}) {
    const std::string path = dir.file(name);
    EXPECT_EXIT(
        {
          DenseMtx *m = DenseMtx_new();
          DenseMtx_readFromDMFile(m, path.c_str());
          exit(0);
        },
        testing::ExitedWithCode(255), "fatal error in DenseMtx");
  }
}

TEST(DenseFile, RangedSavesWriteTheSelectedBlockInBothForms) {
  TempDir dir;
  Dense m;
  fill(m.m, 1, 5, 3);
  std::string err;
  ASSERT_EQ(writeFile(m.m, dir.file("r.dmb"), 2, 3, 0, 0, &err), 1) << err;
  LeBytes expected;
  expected.i32(1).i32(3).i32(3);
  std::string text = "1 3 3\n";
  for (int j = 0; j < 3; ++j) {
    for (int i = 2; i < 5; ++i) {
      expected.f64(re(i, j));
      char line[32];
      // Each value lies in [10, 100), so its text is the value divided by ten with exponent +001.
      // For example, 20.125 is written as 2.0125000E+001.
      snprintf(line, sizeof line, " %.7fE+%03d\n", re(i, j) / 10.0, 1);  // values 20.125 .. 42.125
      text += line;
    }
  }
  EXPECT_EQ(readFileBytes(dir.file("r.dmb")), expected.str());
  ASSERT_EQ(writeFile(m.m, dir.file("r.dma"), 2, 3, 0, 0, &err), 1) << err;
  EXPECT_EQ(readFileBytes(dir.file("r.dma")), text);

  // Columns 1 and 2, all rows, complex.
  Dense c;
  fill(c.m, 2, 2, 3);
  ASSERT_EQ(writeFile(c.m, dir.file("c.dmb"), 0, 0, 1, 2, &err), 1) << err;
  LeBytes columns;
  columns.i32(2).i32(2).i32(2);
  for (int j = 1; j < 3; ++j) {
    for (int i = 0; i < 2; ++i) {
      columns.f64(re(i, j)).f64(im(i, j));
    }
  }
  EXPECT_EQ(readFileBytes(dir.file("c.dmb")), columns.str());
}

TEST(DenseFile, BadRangesAndTypesAreRefusedBeforeAnythingIsWritten) {
  Dense m;
  fill(m.m, 1, 5, 3);
  struct Case {
    int r0, nr, c0, nc;
    const char *what;
  };
  // A nonzero start with a zero count is refused. So is a range that runs past 5 rows or 3
  // columns, or a start so large that start plus count would pass INT_MAX.
  const Case cases[] = {
      {1, 0, 0, 0, "bad row range"},  {-1, 2, 0, 0, "bad row range"}, {3, 3, 0, 0, "bad row range"},
      {0, 0, 1, 3, "bad column range"}, {0, 0, -1, 1, "bad column range"},
      {0, 0, INT_MAX, 2, "bad column range"},
  };
  for (const Case &c : cases) {
    for (const char *ending : {".dmb", ".dma"}) {
      TempDir dir;
      const std::string path = dir.file(std::string("x") + ending);
      std::string err;
      // Both forms return -1 with their own routine's name in the message, and no file appears
      // under the name.
      EXPECT_EQ(writeFile(m.m, path, c.r0, c.nr, c.c0, c.nc, &err), -1);
      EXPECT_EQ(err, std::string("Error in DenseMtx_writeTo") + (ending[3] == 'b' ? "DMB" : "DMA") +
                         "File : " + c.what + ".\n");
      // Nothing complete was written, so nothing takes the name.
      EXPECT_TRUE(filesIn(dir.path()).empty());
    }
  }
  TempDir dir;
  m.m->type = 3;  // no library call makes such a matrix; the binary form refuses it
  std::string err;
  EXPECT_EQ(writeFile(m.m, dir.file("t.dmb"), 0, 0, 0, 0, &err), -1);
  EXPECT_EQ(err, "Error in DenseMtx_writeToDMBFile : bad type.\n");
  // The text form accepts type 3 and writes only the header line, with no entry lines.
  EXPECT_EQ(writeFile(m.m, dir.file("t.dma"), 0, 0, 0, 0, &err), 1);
  EXPECT_EQ(readFileBytes(dir.file("t.dma")), "3 5 3\n");
  m.m->type = 1;
}

TEST(DenseFile, WritersReportAFullDisk) {
  TempDir dir;
  Dense m;
  fill(m.m, 2, 3, 2);
  for (const char *name : {"full.dmb", "full.dma"}) {
    const std::string path = dir.file(name);
    // Writes to /dev/full fail as if the disk were full, so both writers must return -2 and report
    // the failure.
    ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
    std::string err;
    EXPECT_EQ(writeFile(m.m, path, 0, 0, 0, 0, &err), -2) << name;
    // The name's character at index 7 is 'b' for "full.dmb" and 'a' for "full.dma".
    EXPECT_EQ(err, std::string("Error in DenseMtx_writeTo") + (name[7] == 'b' ? "DMB" : "DMA") +
                       "File : write failed.\n");
  }
}

TEST(DenseFile, StreamRoutinesRefuseMissingArguments) {
  Dense m;
  FILE *f = tmpfile();
  testing::internal::CaptureStderr();
  // A null matrix or a null stream is refused: reads return 0 and writes return -1, each with a
  // "bad input" line.
  EXPECT_EQ(DenseMtx_readFromDMBFile(nullptr, f), 0);
  EXPECT_EQ(DenseMtx_readFromDMAFile(m.m, nullptr), 0);
  EXPECT_EQ(DenseMtx_writeToDMBFile(m.m, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(DenseMtx_writeToDMAFile(nullptr, f), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in DenseMtx_readFromDMBFile : bad input.\n"
            "Error in DenseMtx_readFromDMAFile : bad input.\n"
            "Error in DenseMtx_writeToDMBFile : bad input.\n"
            "Error in DenseMtx_writeToDMAFile : bad input\n");
  // The refused calls wrote nothing to the valid stream, so its position is still 0.
  EXPECT_EQ(ftell(f), 0);
  fclose(f);
}

}  // namespace
