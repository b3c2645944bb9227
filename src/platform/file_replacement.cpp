#include "platform/file_replacement.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "platform/file_paths.h"

namespace {

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// A failure to make the temporary file that says the directory takes none
// (rather than that the file system is full or the process out of means):
// the target is then written in place.
bool noTemporaryHere(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG;
}

// A rename failure that is the target's doing rather than the data's: a
// mount point (EBUSY), another mount (EXDEV), a sticky or append-only
// directory (EPERM). The bytes then go into the target in place.
bool renameFailedForTheTarget(int error) {
  return error == EBUSY || error == EXDEV || error == EPERM;
}

// Whether the process may remove files of other owners from sticky
// directories (CAP_FOWNER in its effective set).
bool overridesOwnership() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) {
    return geteuid() == 0;
  }
  return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// Whether no rename may replace an existing target, whatever is written:
// a file in a sticky directory that neither it nor its directory lets the
// process remove, and a file that is a mount point of its own (a file
// bind-mounted over it).
bool targetTakesNoRename(const std::string &target, const struct stat &file,
                         const std::string &directory) {
  struct stat parent;
  if (stat(directory.c_str(), &parent) != 0) {
    return false;
  }
  const uid_t self = geteuid();
  if ((parent.st_mode & S_ISVTX) != 0 && file.st_uid != self && parent.st_uid != self &&
      !overridesOwnership()) {
    return true;
  }
  struct statx fileMount;
  struct statx directoryMount;
  return statx(AT_FDCWD, target.c_str(), 0, STATX_MNT_ID, &fileMount) == 0 &&
         statx(AT_FDCWD, directory.c_str(), 0, STATX_MNT_ID, &directoryMount) == 0 &&
         (fileMount.stx_mask & directoryMount.stx_mask & STATX_MNT_ID) != 0 &&
         fileMount.stx_mnt_id != directoryMount.stx_mnt_id;
}

// Whether the directory lets files be added and written but none renamed
// or removed (append-only, or immutable): a temporary made there could
// neither replace the target nor be removed again.
bool directoryRefusesRenames(const std::string &directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  int flags = 0;
  const bool known = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  close(fd);
  return known && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// A name of its own beside the target, not yet taken when it was drawn:
// "." + the target's name + "." + six random characters, the name cut
// short (never inside a UTF-8 character) where that would pass the file
// system's limit for a name.
std::string nameBeside(const FilePathParts &parts) {
  static const char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const size_t suffix = 7;  // "." and six characters
  long limit = pathconf(FilePath_directoryName(parts).c_str(), _PC_NAME_MAX);
  if (limit <= 0) {
    limit = NAME_MAX;
  }
  const size_t room =
      static_cast<size_t>(limit) > suffix + 1 ? static_cast<size_t>(limit) - suffix - 1 : 0;
  std::string last = parts.last;
  if (last.size() > room) {
    size_t keep = room;
    while (keep > 0 && (static_cast<unsigned char>(last[keep]) & 0xC0) == 0x80) {
      --keep;
    }
    last.resize(keep);
  }
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // Without the kernel's random bytes, the process, the clock and a count
    // tell the names apart.
    static unsigned long long drawn = 0;
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long mixed = (static_cast<unsigned long long>(getpid()) << 32) ^
                                     static_cast<unsigned long long>(now.tv_nsec) ^
                                     (++drawn * 0x9E3779B97F4A7C15ull);
    for (size_t k = 0; k < sizeof random; ++k) {
      random[k] = static_cast<unsigned char>(mixed >> (8 * k));
    }
  }
  std::string name = parts.directory + "." + last + ".";
  for (const unsigned char r : random) {
    name += letters[r % (sizeof letters - 1)];
  }
  return name;
}

// How many names are drawn before a name beside the target is given up.
const int namesDrawn = 100;

// A new empty file beside the target under a name of its own (nameBeside),
// open for reading and writing. Its descriptor, or -1 with errno.
int makeFileBeside(const FilePathParts &parts, std::string *name) {
  for (int attempt = 0; attempt < namesDrawn; ++attempt) {
    const std::string drawn = nameBeside(parts);
    const int fd = open(drawn.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *name = drawn;
      return fd;
    }
    if (errno != EEXIST) {
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// A hard link to the file beside it under a name of its own; "" with errno
// when none can be made (a file system without hard links, a file the
// process may not link).
std::string linkBeside(const std::string &path) {
  const FilePathParts parts = FilePath_split(path);
  for (int attempt = 0; attempt < namesDrawn; ++attempt) {
    const std::string drawn = nameBeside(parts);
    if (link(path.c_str(), drawn.c_str()) == 0) {
      return drawn;
    }
    if (errno != EEXIST) {
      return std::string();
    }
  }
  errno = EEXIST;
  return std::string();
}

// Copies everything from one descriptor to the other, each at its offset.
// true when every byte arrived; false with errno otherwise.
bool copyBytes(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = read(from, buffer.data(), buffer.size());
    if (n == 0) {
      return true;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t written = write(to, buffer.data() + done, static_cast<size_t>(n - done));
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written <= 0) {
        if (written == 0) errno = EIO;
        return false;
      }
      done += written;
    }
  }
}

// Gives a new file the owner and group of the file it stands for, or the
// group alone; where the process may give away neither, they stay its own.
void takeOwnerAndGroup(int fd, const struct stat &st) {
  if (fchown(fd, st.st_uid, st.st_gid) != 0) {
    (void)!fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  }
}

// A copy of the earlier file beside it, with its permission bits and,
// where the process may set them, its owner and group, so that renaming it
// back puts the earlier file in place as it was; "" with errno (nothing
// left) when it cannot be made whole.
std::string copyBeside(const std::string &path) {
  const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (from < 0 || fstat(from, &st) != 0) {
    const int error = errno;
    if (from >= 0) close(from);
    errno = error;
    return std::string();
  }
  std::string name;
  const int to = makeFileBeside(FilePath_split(path), &name);
  bool ok = to >= 0;
  if (ok) {
    takeOwnerAndGroup(to, st);
  }
  ok = ok && fchmod(to, st.st_mode & 07777) == 0 && copyBytes(from, to);
  int error = errno;
  if (to >= 0 && close(to) != 0 && ok) {
    ok = false;
    error = errno;
  }
  close(from);
  if (!ok && to >= 0) {
    unlink(name.c_str());
  }
  errno = error;
  return ok ? name : std::string();
}

// How the file system of the directory lets the earlier file of a first
// of two be kept, asked on names of the replacement's own: a hard link to
// the temporary, or else an exchange of the temporary with a probe file
// (which is removed again); where it offers neither, a copy. *temporary
// still names the temporary afterwards.
FileReplacementKeeping keepingOffered(const FilePathParts &parts, std::string *temporary) {
  const std::string linked = linkBeside(*temporary);
  if (!linked.empty()) {
    unlink(linked.c_str());
    return FileReplacement_keptByLink;
  }
  std::string probe;
  const int fd = makeFileBeside(parts, &probe);
  if (fd < 0) {
    return FileReplacement_keptByCopy;
  }
  close(fd);
  if (renameat2(AT_FDCWD, probe.c_str(), AT_FDCWD, temporary->c_str(), RENAME_EXCHANGE) != 0) {
    unlink(probe.c_str());
    return FileReplacement_keptByCopy;
  }
  // The temporary is under the probe's name now: back to its own, over the
  // empty probe file; or else it keeps the probe's name.
  if (rename(probe.c_str(), temporary->c_str()) != 0) {
    unlink(temporary->c_str());
    *temporary = probe;
  }
  return FileReplacement_keptByExchange;
}

// Opens the name itself for writing, as fopen would.
bool openThroughTheName(FileReplacement *file, const char *name, bool binary) {
  file->target = name;
  file->temporary.clear();
  file->form = FileReplacement_inPlace;
  file->keeping = FileReplacement_nothingKept;
  file->stream = fopen(name, binary ? "wb" : "w");
  return file->stream != nullptr;
}

// How a copy of a whole file into a target in place ended.
enum CopyInPlace {
  CopyInPlace_done,      // the target holds every byte of the file
  CopyInPlace_notBegun,  // the target is as it was
  CopyInPlace_cutShort,  // the target was truncated and holds part of the file
};

// Writes the bytes of the file from into the target in place, through the
// target's own inode (truncated first), as a plain write would put them.
// from is left as it is; errno tells why a copy did not end done.
CopyInPlace copyIntoTarget(const std::string &from, const std::string &target) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return CopyInPlace_notBegun;
  }
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  if (out < 0) {
    const int error = errno;
    close(in);
    errno = error;
    return CopyInPlace_notBegun;
  }
  bool ok = copyBytes(in, out);
  int error = errno;
  if (close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  close(in);
  errno = error;
  return ok ? CopyInPlace_done : CopyInPlace_cutShort;
}

// Where no rename may replace the target: the finished temporary's bytes
// written into it in place, as a plain write would have put them. true
// when every byte reached the file; the temporary is then removed. Where
// the copy began but could not finish, the target holds part of the new
// file and the temporary stays, the one whole copy (temporaryKept); where
// it could not begin, the target is as it was and the temporary is removed.
bool writeTemporaryIntoTarget(FileReplacement *file) {
  const CopyInPlace copied = copyIntoTarget(file->temporary, file->target);
  const int error = errno;
  if (copied == CopyInPlace_cutShort) {
    file->temporaryKept = true;
  } else {
    unlink(file->temporary.c_str());
    file->temporary.clear();
  }
  errno = error;
  return copied == CopyInPlace_done;
}

// Puts a finished temporary in place of its target: renamed over it, or
// written into it where the target refuses the rename. *renamed tells which.
bool replaceTarget(FileReplacement *file, bool *renamed) {
  *renamed = rename(file->temporary.c_str(), file->target.c_str()) == 0;
  if (*renamed) {
    file->temporary.clear();
    return true;
  }
  return renameFailedForTheTarget(errno) && writeTemporaryIntoTarget(file);
}

// One file of a pair while the pair is committed: what its target holds,
// and where the earlier file and the new one are kept whole besides.
// The new file is whole in the replacement's temporary while that is
// named, and in the target once the target holds it.
enum TargetHolds { Target_earlier, Target_new, Target_part };

struct PairFile {
  FileReplacement *file = nullptr;
  bool hadEarlier = false;     // the target existed when the commit began
  std::string earlier;         // a name beside holding the earlier file whole, or ""
  bool earlierIsLink = false;  // earlier is a hard link: the target's own inode
  TargetHolds holds = Target_earlier;  // Target_earlier: also "absent as before"
};

PairFile pairFile(FileReplacement *file) {
  PairFile pair;
  pair.file = file;
  struct stat st;
  pair.hadEarlier = lstat(file->target.c_str(), &st) == 0;
  if (file->form == FileReplacement_inPlace) {
    pair.holds = Target_new;  // there already: nothing to keep or to put back
  }
  return pair;
}

void removeName(std::string *name) {
  if (!name->empty()) {
    unlink(name->c_str());
    name->clear();
  }
}

// Keeps the earlier file beside its target, as the open decided: a hard
// link, or a copy where no link can be made, where the open asked for
// none, or where byCopy asks for the file's own bytes (a link shares the
// target's inode, which a copy in place truncates). false, with errno,
// where no keeper can be made; an earlier link then stays the keeper.
bool keepEarlier(PairFile *pair, bool byCopy) {
  FileReplacement *file = pair->file;
  if (!pair->hadEarlier || (!pair->earlier.empty() && !(byCopy && pair->earlierIsLink))) {
    return true;
  }
  if (pair->earlier.empty() && !byCopy && file->keeping == FileReplacement_keptByLink) {
    pair->earlier = linkBeside(file->target);
    pair->earlierIsLink = !pair->earlier.empty();
    if (pair->earlierIsLink) {
      return true;
    }
  }
  file->keeping = FileReplacement_keptByCopy;
  const std::string copy = copyBeside(file->target);
  if (copy.empty()) {
    return false;
  }
  removeName(&pair->earlier);
  pair->earlier = copy;
  pair->earlierIsLink = false;
  return true;
}

// Puts the new file in place of the target: renamed over it (for the
// first of two, after its earlier file is kept beside it, or exchanged
// with it in one step), or, where the target refuses the rename, copied
// into it in place once the earlier file is kept by a copy of its bytes;
// the temporary then stays until the pair is over. true when the target
// holds the new file; false, with errno, when it holds the earlier file
// (nothing done) or part of the new one (a copy cut short).
bool putNew(PairFile *pair, bool keepFirst) {
  FileReplacement *file = pair->file;
  if (pair->holds == Target_new) {
    return true;
  }
  if (keepFirst && pair->hadEarlier && file->keeping == FileReplacement_keptByExchange) {
    if (renameat2(AT_FDCWD, file->temporary.c_str(), AT_FDCWD, file->target.c_str(),
                  RENAME_EXCHANGE) == 0) {
      pair->earlier = file->temporary;
      file->temporary.clear();
      pair->holds = Target_new;
      return true;
    }
    file->keeping = FileReplacement_keptByCopy;
  }
  if (keepFirst && !keepEarlier(pair, file->keeping == FileReplacement_keptByCopy)) {
    return false;
  }
  if (rename(file->temporary.c_str(), file->target.c_str()) == 0) {
    file->temporary.clear();
    pair->holds = Target_new;
    return true;
  }
  if (!renameFailedForTheTarget(errno) || !keepEarlier(pair, true)) {
    return false;
  }
  const CopyInPlace copied = copyIntoTarget(file->temporary, file->target);
  if (copied != CopyInPlace_notBegun) {
    pair->holds = copied == CopyInPlace_done ? Target_new : Target_part;
  }
  return copied == CopyInPlace_done;
}

// Puts the earlier file back in place of the target (removes the new one
// where there was none): renamed back, or copied back in place where the
// target refuses the rename, once the new file is whole beside it. true
// when the target holds the earlier file again. What is not put back
// stays whole under its name.
bool putEarlierBack(PairFile *pair) {
  FileReplacement *file = pair->file;
  if (pair->holds == Target_earlier) {
    return true;
  }
  if (file->form == FileReplacement_inPlace) {
    return false;  // written in place from the open: nothing kept to put back
  }
  if (!pair->hadEarlier) {
    if (unlink(file->target.c_str()) != 0 && errno != ENOENT) {
      return false;
    }
    pair->holds = Target_earlier;
    return true;
  }
  if (pair->earlier.empty()) {
    return false;
  }
  if (rename(pair->earlier.c_str(), file->target.c_str()) == 0) {
    pair->earlier.clear();
    pair->holds = Target_earlier;
    return true;
  }
  if (!renameFailedForTheTarget(errno)) {
    return false;
  }
  if (pair->holds == Target_new && file->temporary.empty()) {
    file->temporary = copyBeside(file->target);
    if (file->temporary.empty()) {
      return false;
    }
  }
  const CopyInPlace copied = copyIntoTarget(pair->earlier, file->target);
  if (copied == CopyInPlace_done) {
    removeName(&pair->earlier);
    pair->holds = Target_earlier;
    return true;
  }
  if (copied == CopyInPlace_cutShort) {
    pair->holds = Target_part;
  }
  return false;
}

// The end of a pair's commit. Where both targets hold what they should
// (both new files, or after a failure both earlier ones), nothing else
// stays. Otherwise nothing whole is removed: a new file that is not in its
// target stays under its temporary (temporaryKept), an earlier one under
// the name beside that keeps it (earlierKept).
void endPair(PairFile *first, PairFile *second, bool committed) {
  const bool clean = committed || (first->holds == Target_earlier &&
                                   second->holds == Target_earlier);
  for (PairFile *pair : {first, second}) {
    FileReplacement *file = pair->file;
    if (clean || pair->holds == Target_new) {
      removeName(&file->temporary);
    } else {
      file->temporaryKept = !file->temporary.empty();
    }
    if (clean || pair->holds == Target_earlier) {
      removeName(&pair->earlier);
    } else {
      file->earlierKept = pair->earlier;
    }
  }
}

}  // namespace

bool FileReplacement_open(FileReplacement *file, const char *name, bool binary,
                          FileReplacementUse use) {
  *file = FileReplacement{};
  // The form is decided from what the kernel reaches through the name.
  struct stat reached;
  const bool exists = stat(name, &reached) == 0;
  if ((!exists && errno != ENOENT) || (exists && !S_ISREG(reached.st_mode))) {
    return openThroughTheName(file, name, binary);
  }
  // A name that reaches its file through an open descriptor, or whose
  // links read otherwise than the kernel follows them, is written where
  // the kernel leads.
  bool throughProcess = false;
  const std::string target = FilePath_followLinks(name, &throughProcess);
  struct stat st;
  const bool targetExists = lstat(target.c_str(), &st) == 0;
  if (throughProcess || targetExists != exists ||
      (exists && (st.st_dev != reached.st_dev || st.st_ino != reached.st_ino))) {
    return openThroughTheName(file, name, binary);
  }
  // A file the process may not write stays refused, as a plain open refuses it.
  if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return false;
  }
  const FilePathParts parts = FilePath_split(target);
  const std::string directory = FilePath_directoryName(parts);
  if (directoryRefusesRenames(directory) ||
      (exists && targetTakesNoRename(target, st, directory))) {
    return openThroughTheName(file, name, binary);
  }
  std::string temporary;
  const int fd = makeFileBeside(parts, &temporary);
  if (fd < 0) {
    return noTemporaryHere(errno) ? openThroughTheName(file, name, binary) : false;
  }
  if (exists) {
    takeOwnerAndGroup(fd, st);
  }
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
  FILE *stream = fchmod(fd, mode) == 0 ? fdopen(fd, binary ? "wb" : "w") : nullptr;
  if (stream == nullptr) {
    close(fd);
    unlink(temporary.c_str());
    return openThroughTheName(file, name, binary);
  }
  file->stream = stream;
  file->target = target;
  file->form = FileReplacement_byRename;
  if (!exists) {
    file->keeping = FileReplacement_nothingKept;
  } else if (use == FileReplacement_firstOfTwo) {
    file->keeping = keepingOffered(parts, &temporary);
  } else {
    file->keeping = FileReplacement_keptByRename;
  }
  file->temporary = temporary;
  return true;
}

bool FileReplacement_close(FileReplacement *file) {
  if (file->stream == nullptr) {
    return file->complete;
  }
  const bool flushed = fflush(file->stream) == 0 && ferror(file->stream) == 0;
  const bool closed = fclose(file->stream) == 0;
  file->stream = nullptr;
  file->complete = flushed && closed;
  return file->complete;
}

bool FileReplacement_commit(FileReplacement *file) {
  FileReplacement_close(file);
  if (file->form == FileReplacement_inPlace || file->temporary.empty()) {
    return file->complete;
  }
  bool renamed = false;
  if (file->complete && replaceTarget(file, &renamed)) {
    return true;
  }
  const int error = errno;
  FileReplacement_abandon(file);
  errno = error;
  return false;
}

int FileReplacement_commitBoth(FileReplacement *first, FileReplacement *second) {
  if (first == nullptr || second == nullptr) {
    FileReplacement *only = first != nullptr ? first : second;
    return only == nullptr || FileReplacement_commit(only) ? 0 : (only == first ? 1 : 2);
  }
  const bool firstComplete = FileReplacement_close(first);
  const bool secondComplete = FileReplacement_close(second);
  if (!firstComplete || !secondComplete) {
    // An incomplete file fails before anything moves.
    const int error = errno;
    FileReplacement_abandon(first);
    FileReplacement_abandon(second);
    errno = error;
    return !firstComplete ? 1 : 2;
  }
  PairFile one = pairFile(first);
  PairFile two = pairFile(second);
  int failed = 0;
  int error = 0;
  if (!putNew(&one, true)) {
    failed = 1;
    error = errno;
    putEarlierBack(&one);
  } else if (!putNew(&two, false)) {
    failed = 2;
    error = errno;
    // The first goes back only where the second holds its earlier file
    // again: otherwise both new files stay whole, one in place.
    if (putEarlierBack(&two)) {
      putEarlierBack(&one);
    }
  }
  endPair(&one, &two, failed == 0);
  errno = error;
  return failed;
}

void FileReplacement_abandon(FileReplacement *file) {
  FileReplacement_close(file);
  if (!file->temporary.empty() && !file->temporaryKept) {
    unlink(file->temporary.c_str());
    file->temporary.clear();
  }
}
