// Replacing a file only when the new one is complete: what the target and
// its directory hold after a commit, an abandon and a failed write, and
// what a plain write would have kept (mode, owner, links, FIFOs).

#include "platform/file_replacement.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "support/bind_mount.h"
#include "support/child_process.h"
#include "support/file_systems.h"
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

// Names up to the longest a file system takes: the temporary's name is cut
// to fit beside them (never inside a character), so they are replaced
// whole, and a failed write leaves the earlier file.
TEST(FileReplacement, LongestNamesAreReplacedThroughATemporaryThatFits) {
  TempDir dir;
  std::string accented = "a";
  for (int k = 0; k < 127; ++k) {
    accented += "\xc3\xa9";  // 255 bytes of two-byte characters after the "a"
  }
  for (const std::string &last : {std::string(250, 'n'), std::string(255, 'n'), accented}) {
    SCOPED_TRACE(last.size());
    const std::string target = dir.file(last);
    writeFileBytes(target, earlier);
    ASSERT_EQ(readFileBytes(target), earlier);
    {
      FileReplacement file;
      ASSERT_TRUE(FileReplacement_open(&file, target.c_str(), true));
      FileReplacementGuard unfinished(&file);
      ASSERT_FALSE(file.temporary.empty());
      const std::string temporary = file.temporary.substr(file.temporary.rfind('/') + 1);
      EXPECT_LE(temporary.size(), 255u);
      ASSERT_GT(temporary.size(), 8u);
      EXPECT_EQ(temporary[0], '.');
      const std::string kept = temporary.substr(1, temporary.size() - 8);
      EXPECT_EQ(last.compare(0, kept.size(), kept), 0) << temporary;
      EXPECT_NE(static_cast<unsigned char>(last[kept.size()]) & 0xC0, 0x80) << temporary;
    }
    // The child reports: 0 the commit failed as it should, 1 it did not.
    ChildProcess child([&] {
      applyFileSizeLimit(FileSizeLimit{4096, false});
      return replaceWith(target, std::string(20000, 'x')) ? 1 : 0;
    });
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(readFileBytes(target), earlier);
    ASSERT_TRUE(replaceWith(target, later));
    EXPECT_EQ(readFileBytes(target), later);
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{last});
    ASSERT_EQ(unlink(target.c_str()), 0);
  }
}

// A name that reaches its file through an open descriptor is written in
// place, as fopen would: a pipe gets the bytes, and a regular file open on
// the descriptor stays the file the descriptor holds.
TEST(FileReplacement, NameThroughAnOpenDescriptorIsWrittenInPlace) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The reader ends with 0 when it received exactly the new content.
  ChildProcess reader([&] {
    close(fds[1]);
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
    return got == later ? 0 : 1;
  });
  close(fds[0]);
  EXPECT_TRUE(replaceWith("/dev/fd/" + std::to_string(fds[1]), later));
  close(fds[1]);
  EXPECT_EQ(reader.wait(), 0);

  TempDir dir;
  const std::string target = dir.file("x.dmb");
  writeFileBytes(target, earlier);
  const int fd = open(target.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat held;
  ASSERT_EQ(fstat(fd, &held), 0);
  const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
  ASSERT_EQ(symlink(descriptor.c_str(), dir.file("link.dmb").c_str()), 0);
  for (const std::string &name : {"/dev/fd/" + std::to_string(fd), descriptor, dir.file("link.dmb")}) {
    writeFileBytes(target, earlier);
    ASSERT_TRUE(replaceWith(name, later)) << name;
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, held.st_ino) << name;
    EXPECT_EQ(readFileBytes(target), later) << name;
  }
  close(fd);
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"x.dmb", "link.dmb"}));
}

// A file mounted over the target (a host file in a container) cannot be
// renamed over: it is written in place, decided at the open; where the
// mount comes only after the open, the finished bytes go into it at the
// commit. Either way the mounted file holds the whole new content.
TEST(FileReplacement, MountedFileIsWrittenInPlace) {
  TempDir dir;
  const std::string source = dir.file("host.dmb");
  const std::string target = dir.file("x.dmb");
  writeFileBytes(source, earlier);
  writeFileBytes(target, "the file under the mount\n");
  {
    BindMount mount(source, target);
    if (!mount.mounted()) {
      GTEST_SKIP() << mount.why();
    }
    FileReplacement file;
    ASSERT_TRUE(FileReplacement_open(&file, target.c_str(), true));
    FileReplacementGuard unfinished(&file);
    EXPECT_TRUE(file.temporary.empty());
    fputs(later.c_str(), file.stream);
    EXPECT_TRUE(FileReplacement_commit(&file));
    EXPECT_EQ(readFileBytes(source), later);
  }
  writeFileBytes(source, earlier);
  FileReplacement file;
  ASSERT_TRUE(FileReplacement_open(&file, target.c_str(), true));
  FileReplacementGuard unfinished(&file);
  ASSERT_FALSE(file.temporary.empty());
  fputs(later.c_str(), file.stream);
  BindMount mount(source, target);
  ASSERT_TRUE(mount.mounted()) << mount.why();
  EXPECT_TRUE(FileReplacement_commit(&file));
  EXPECT_EQ(readFileBytes(source), later);
  EXPECT_EQ(readFileBytes(target), later);
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"host.dmb", "x.dmb"}));
}

// After e.dmb and x.dmb in dir were committed together (the second with
// `earlier` before it, the first with earlierFirst where it existed): both
// hold `later`, or, when the second failed, both their earlier bytes (a new
// first file gone again), and nothing else is in the directory.
void expectPairCommitted(const TempDir &dir, bool firstExisted, bool secondFails,
                         const std::string &earlierFirst) {
  const std::string first = dir.file("e.dmb");
  EXPECT_EQ(readFileBytes(dir.file("x.dmb")), secondFails ? earlier : later);
  if (!secondFails) {
    EXPECT_EQ(readFileBytes(first), later);
  } else if (firstExisted) {
    EXPECT_TRUE(readFileBytes(first) == earlierFirst);
  } else {
    EXPECT_FALSE(fileExists(first));
  }
  std::set<std::string> expected{"x.dmb"};
  if (firstExisted || !secondFails) expected.insert("e.dmb");
  EXPECT_EQ(filesIn(dir.path()), expected);
}

// Two files committed together: both replaced, or, when the second cannot
// be put in place, the first as it was (the earlier file itself, or no
// file where there was none) and nothing else left behind.
TEST(FileReplacement, TwoFilesCommittedTogetherChangeTogether) {
  TempDir dir;
  const std::string first = dir.file("e.dmb");
  const std::string second = dir.file("x.dmb");
  for (const bool firstExisted : {true, false}) {
    for (const bool secondFails : {false, true}) {
      SCOPED_TRACE(std::string(firstExisted ? "earlier first" : "new first") +
                   (secondFails ? ", second fails" : ""));
      unlink(first.c_str());
      writeFileBytes(second, earlier);
      struct stat before = {};
      if (firstExisted) {
        writeFileBytes(first, earlier);
        ASSERT_EQ(stat(first.c_str(), &before), 0);
      }
      FileReplacement a;
      FileReplacement b;
      ASSERT_TRUE(FileReplacement_open(&a, first.c_str(), true, FileReplacement_firstOfTwo));
      ASSERT_TRUE(FileReplacement_open(&b, second.c_str(), true));
      FileReplacementGuard aUnplaced(&a);
      FileReplacementGuard bUnplaced(&b);
      fputs(later.c_str(), a.stream);
      fputs(later.c_str(), b.stream);
      if (secondFails) {
        // The second's temporary is gone when its rename comes.
        ASSERT_EQ(unlink(b.temporary.c_str()), 0);
      }
      EXPECT_EQ(FileReplacement_commitBoth(&a, &b), secondFails ? 2 : 0);
      expectPairCommitted(dir, firstExisted, secondFails, earlier);
      if (secondFails && firstExisted) {
        struct stat after;
        ASSERT_EQ(stat(first.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
      }
    }
  }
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

// The names in a directory that are not the given ones: what a replacement
// left behind.
std::set<std::string> strayNames(const std::string &dir, const std::set<std::string> &known) {
  std::set<std::string> stray;
  for (const std::string &name : filesIn(dir)) {
    if (known.count(name) == 0) stray.insert(name);
  }
  return stray;
}

// A directory whose entries may be added but never renamed or removed is
// written in place from the open: no temporary is made there (it could
// never be removed again), the earlier file is rewritten as a plain write
// rewrites it, and a new file is made under its own name.
TEST(FileReplacement, AppendOnlyDirectoryIsWrittenInPlaceFromTheOpen) {
  TempDir dir;
  const std::string inside = dir.file("log");
  ASSERT_EQ(mkdir(inside.c_str(), 0755), 0);
  writeFileBytes(inside + "/x.dmb", earlier);
  writeFileBytes(inside + "/e.dmb", earlier);
  AppendOnlyDirectory appendOnly(inside);
  if (!appendOnly.set()) {
    GTEST_SKIP() << appendOnly.why();
  }
  for (const char *last : {"x.dmb", "new.dmb"}) {
    SCOPED_TRACE(last);
    const std::string target = inside + "/" + last;
    FileReplacement file;
    ASSERT_TRUE(FileReplacement_open(&file, target.c_str(), true));
    FileReplacementGuard unfinished(&file);
    EXPECT_EQ(file.form, FileReplacement_inPlace);
    EXPECT_EQ(file.keeping, FileReplacement_nothingKept);
    EXPECT_TRUE(file.temporary.empty());
    fputs(later.c_str(), file.stream);
    EXPECT_TRUE(FileReplacement_commit(&file));
    EXPECT_EQ(readFileBytes(target), later);
  }
  // Two files together: each in place, nothing else made.
  FileReplacement a;
  FileReplacement b;
  ASSERT_TRUE(FileReplacement_open(&a, (inside + "/e.dmb").c_str(), true, FileReplacement_firstOfTwo));
  ASSERT_TRUE(FileReplacement_open(&b, (inside + "/x.dmb").c_str(), true));
  FileReplacementGuard aUnplaced(&a);
  FileReplacementGuard bUnplaced(&b);
  EXPECT_EQ(a.form, FileReplacement_inPlace);
  fputs(earlier.c_str(), a.stream);
  fputs(earlier.c_str(), b.stream);
  EXPECT_EQ(FileReplacement_commitBoth(&a, &b), 0);
  EXPECT_EQ(readFileBytes(inside + "/e.dmb"), earlier);
  EXPECT_EQ(readFileBytes(inside + "/x.dmb"), earlier);
  EXPECT_EQ(filesIn(inside), (std::set<std::string>{"e.dmb", "x.dmb", "new.dmb"}));
}

// The two files of a pair on file systems that offer an exchange, hard
// links, both or neither: the open asks which (on names of its own) and
// records how the earlier first file will be kept; the commit then keeps
// it so. When the second cannot be put in place, both earlier files are
// back byte for byte (a new first file is gone); when it can, both are
// new. Either way nothing else is left in the directory, not even during
// the wait between open and commit beyond the two temporaries.
struct PairCase {
  const char *refused;            // words for REFUSED_RENAMES
  FileReplacementKeeping keeping;  // what the open decides for an earlier first file
};

TEST(FileReplacement, PairIsReplacedTogetherWhateverTheFileSystemOffers) {
  const PairCase cases[] = {
      {"", FileReplacement_keptByLink},
      {"exchange", FileReplacement_keptByLink},
      {"link", FileReplacement_keptByExchange},
      {"exchange link", FileReplacement_keptByCopy},
  };
  TempDir dir;
  const std::string first = dir.file("e.dmb");
  const std::string second = dir.file("x.dmb");
  const std::string before(70000, 'e');  // more than one buffer of a copy
  for (const PairCase &c : cases) {
    for (const bool firstExisted : {true, false}) {
      for (const bool secondFails : {false, true}) {
        SCOPED_TRACE(std::string("refused: '") + c.refused + "'" +
                     (firstExisted ? ", earlier first" : ", new first") +
                     (secondFails ? ", second fails" : ""));
        unlink(first.c_str());
        writeFileBytes(second, earlier);
        if (firstExisted) {
          writeFileBytes(first, before);
          ASSERT_EQ(chmod(first.c_str(), 0604), 0);
        }
        const RefusedRenames refusals(std::string(c.refused) + (secondFails ? " onto:x.dmb:EIO" : ""),
                                      false);
        FileReplacement a;
        FileReplacement b;
        ASSERT_TRUE(FileReplacement_open(&a, first.c_str(), true, FileReplacement_firstOfTwo));
        ASSERT_TRUE(FileReplacement_open(&b, second.c_str(), true));
        FileReplacementGuard aUnplaced(&a);
        FileReplacementGuard bUnplaced(&b);
        EXPECT_EQ(a.form, FileReplacement_byRename);
        EXPECT_EQ(a.keeping, firstExisted ? c.keeping : FileReplacement_nothingKept);
        EXPECT_EQ(b.keeping, FileReplacement_keptByRename);
        const std::set<std::string> targets{"e.dmb", "x.dmb"};
        EXPECT_EQ(strayNames(dir.path(), targets).size(), 2u);  // the two temporaries
        fputs(later.c_str(), a.stream);
        fputs(later.c_str(), b.stream);
        EXPECT_EQ(FileReplacement_commitBoth(&a, &b), secondFails ? 2 : 0);
        expectPairCommitted(dir, firstExisted, secondFails, before);
        if (secondFails && firstExisted) {
          EXPECT_EQ(modeOf(first), S_IFREG | 0604);
        }
      }
    }
  }
}

// Where the way the open found to keep the earlier first file fails at the
// commit, or none was asked for (a first opened alone), a copy beside it
// keeps it; where no copy fits either, the pair is refused before anything
// is renamed: both earlier files stay, and nothing else.
TEST(FileReplacement, PairWhoseFirstCannotBeKeptIsRefusedBeforeAnyRename) {
  SmallTmpfs fs("256k");
  if (!fs.mounted()) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << fs.why();
  }
  const std::string first = fs.dir().file("e.dmb");
  const std::string second = fs.dir().file("x.dmb");
  const std::string before(40000, 'e');  // ten pages
  for (const bool roomy : {true, false}) {
    SCOPED_TRACE(roomy ? "room for a copy" : "no room for a copy");
    writeFileBytes(first, before);
    writeFileBytes(second, earlier);
    FileReplacement a;
    FileReplacement b;
    ASSERT_TRUE(FileReplacement_open(&a, first.c_str(), true));
    ASSERT_TRUE(FileReplacement_open(&b, second.c_str(), true));
    FileReplacementGuard aUnplaced(&a);
    FileReplacementGuard bUnplaced(&b);
    EXPECT_EQ(a.keeping, FileReplacement_keptByRename);
    fputs(later.c_str(), a.stream);
    fputs(later.c_str(), b.stream);
    ASSERT_TRUE(FileReplacement_close(&a) && FileReplacement_close(&b));
    ASSERT_TRUE(roomy || fs.leaveFree("filler", 2 * 4096));
    EXPECT_EQ(FileReplacement_commitBoth(&a, &b), roomy ? 0 : 1);
    EXPECT_EQ(a.keeping, FileReplacement_keptByCopy);
    EXPECT_TRUE(readFileBytes(first) == (roomy ? later : before));
    EXPECT_EQ(readFileBytes(second), roomy ? later : earlier);
    EXPECT_EQ(filesIn(fs.dir().path()), roomy ? (std::set<std::string>{"e.dmb", "x.dmb"})
                                              : (std::set<std::string>{"e.dmb", "x.dmb", "filler"}));
  }
}

// A rename still refused at the commit for a reason of the target (here:
// as if the target had become another mount) puts the bytes into the
// target in place. With room for them, the target holds the new file and
// the temporary is gone; where the file system fills up during that copy,
// the target holds part of it, and the temporary, the whole new file,
// stays and is recorded.
TEST(FileReplacement, CopyInPlaceThatCannotFinishKeepsTheWholeNewFile) {
  SmallTmpfs fs("256k");
  if (!fs.mounted()) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << fs.why();
  }
  const std::string target = fs.dir().file("x.dmb");
  const std::string bytes(40000, 'n');  // ten pages
  for (const bool roomy : {true, false}) {
    SCOPED_TRACE(roomy ? "roomy" : "full during the copy");
    writeFileBytes(target, earlier);
    const RefusedRenames refusals("onto:x.dmb:EXDEV", false);
    FileReplacement file;
    ASSERT_TRUE(FileReplacement_open(&file, target.c_str(), true));
    FileReplacementGuard unfinished(&file);
    fwrite(bytes.data(), 1, bytes.size(), file.stream);
    ASSERT_TRUE(FileReplacement_close(&file));
    const std::string temporary = file.temporary;
    // Full: the earlier file's page and three more are all the copy finds.
    ASSERT_TRUE(roomy || fs.leaveFree("filler", 3 * 4096));
    const bool committed = FileReplacement_commit(&file);
    const int error = errno;
    const std::string now = readFileBytes(target);
    if (roomy) {
      EXPECT_TRUE(committed);
      EXPECT_TRUE(now == bytes);
      EXPECT_FALSE(file.temporaryKept);
      EXPECT_EQ(filesIn(fs.dir().path()), std::set<std::string>{"x.dmb"});
      continue;
    }
    EXPECT_FALSE(committed);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_TRUE(file.temporaryKept);
    EXPECT_EQ(file.temporary, temporary);
    EXPECT_TRUE(readFileBytes(temporary) == bytes);
    EXPECT_LT(now.size(), bytes.size());
    EXPECT_EQ(bytes.compare(0, now.size(), now), 0);
    FileReplacement_abandon(&file);
    EXPECT_TRUE(fileExists(temporary));
    const std::string kept = temporary.substr(temporary.rfind('/') + 1);
    EXPECT_EQ(filesIn(fs.dir().path()), (std::set<std::string>{"x.dmb", "filler", kept}));
  }
}

// The pair where a target refuses the rename at the commit and the copy
// of the new bytes into it in place goes through, or stops short
// (full:NAME:BYTES): the
// earlier file is kept by a copy of its own bytes, not by a link to the
// inode the copy truncates, and is copied back where it fits. Where
// everything is back, nothing else is left; otherwise the records name
// every file that is not in its target, each whole.
struct StoppedCopy {
  const char *refused;
  int failed;              // what the commit returns
  std::string firstNow;    // what e.dmb holds afterwards
  std::string secondNow;   // what x.dmb holds afterwards
  bool firstEarlierKept;   // the earlier e.dmb named by earlierKept
  bool firstNewKept;       // the new e.dmb kept under its temporary
  bool secondEarlierKept;
  bool secondNewKept;
};

TEST(FileReplacement, PairWhoseCopyInPlaceStopsShortKeepsEveryFileWhole) {
  const StoppedCopy cases[] = {
      // With room, both copied in place: both new, no copy or temporary left.
      {"onto:e.dmb:EBUSY onto:x.dmb:EBUSY", 0, later, later, false, false, false, false},
      // The new e.dmb stops at byte 8, and so does the earlier one copied back.
      {"onto:e.dmb:EBUSY full:e.dmb:8", 1, earlier.substr(0, 8), earlier, true, true, false, true},
      // The earlier x.dmb (16 bytes) fits back where the new one stopped.
      {"onto:x.dmb:EBUSY full:x.dmb:20", 2, earlier, earlier, false, false, false, false},
      // Neither fits: e.dmb keeps the new file, x.dmb a part.
      {"onto:x.dmb:EBUSY full:x.dmb:8", 2, later, earlier.substr(0, 8), true, false, true, true},
  };
  TempDir dir;
  const std::string first = dir.file("e.dmb");
  const std::string second = dir.file("x.dmb");
  for (const StoppedCopy &c : cases) {
    SCOPED_TRACE(c.refused);
    for (const std::string &name : filesIn(dir.path())) {
      unlink(dir.file(name).c_str());
    }
    writeFileBytes(first, earlier);
    writeFileBytes(second, earlier);
    FileReplacement a;
    FileReplacement b;
    ASSERT_TRUE(FileReplacement_open(&a, first.c_str(), true, FileReplacement_firstOfTwo));
    ASSERT_TRUE(FileReplacement_open(&b, second.c_str(), true));
    EXPECT_EQ(a.keeping, FileReplacement_keptByLink);
    FileReplacementGuard aUnplaced(&a);
    FileReplacementGuard bUnplaced(&b);
    fputs(later.c_str(), a.stream);
    fputs(later.c_str(), b.stream);
    int failed = 0;
    {
      const RefusedRenames refusals(c.refused, false);
      failed = FileReplacement_commitBoth(&a, &b);
    }
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(readFileBytes(first), c.firstNow);
    EXPECT_EQ(readFileBytes(second), c.secondNow);
    std::set<std::string> expected{"e.dmb", "x.dmb"};
    const auto kept = [&](bool named, const std::string &name, const std::string &bytes) {
      EXPECT_EQ(!name.empty(), named) << name;
      if (named && !name.empty()) {
        EXPECT_EQ(readFileBytes(name), bytes) << name;
        expected.insert(name.substr(name.rfind('/') + 1));
      }
    };
    kept(c.firstEarlierKept, a.earlierKept, earlier);
    kept(c.firstNewKept, a.temporaryKept ? a.temporary : "", later);
    kept(c.secondEarlierKept, b.earlierKept, earlier);
    kept(c.secondNewKept, b.temporaryKept ? b.temporary : "", later);
    FileReplacement_abandon(&a);
    FileReplacement_abandon(&b);
    EXPECT_EQ(filesIn(dir.path()), expected);
  }
}

// A first file written in place from the open (its directory append-only)
// cannot be put back: where the second then fails, the first holds the new
// file as a plain write would leave it, the second its earlier one, and the
// new second file stays whole under its temporary, named by the record.
TEST(FileReplacement, PairWhoseFirstIsWrittenInPlaceKeepsTheNewSecondFile) {
  TempDir dir;
  const std::string inside = dir.file("log");
  ASSERT_EQ(mkdir(inside.c_str(), 0755), 0);
  const std::string first = inside + "/e.dmb";
  const std::string second = dir.file("x.dmb");
  writeFileBytes(first, earlier);
  writeFileBytes(second, earlier);
  AppendOnlyDirectory appendOnly(inside);
  if (!appendOnly.set()) {
    GTEST_SKIP() << appendOnly.why();
  }
  FileReplacement a;
  FileReplacement b;
  ASSERT_TRUE(FileReplacement_open(&a, first.c_str(), true, FileReplacement_firstOfTwo));
  ASSERT_TRUE(FileReplacement_open(&b, second.c_str(), true));
  FileReplacementGuard aUnplaced(&a);
  FileReplacementGuard bUnplaced(&b);
  EXPECT_EQ(a.form, FileReplacement_inPlace);
  fputs(later.c_str(), a.stream);
  fputs(later.c_str(), b.stream);
  int failed = 0;
  {
    const RefusedRenames refusals("onto:x.dmb:EIO", false);
    failed = FileReplacement_commitBoth(&a, &b);
  }
  EXPECT_EQ(failed, 2);
  EXPECT_EQ(readFileBytes(first), later);
  EXPECT_EQ(readFileBytes(second), earlier);
  EXPECT_TRUE(a.earlierKept.empty());
  EXPECT_FALSE(a.temporaryKept);
  EXPECT_TRUE(b.earlierKept.empty());
  ASSERT_TRUE(b.temporaryKept);
  EXPECT_EQ(readFileBytes(b.temporary), later);
  EXPECT_EQ(filesIn(inside), std::set<std::string>{"e.dmb"});
  EXPECT_EQ(filesIn(dir.path()),
            (std::set<std::string>{"log", "x.dmb", b.temporary.substr(b.temporary.rfind('/') + 1)}));
}

}  // namespace
