/*
 * Checks that a matrix file name ends in its kind's binary or formatted ending, then either opens
 * the file for reading or creates a temporary replacement for writing. The write path is
 * MatrixFile_create, then MatrixFile_close or MatrixFile_commit / MatrixFile_commitBoth, which
 * hand the work to FileReplacement. Each failure prints its line on standard error. The error
 * helpers return the caller's failure value, so a caller can return their result directly.
 */
#include "matrixfiles/file_endings.h"

#include <string.h>

#include <string>

// The order is fixed: a MatrixFileKind value indexes the binary ending, and kind + 1 indexes the
// formatted one.
const char *const MatrixFile_endings[6] = {".smb", ".sma", ".dmb", ".dma", ".lsb", ".lsa"};

namespace {

// The arguments and the name: MatrixFile_opened when the name picks a form.
MatrixFileOpening checkName(const char *operation, const char *word, MatrixFileKind kind,
                            bool argumentsPresent, const char *name, bool *binary) {
  if (!argumentsPresent || name == nullptr) {
    fprintf(stderr, "Error in %s : bad input.\n", operation);
    return MatrixFile_badInput;
  }
  const char *binaryEnding = MatrixFile_endings[kind];
  const char *formattedEnding = MatrixFile_endings[kind + 1];
  const size_t length = strlen(name);
  const size_t endingLength = strlen(binaryEnding);
  // Only the binary ending's length is used, which works because every ending in the table is four
  // characters. The clamp keeps tail from pointing before name when the name is shorter than the
  // ending.
  const char *tail = name + length - (length > endingLength ? endingLength : length);
  // The name must be longer than the ending, so ".dmb" alone is a bad name, while "a.dmb" gives
  // the tail ".dmb" and picks binary.
  if (length > endingLength && strcmp(tail, binaryEnding) == 0) {
    *binary = true;
  } else if (length > endingLength && strcmp(tail, formattedEnding) == 0) {
    *binary = false;
  } else {
    fprintf(stderr, "Error in %s : bad %s file name %s.\n", operation, word, name);
    fprintf(stderr, "Must end in %s (binary) or %s (formatted).\n", binaryEnding, formattedEnding);
    return MatrixFile_badName;
  }
  return MatrixFile_opened;
}

MatrixFileOpening openFailed(const char *operation, const char *name) {
  fprintf(stderr, "Error in %s : unable to open file %s.\n", operation, name);
  return MatrixFile_openFailed;
}

// Returns false so it can end an || chain, as in MatrixFile_close, and become the caller's result.
bool unableToWrite(const char *operation, const char *name) {
  fprintf(stderr, "Error in %s : unable to write file %s.\n", operation, name);
  return false;
}

// The line of a file that could not be put in place. Where the target
// lost its earlier content and the whole new file stayed under the
// temporary's name, the line names that file too; after a pair's commit
// that could not put everything back, it names every file of the two that
// is kept beside its target (the other file by its name).
void unableToReplace(const char *operation, const FileReplacement *file, const char *name,
                     const FileReplacement *other, const char *otherName) {
  // Collects one sentence per file left beside its target: this file's temporary and earlier
  // copies first, then the other file's, named by otherName.
  std::string kept;
  if (file->temporaryKept) {
    kept += " The whole new file is kept as " + file->temporary + ".";
  }
  if (!file->earlierKept.empty()) {
    kept += " The earlier file is kept as " + file->earlierKept + ".";
  }
  if (other != nullptr && other->temporaryKept) {
    kept += std::string(" The whole new file ") + otherName + " is kept as " + other->temporary + ".";
  }
  if (other != nullptr && !other->earlierKept.empty()) {
    kept += std::string(" The earlier file ") + otherName + " is kept as " + other->earlierKept + ".";
  }
  // With nothing kept, the line is the same plain one MatrixFile_close prints.
  if (kept.empty()) {
    unableToWrite(operation, name);
  } else {
    fprintf(stderr, "Error in %s : unable to write file %s.%s\n", operation, name, kept.c_str());
  }
}

}  // namespace

MatrixFileOpening MatrixFile_open(const char *operation, const char *word, MatrixFileKind kind,
                                  bool argumentsPresent, const char *name, FILE **stream,
                                  bool *binary) {
  *stream = nullptr;
  const MatrixFileOpening named = checkName(operation, word, kind, argumentsPresent, name, binary);
  if (named != MatrixFile_opened) {
    return named;
  }
  *stream = fopen(name, *binary ? "rb" : "r");
  return *stream == nullptr ? openFailed(operation, name) : MatrixFile_opened;
}

MatrixFileOpening MatrixFile_create(const char *operation, const char *word, MatrixFileKind kind,
                                    bool argumentsPresent, const char *name,
                                    FileReplacement *file, bool *binary,
                                    FileReplacementUse use) {
  const MatrixFileOpening named = checkName(operation, word, kind, argumentsPresent, name, binary);
  if (named != MatrixFile_opened) {
    return named;
  }
  // When FileReplacement_open fails, nothing stays open and openFailed prints the line.
  return FileReplacement_open(file, name, *binary, use) ? MatrixFile_opened
                                                        : openFailed(operation, name);
}

bool MatrixFile_close(const char *operation, FileReplacement *file, const char *name) {
  // Short-circuit: unableToWrite runs only when the close fails.
  return FileReplacement_close(file) || unableToWrite(operation, name);
}

bool MatrixFile_commit(const char *operation, FileReplacement *file, const char *name) {
  // A single commit is the pair commit with no second file, so its failure line and kept-file
  // sentences are the same.
  return MatrixFile_commitBoth(operation, file, name, nullptr, nullptr) == 0;
}

int MatrixFile_commitBoth(const char *operation, FileReplacement *first, const char *firstName,
                          FileReplacement *second, const char *secondName) {
  const int failed = FileReplacement_commitBoth(first, second);
  if (failed != 0) {
    // failed is 1 or 2. With 2, the second file is reported as the one that failed, and the first
    // is passed as the other, under its own name.
    const bool firstFailed = failed == 1;
    unableToReplace(operation, firstFailed ? first : second, firstFailed ? firstName : secondName,
                    firstFailed ? second : first, firstFailed ? secondName : firstName);
  }
  return failed;
}

bool MatrixFile_flushed(FILE *stream) {
  // The flush pushes buffered data to the file first, so a failed write shows in ferror before the
  // caller closes or commits.
  return fflush(stream) == 0 && ferror(stream) == 0;
}
