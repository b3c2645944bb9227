#include "platform/file_identity.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/bind_mount.h"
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

// Only regular files can be the same file: two outputs to one device, FIFO
// or socket lose nothing, whatever the spelling.
TEST_F(FileIdentity, DevicesFifosAndSocketsAreNeverTheSameFile) {
  ASSERT_EQ(symlink("/dev/null", "n.dmb"), 0);
  ASSERT_EQ(symlink("/dev/null", "null.dmb"), 0);
  ASSERT_EQ(mkfifo("pipe.dmb", 0600), 0);
  ASSERT_EQ(symlink("pipe.dmb", "softpipe.dmb"), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof address.sun_path, "%s", "sock.dmb");
  ASSERT_EQ(bind(sock, reinterpret_cast<struct sockaddr *>(&address), sizeof address), 0);
  expectPairs({
      {"/dev/null", "/dev/null", true, false},
      {"n.dmb", "null.dmb", true, false},
      {"n.dmb", "/dev/null", false, false},
      {"pipe.dmb", "pipe.dmb", true, false},
      {"softpipe.dmb", "pipe.dmb", true, false},
      {"sock.dmb", "./sock.dmb", true, false},
      // A regular file is still itself.
      {"soft.smb", "k.smb", true, true},
  });
  close(sock);
}

// Two directories that are bind mounts of each other are one directory:
// the names in them are one file, existing or about to be made.
TEST_F(FileIdentity, DirectoriesAreComparedByDeviceAndInode) {
  ASSERT_EQ(mkdir("b1", 0700), 0);
  ASSERT_EQ(mkdir("b2", 0700), 0);
  ASSERT_EQ(symlink("b2", "b3"), 0);
  BindMount mount(cwd.dir().file("b1"), cwd.dir().file("b2"));
  if (!mount.mounted()) {
    GTEST_SKIP() << mount.why();
  }
  writeFileBytes("b1/old.dma", "eigenvalues");
  expectPairs({
      {"b1/r.dma", "b2/r.dma", true, true},
      {"b2/r.dma", "./b1/../b1/r.dma", true, true},
      {"b3/r.dma", "b1/r.dma", true, true},
      {"b1/old.dma", "b2/old.dma", true, true},
      {"b1/r.dma", "b2/s.dma", true, false},
      {"b1/r.dma", "dir/r.dma", true, false},
      // A file to be read that does not exist is still the same as nothing.
      {"b1/r.dma", "b2/r.dma", false, false},
  });
}

}  // namespace
