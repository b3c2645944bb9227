#include <stdio.h>
#include <stdlib.h>

#include <new>

#include "frontend/dispatch.h"

// Memory that runs out where no reader or mode refuses it with its own line
// ends the run the same way: one line and status -1, the files being
// written left as they were by the unwinding.
int main(int argc, char **argv) {
  int status = -1;
  try {
    status = Program_dispatch(argc, argv);
  } catch (const std::bad_alloc &) {
    fflush(stdout);
    fprintf(stderr, "ERROR : Out of memory.\n");
  }
  exit(status);
}
