#ifndef ZENDROVA_TESTS_SUPPORT_WORKSPACE_H
#define ZENDROVA_TESTS_SUPPORT_WORKSPACE_H

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/solver_problem.h"
#include "support/sparse_reference.h"

// A scratch directory for whole runs of the program: the input files go in,
// the program runs there, and its dense result files are read back.
struct Workspace {
  TempDir dir;

  void put(const std::string &name, const std::string &bytes) const;
  // The matrix as a binary sparse file (".smb" layout).
  void put(const std::string &name, const TripletMatrix &a) const;
  // A dense result file, read as text for a ".dma" name and as binary
  // otherwise; a file that does not parse fails the test.
  DenseData dense(const std::string &name) const;
  // Runs zendrova with args (the mode word first) in the directory.
  ProgramResult run(const std::vector<std::string> &args, const FileSizeLimit &limit = {},
                    int descriptor3 = -1) const;
};

#endif
