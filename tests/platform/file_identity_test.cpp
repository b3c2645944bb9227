#include "platform/file_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_working_dir.h"

namespace {

// A working directory holding k.smb, a sub-directory "dir", a symbolic
// link and a hard link to k.smb, a second file of the same bytes, and a
// symbolic link whose target does not exist.
class FileIdentity : public testing::Test {
 protected:
  void SetUp() override {
    writeFileBytes("k.smb", "matrix");
    writeFileBytes("copy.smb", "matrix");
    ASSERT_EQ(mkdir("dir", 0700), 0);
    ASSERT_EQ(symlink("k.smb", "soft.smb"), 0);
    ASSERT_EQ(link("k.smb", "hard.smb"), 0);
    ASSERT_EQ(symlink("new.dmb", "dangling.dmb"), 0);
  }
  TempWorkingDir cwd;
};

struct Pair {
  const char *first;
  const char *second;
  bool secondWritten;
  bool same;
};

void expectPairs(const std::vector<Pair> &pairs) {
  for (const Pair &p : pairs) {
    EXPECT_EQ(FileIdentity_same(p.first, p.second, p.secondWritten), p.same)
        << p.first << " / " << p.second;
  }
}

TEST_F(FileIdentity, ExistingFilesAreTheSameByDeviceAndInode) {
  const std::string absolute = cwd.dir().file("k.smb");
  expectPairs({
      {"k.smb", "k.smb", false, true},
      {"./k.smb", "k.smb", false, true},
      {"dir/../k.smb", "k.smb", false, true},
      {"soft.smb", "k.smb", false, true},
      {"hard.smb", "k.smb", false, true},
      {"hard.smb", "soft.smb", true, true},
      {absolute.c_str(), "k.smb", false, true},
      // The same bytes in another file are another file.
      {"copy.smb", "k.smb", false, false},
      {"dir", "k.smb", false, false},
      // One exists, the other does not.
      {"x.dmb", "k.smb", false, false},
      {"k.smb", "x.dmb", true, false},
  });
}

TEST_F(FileIdentity, NamesNotYetOnDiskCompareByDirectoryAndName) {
  const std::string absolute = cwd.dir().file("x.dmb");
  expectPairs({
      // A file to be read that does not exist is the same as nothing.
      {"x.dmb", "x.dmb", false, false},
      // Two files to be written.
      {"x.dmb", "x.dmb", true, true},
      {"./x.dmb", "x.dmb", true, true},
      {"dir/../x.dmb", "x.dmb", true, true},
      {absolute.c_str(), "./x.dmb", true, true},
      {"dir/x.dmb", "x.dmb", true, false},
      {"e.dmb", "x.dmb", true, false},
      // Writing the link creates its target.
      {"dangling.dmb", "new.dmb", true, true},
      {"dangling.dmb", "dir/../new.dmb", true, true},
      {"dangling.dmb", "x.dmb", true, false},
      // A directory that does not exist: the spellings as they stand.
      {"none/x.dmb", "none/x.dmb", true, true},
      {"none/x.dmb", "none/../x.dmb", true, false},
      // An empty name names no file.
      {"", "", true, false},
      {"", "k.smb", false, false},
  });
}

}  // namespace
