#include "matrixfiles/file_endings.h"

#include <string.h>

const char *const MatrixFile_endings[6] = {".smb", ".sma", ".dmb", ".dma", ".lsb", ".lsa"};

MatrixFileOpening MatrixFile_open(const char *operation, const char *word, MatrixFileKind kind,
                                  bool argumentsPresent, const char *name, bool forWriting,
                                  FILE **stream, bool *binary) {
  *stream = nullptr;
  if (!argumentsPresent || name == nullptr) {
    fprintf(stderr, "Error in %s : bad input.\n", operation);
    return MatrixFile_badInput;
  }
  const char *binaryEnding = MatrixFile_endings[kind];
  const char *formattedEnding = MatrixFile_endings[kind + 1];
  const size_t length = strlen(name);
  const size_t endingLength = strlen(binaryEnding);
  const char *tail = name + length - (length > endingLength ? endingLength : length);
  if (length > endingLength && strcmp(tail, binaryEnding) == 0) {
    *binary = true;
  } else if (length > endingLength && strcmp(tail, formattedEnding) == 0) {
    *binary = false;
  } else {
    fprintf(stderr, "Error in %s : bad %s file name %s.\n", operation, word, name);
    fprintf(stderr, "Must end in %s (binary) or %s (formatted).\n", binaryEnding, formattedEnding);
    return MatrixFile_badName;
  }
  const char *mode = forWriting ? (*binary ? "wb" : "w") : (*binary ? "rb" : "r");
  *stream = fopen(name, mode);
  if (*stream == nullptr) {
    fprintf(stderr, "Error in %s : unable to open file %s.\n", operation, name);
    return MatrixFile_openFailed;
  }
  return MatrixFile_opened;
}

bool MatrixFile_flushed(FILE *stream) {
  return fflush(stream) == 0 && ferror(stream) == 0;
}
