#include <stdlib.h>

#include "frontend/dispatch.h"

int main(int argc, char **argv) { exit(Program_dispatch(argc, argv)); }
