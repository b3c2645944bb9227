#ifndef ZENDROVA_MATRIXFILES_LIST_FILE_H
#define ZENDROVA_MATRIXFILES_LIST_FILE_H

#include <stdio.h>

// List files: ".lsb" (binary) holds a count and that many int32 items;
// ".lsa" names are recognised and refused. On success *list receives a
// calloc'ed array that the caller releases with free, and *count its length.

int List_readFromLSFile(int **list, int *count, const char *name);
int List_readFromLSBFile(int **list, int *count, FILE *stream);

#endif
