#ifndef ZENDROVA_FRONTEND_DISPATCH_H
#define ZENDROVA_FRONTEND_DISPATCH_H

// Process entry: picks the mode from argv[1] and returns the exit status.
int Program_dispatch(int argc, char **argv);

// Case-insensitive comparison (A-Z fold to a-z); 0 when equal.
int String_compareNoCase(const char *a, const char *b);

#endif
