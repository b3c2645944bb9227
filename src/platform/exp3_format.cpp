/*
 * Formats a double in exponent notation with at least three exponent digits, right-justified to a
 * width, into a caller's buffer, a returned text value or a stream.
 */
#include "platform/exp3_format.h"

#include <math.h>
#include <string.h>

int Exp3_format(char *buf, size_t bufsize, double value, int width, int precision, int upper) {
  if (!isfinite(value)) {
    // Infinities and NaN go straight to printf, so they get no exponent handling.
    return snprintf(buf, bufsize, upper ? "%*.*E" : "%*.*e", width, precision, value);
  }
  // Mantissa and exponent as the C library gives them, e.g. "-1.5000000e+00".
  char raw[64];
  snprintf(raw, sizeof raw, "%.*e", precision, value);
  char *e = strchr(raw, 'e');
  char body[160];
  if (e == nullptr) {  // cannot happen for a finite value; keep the text as is
    snprintf(body, sizeof body, "%s", raw);
  } else {
    *e = '\0';
    const char sign = e[1];
    const char *digits = e + 2;
    const size_t ndigits = strlen(digits);
    // Pads with zeros to three digits: "e+05" becomes "e+005", and exponents of three digits stay
    // as they are.
    const char *pad = ndigits >= 3 ? "" : (ndigits == 2 ? "0" : "00");
    snprintf(body, sizeof body, "%s%c%c%s%s", raw, upper ? 'E' : 'e', sign, pad, digits);
  }
  // The return value is snprintf's, meaning the full length even when bufsize cuts the text short.
  return snprintf(buf, bufsize, "%*s", width, body);
}

Exp3Text Exp3_text(double value, int width, int precision, int upper) {
  Exp3Text t;
  Exp3_format(t.text, sizeof t.text, value, width, precision, upper);
  return t;
}

int Exp3_print(FILE *stream, double value, int width, int precision, int upper) {
  const Exp3Text t = Exp3_text(value, width, precision, upper);
  if (fputs(t.text, stream) < 0) {
    return -1;
  }
  // The count is taken from the text actually held, not from the formatter's result.
  return static_cast<int>(strlen(t.text));
}
