/*
 * A getopt-style option scanner whose state lives in process-wide globals. Options_index names the
 * next argument, Options_position walks the letters of the current one, and Options_argument holds
 * the value of the last option that takes one. Each Options_scan call returns one letter, so calls
 * must run in order over one argv until -1. Options_reset restores the start state for scanning
 * another vector.
 */
#include "frontend/options.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

int Options_index = 1;
// An empty position makes the first scan start a fresh argument.
const char *Options_position = "";
int Options_letter = 0;
const char *Options_argument = nullptr;
int Options_reportErrors = 1;
int Options_restart = 0;
const char *Options_programName = nullptr;

namespace {

// Whether the scanner prints its own messages for this option string.
bool reportsFor(const char *optstring) { return Options_reportErrors != 0 && optstring[0] != ':'; }

}  // namespace

void Options_reset() {
  Options_index = 1;
  Options_position = "";
  Options_letter = 0;
  Options_argument = nullptr;
  Options_reportErrors = 1;
  Options_restart = 0;
  Options_programName = nullptr;
}

int Options_scan(int argc, char **argv, const char *optstring) {
  // A nonzero Options_restart forces a fresh argument even in the middle of a cluster.
  if (Options_restart != 0 || *Options_position == '\0') {
    // A fresh argument.
    Options_restart = 0;
    if (Options_index >= argc || argv[Options_index][0] != '-') {
      Options_position = "";
      return -1;
    }
    const char *arg = argv[Options_index];
    if (arg[1] == '\0') {
      // A lone "-": its own '-' is the letter, which ends the scan below.
      Options_position = arg;
    } else if (arg[1] == '-') {
      // "--" (or anything that begins with it) ends the scan and is consumed.
      ++Options_index;
      Options_position = "";
      return -1;
    } else {
      Options_position = arg + 1;
    }
  }

  // For "-ab", 'a' leaves position at "b" and index unchanged; the next call returns 'b' and
  // advances index.
  const int letter = *Options_position++;
  Options_letter = letter;
  // ':' is never a letter, since strchr would match the value marker.
  const char *entry = letter == ':' ? nullptr : strchr(optstring, letter);

  if (entry == nullptr) {
    if (letter == '-') {
      return -1;
    }
    if (*Options_position == '\0') {
      ++Options_index;
    }
    if (reportsFor(optstring)) {
      fprintf(stderr, "%s: illegal option -- %c\n", Options_programName, letter);
    }
    return '?';
  }

  if (entry[1] != ':') {
    Options_argument = nullptr;
    if (*Options_position == '\0') {
      ++Options_index;
    }
    return letter;
  }

  // The value is either attached ("-n5" gives "5") or the next argument ("-n 5").
  const char *value = Options_position;
  if (*value == '\0') {
    ++Options_index;
    if (Options_index >= argc) {
      Options_position = "";
      if (optstring[0] == ':') {
        return ':';
      }
      if (reportsFor(optstring)) {
        fprintf(stderr, "%s: option requires an argument -- %c\n", Options_programName, letter);
      }
      return '?';
    }
    value = argv[Options_index];
  }
  Options_argument = value;
  Options_position = "";
  ++Options_index;
  return letter;
}

const char *Options_value(const char *text) {
  if (text == nullptr || *text == '\0') {
    return "";
  }
  // "-a=k.smb" scans to "=k.smb", which gives "k.smb".
  return text + 1;
}

double Options_pivotTolerance(double value) {
  const double tolerance = fabs(value);
  // For example, -2.5 gives 1.0 and -0.3 gives 0.3, while NaN stays NaN.
  return isfinite(tolerance) && tolerance > 1.0 ? 1.0 : tolerance;
}
