#ifndef ZENDROVA_TESTS_SUPPORT_TEMP_WORKING_DIR_H
#define ZENDROVA_TESTS_SUPPORT_TEMP_WORKING_DIR_H

#include <string>

#include "support/run_program.h"

// Makes a fresh temporary directory the current directory for its lifetime,
// for code that works on fixed file names such as "factor.err".
class TempWorkingDir {
 public:
  TempWorkingDir();
  ~TempWorkingDir();
  TempWorkingDir(const TempWorkingDir &) = delete;
  TempWorkingDir &operator=(const TempWorkingDir &) = delete;
  const TempDir &dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string previous_;
};

#endif
