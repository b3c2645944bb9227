#include "frontend/dispatch.h"

#include <stdio.h>

#include "frontend/lanczos_mode.h"
#include "frontend/solver_mode.h"

namespace {

const char *const programName = "zendrova";

void printUsage() {
  printf("usage : %s solver [arguments]\n", programName);
  printf("   or : %s lanczos [arguments]\n", programName);
}

// The byte as a signed char, with A-Z folded to a-z and every other byte
// unchanged (what tolower does in the default locale).
int lowered(char c) {
  const int value = static_cast<signed char>(c);
  return value >= 'A' && value <= 'Z' ? value - 'A' + 'a' : value;
}

}  // namespace

int String_compareNoCase(const char *a, const char *b) {
  for (;; ++a, ++b) {
    const int ca = lowered(*a);
    const int cb = lowered(*b);
    if (ca != cb) {
      return ca - cb;
    }
    if (ca == 0) {
      return 0;
    }
  }
}

int Program_dispatch(int argc, char **argv) {
  if (argc < 2) {
    printUsage();
    return 0;
  }
  // Each mode gets the vector from its mode word on, as typed.
  if (String_compareNoCase(argv[1], "solver") == 0) {
    return Mode_solver(argc - 1, argv + 1);
  }
  if (String_compareNoCase(argv[1], "lanczos") == 0) {
    return Mode_lanczos(argc - 1, argv + 1);
  }
  printUsage();
  return 0;
}
