#ifndef ZENDROVA_MATRIXFILES_FILE_ENDINGS_H
#define ZENDROVA_MATRIXFILES_FILE_ENDINGS_H

#include <stdio.h>

#include <memory>

#include "platform/file_replacement.h"

// The file-name endings of the matrix files: three pairs, binary form first.
//   0 ".smb"  1 ".sma"   sparse coordinate files
//   2 ".dmb"  3 ".dma"   dense matrix files
//   4 ".lsb"  5 ".lsa"   list files
extern const char *const MatrixFile_endings[6];

// The binary forms hold little-endian int32 and binary64 values, which the
// readers and writers move as they lie in memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary matrix files are little-endian");

// Index in MatrixFile_endings of the binary ending of each kind of file;
// the formatted ending follows it.
enum MatrixFileKind { MatrixFile_sparse = 0, MatrixFile_dense = 2, MatrixFile_list = 4 };

enum MatrixFileOpening {
  MatrixFile_opened,      // *stream is open, *binary tells the form
  MatrixFile_badInput,    // a required argument was missing; nothing opened
  MatrixFile_openFailed,  // the name was good but the file could not be opened
  MatrixFile_badName      // the name does not end in the kind's binary or formatted ending
};

// The ending test shared by every operation that takes a file name.
// operation names the caller in its error lines ("InpMtx_readFromSMFile"),
// word is the object word of the bad-name line ("InpMtx"). The last four
// characters of name, compared exactly, pick the form; the file is opened
// with "rb" / "r". Every failure prints its line or lines on standard error
// and leaves nothing open.
MatrixFileOpening MatrixFile_open(const char *operation, const char *word, MatrixFileKind kind,
                                  bool argumentsPresent, const char *name, FILE **stream,
                                  bool *binary);

// The same test for writing: file->stream is opened with "wb" / "w" on a
// temporary file that replaces the named one only at MatrixFile_commit, or
// as the first of two at MatrixFile_commitBoth (platform/file_replacement.h).
MatrixFileOpening MatrixFile_create(const char *operation, const char *word, MatrixFileKind kind,
                                    bool argumentsPresent, const char *name,
                                    FileReplacement *file, bool *binary,
                                    FileReplacementUse use = FileReplacement_alone);

// Closes a file written complete (MatrixFile_close), and puts it in place
// of the named one (MatrixFile_commit, closing it first if still open).
// When the close or the rename fails, either prints
// "Error in %s : unable to write file %s.\n" and returns false: the named
// file is as it was. Where a copy in place could not finish, the named file
// holds part of the new one and the line goes on
// " The whole new file is kept as %s.\n" with the temporary's name.
bool MatrixFile_close(const char *operation, FileReplacement *file, const char *name);
bool MatrixFile_commit(const char *operation, FileReplacement *file, const char *name);
// Commits two files that belong together (FileReplacement_commitBoth;
// either may be null) and prints the line above for the one that failed:
// 0 when both are in place, 1 when the first failed, 2 when the second.
// Where the pair could not be put back as it was, the line goes on with a
// sentence for each file kept beside its target, in this order: " The
// whole new file is kept as %s." and " The earlier file is kept as %s."
// for the file that failed, " The whole new file %s is kept as %s." and
// " The earlier file %s is kept as %s." for the other, by its name.
int MatrixFile_commitBoth(const char *operation, FileReplacement *first, const char *firstName,
                          FileReplacement *second, const char *secondName);

// Whether everything a writer put on the stream has reached the file:
// flushes it and tests its error state.
bool MatrixFile_flushed(FILE *stream);

// Closes a stream opened by MatrixFile_open when it goes out of scope.
struct MatrixFile_closer {
  void operator()(FILE *stream) const { fclose(stream); }
};
using MatrixFileStream = std::unique_ptr<FILE, MatrixFile_closer>;

#endif
