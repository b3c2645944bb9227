#ifndef ZENDROVA_PLATFORM_EXP3_FORMAT_H
#define ZENDROVA_PLATFORM_EXP3_FORMAT_H

#include <stddef.h>
#include <stdio.h>

// Exponent notation as the system's files and tables print it: like printf's
// "%<width>.<precision>e" (upper != 0: "E"), but the exponent always has a
// sign and at least three digits, so 1.5 with width 15, precision 7, upper
// reads " 1.5000000E+000". The text is right-aligned in width with blanks.
// NaN and infinities are printed as the C library prints them, right-aligned
// in the same width. This is the only formatter of e/E numbers in the system.

// Writes the text into buf (always terminated when bufsize > 0); returns the
// length of the full text, as snprintf does.
int Exp3_format(char *buf, size_t bufsize, double value, int width, int precision, int upper);

// The same text held by value, for use as a "%s" argument.
struct Exp3Text {
  char text[64];
};
Exp3Text Exp3_text(double value, int width, int precision, int upper);

// Prints the text to a stream; returns what fputs-style output gives:
// the number of characters written, or a negative value on a write error.
int Exp3_print(FILE *stream, double value, int width, int precision, int upper);

#endif
