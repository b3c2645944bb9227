#include "support/temp_working_dir.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

TempWorkingDir::TempWorkingDir() : previous_(std::filesystem::current_path().string()) {
  if (chdir(dir_.path().c_str()) != 0) {
    throw std::runtime_error("cannot enter " + dir_.path());
  }
}

TempWorkingDir::~TempWorkingDir() {
  if (chdir(previous_.c_str()) != 0) {
    // Nothing sensible to do in a destructor; the next test changes directory itself.
  }
}
