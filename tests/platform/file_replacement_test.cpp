// Replacing a file only when the new one is complete: what the target and
// its directory hold after a commit, an abandon and a failed write, and
// what a plain write would have kept (mode, owner, links, FIFOs).

#include "platform/file_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "support/child_process.h"
#include "support/run_program.h"
#include "support/temp_working_dir.h"

namespace {

const std::string earlier = "earlier content\n";
const std::string later = "the new content, longer than the earlier one\n";

mode_t modeOf(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Opens name, writes bytes and commits; the commit's result.
bool replaceWith(const std::string &name, const std::string &bytes) {
  FileReplacement file;
  if (!FileReplacement_open(&file, name.c_str(), true)) {
    return false;
  }
  FileReplacementGuard unfinished(&file);
  fwrite(bytes.data(), 1, bytes.size(), file.stream);
  return FileReplacement_commit(&file);
}

// Restores the umask it replaced.
struct Umask {
  explicit Umask(mode_t mask) : previous(umask(mask)) {}
  ~Umask() { umask(previous); }
  mode_t previous;
};

TEST(FileReplacement, ExistingFileKeepsItsModeAndNothingElseIsLeft) {
  TempDir dir;
  const std::string target = dir.file("x.dmb");
  writeFileBytes(target, earlier);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const Umask mask(077);
  ASSERT_TRUE(replaceWith(target, later));
  EXPECT_EQ(readFileBytes(target), later);
  EXPECT_EQ(modeOf(target), S_IFREG | 0640);
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"x.dmb"});
}

TEST(FileReplacement, NewFileGetsWhatTheUmaskLeaves) {
  TempDir dir;
  const Umask mask(027);
  ASSERT_TRUE(replaceWith(dir.file("new.dmb"), later));
  EXPECT_EQ(readFileBytes(dir.file("new.dmb")), later);
  EXPECT_EQ(modeOf(dir.file("new.dmb")), S_IFREG | 0640);
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"new.dmb"});
}

TEST(FileReplacement, BareNameIsReplacedInTheWorkingDirectory) {
  TempWorkingDir cwd;
  writeFileBytes("x.dma", earlier);
  ASSERT_TRUE(replaceWith("x.dma", later));
  EXPECT_EQ(readFileBytes("x.dma"), later);
  EXPECT_EQ(filesIn("."), std::set<std::string>{"x.dma"});
}

TEST(FileReplacement, SymbolicLinkStaysAndTheFileItPointsToIsReplaced) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("run").c_str(), 0755), 0);
  const std::string real = dir.file("data/k.fmb");
  writeFileBytes(real, earlier);
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  // A relative link, read from the link's own directory, through a second link.
  ASSERT_EQ(symlink("../data/k.fmb", dir.file("run/inner").c_str()), 0);
  ASSERT_EQ(symlink("inner", dir.file("run/k.fmb").c_str()), 0);
  ASSERT_TRUE(replaceWith(dir.file("run/k.fmb"), later));
  EXPECT_TRUE(S_ISLNK(modeOf(dir.file("run/k.fmb"))));
  EXPECT_TRUE(S_ISLNK(modeOf(dir.file("run/inner"))));
  EXPECT_EQ(readFileBytes(real), later);
  EXPECT_EQ(modeOf(real), S_IFREG | 0640);
  EXPECT_EQ(filesIn(dir.file("data")), std::set<std::string>{"k.fmb"});
  EXPECT_EQ(filesIn(dir.file("run")), (std::set<std::string>{"inner", "k.fmb"}));

  // A link that points nowhere: the file it names is made, the link stays.
  ASSERT_EQ(symlink("../data/fresh.dmb", dir.file("run/fresh.dmb").c_str()), 0);
  ASSERT_TRUE(replaceWith(dir.file("run/fresh.dmb"), later));
  EXPECT_TRUE(S_ISLNK(modeOf(dir.file("run/fresh.dmb"))));
  EXPECT_EQ(readFileBytes(dir.file("data/fresh.dmb")), later);
}

TEST(FileReplacement, FifoIsWrittenInPlaceAndStaysAFifo) {
  TempDir dir;
  const std::string fifo = dir.file("x.dmb");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader ends with 0 when it received exactly the new content.
  ChildProcess reader([&] {
    return readFileBytes(fifo) == later ? 0 : 1;
  });
  ASSERT_TRUE(replaceWith(fifo, later));
  EXPECT_EQ(reader.wait(), 0);
  EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"x.dmb"});
}

TEST(FileReplacement, AbandonedReplacementLeavesTheEarlierFile) {
  TempDir dir;
  const std::string target = dir.file("e.dmb");
  writeFileBytes(target, earlier);
  FileReplacement file;
  ASSERT_TRUE(FileReplacement_open(&file, target.c_str(), false));
  EXPECT_EQ(file.target, target);
  EXPECT_EQ(file.temporary.rfind(dir.file(".e.dmb.")), 0u) << file.temporary;
  fputs(later.c_str(), file.stream);
  ASSERT_TRUE(FileReplacement_close(&file));
  FileReplacement_abandon(&file);
  EXPECT_EQ(readFileBytes(target), earlier);
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"e.dmb"});
}

TEST(FileReplacement, WriteCutShortByAFileSizeLimitLeavesTheEarlierFile) {
  TempDir dir;
  const std::string target = dir.file("x.dmb");
  writeFileBytes(target, earlier);
  // The child reports: 0 the commit failed as it should, 1 it did not.
  ChildProcess child([&] {
    applyFileSizeLimit(FileSizeLimit{4096, false});
    return replaceWith(target, std::string(20000, 'x')) ? 1 : 0;
  });
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(readFileBytes(target), earlier);
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"x.dmb"});
}

TEST(FileReplacement, TwoWritersOfOneNameEachHaveTheirOwnTemporary) {
  TempDir dir;
  const std::string target = dir.file("k.fmb");
  writeFileBytes(target, earlier);
  FileReplacement first;
  FileReplacement second;
  ASSERT_TRUE(FileReplacement_open(&first, target.c_str(), true));
  ASSERT_TRUE(FileReplacement_open(&second, target.c_str(), true));
  EXPECT_NE(first.temporary, second.temporary);
  const std::string a(5000, 'a');
  const std::string b(7000, 'b');
  fwrite(a.data(), 1, a.size(), first.stream);
  fwrite(b.data(), 1, b.size(), second.stream);
  EXPECT_TRUE(FileReplacement_commit(&first));
  EXPECT_EQ(readFileBytes(target), a);
  EXPECT_TRUE(FileReplacement_commit(&second));
  EXPECT_EQ(readFileBytes(target), b);
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"k.fmb"});
}

// What a process that is not the owner meets: a writable file in a
// directory it may not add to is written in place; a file it may not write
// is refused and kept. As root the checks run in a child that gives up root.
TEST(FileReplacement, DirectoryWithoutRoomForATemporaryIsWrittenInPlace) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("closed").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("open").c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.file("open").c_str(), 0777), 0);
  const std::string inPlace = dir.file("closed/x.dmb");
  const std::string readOnly = dir.file("open/x.dmb");
  writeFileBytes(inPlace, earlier);
  writeFileBytes(readOnly, earlier);
  ASSERT_EQ(chmod(inPlace.c_str(), 0666), 0);
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.file("closed").c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // 0: both as they should be; otherwise the number of the failed check.
  ChildProcess child([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      return 9;
    }
    if (!replaceWith(inPlace, later)) return 1;
    FileReplacement file;
    if (FileReplacement_open(&file, readOnly.c_str(), true)) return 2;
    return 0;
  });
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(readFileBytes(inPlace), later);
  EXPECT_EQ(modeOf(inPlace), S_IFREG | 0666);
  EXPECT_EQ(filesIn(dir.file("closed")), std::set<std::string>{"x.dmb"});
  EXPECT_EQ(readFileBytes(readOnly), earlier);
  EXPECT_EQ(filesIn(dir.file("open")), std::set<std::string>{"x.dmb"});
  ASSERT_EQ(chmod(dir.file("closed").c_str(), 0755), 0);  // for the clean-up
}

TEST(FileReplacement, OwnerAndGroupAreKeptWhereTheProcessMaySetThem) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may give a file to another owner";
  }
  TempDir dir;
  const std::string target = dir.file("x.dmb");
  writeFileBytes(target, earlier);
  ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(replaceWith(target, later));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(readFileBytes(target), later);
}

}  // namespace
