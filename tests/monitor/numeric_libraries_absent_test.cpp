// The monitor layer calls no numerical library, so its tests, linked with
// the monitor and the platform alone, must load none and hold none of
// their code, shared or static.

#include <link.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

const char *const libraryNames[] = {"libspooles", "libarpack", "liblapack", "libblas",
                                    "libopenblas", "libblis", "libgfortran"};

int collectObject(dl_phdr_info *info, size_t, void *data) {
  static_cast<std::vector<std::string> *>(data)->push_back(info->dlpi_name);
  return 0;
}

TEST(MonitorLink, LoadsNoNumericalLibrary) {
  std::vector<std::string> loaded;
  dl_iterate_phdr(collectObject, &loaded);
  ASSERT_FALSE(loaded.empty());
  for (const std::string &object : loaded) {
    for (const char *name : libraryNames) {
      EXPECT_EQ(object.find(name), std::string::npos) << object;
    }
  }
}

TEST(MonitorLink, HoldsNoEntryPointOfANumericalLibrary) {
  char self[PATH_MAX] = {0};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  TempDir dir;
  const ProgramResult r = runProgram("/usr/bin/nm", {"nm", self}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(r.out.find("Monitor_postStage"), std::string::npos) << "not this test's symbols";
  // One entry point of each library, defined or wanted.
  for (const char *symbol : {" InpMtx_new\n", " dsaupd_\n", " dsconv_\n", " dsygv_\n",
                             " dgemv_\n", " __wrap_dsconv_\n"}) {
    EXPECT_EQ(r.out.find(symbol), std::string::npos) << symbol;
  }
}

}  // namespace
