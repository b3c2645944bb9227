#ifndef ZENDROVA_MATRIXFILES_FILE_ENDINGS_H
#define ZENDROVA_MATRIXFILES_FILE_ENDINGS_H

// The file-name endings of the matrix files: three pairs, binary form first.
//   0 ".smb"  1 ".sma"   sparse coordinate files
//   2 ".dmb"  3 ".dma"   dense matrix files
//   4 ".lsb"  5 ".lsa"   list files
extern const char *const MatrixFile_endings[6];

#endif
