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

// Where no rename may replace the target: the finished temporary's bytes
// written into it in place, as a plain write would have put them. true
// when every byte reached the file; the temporary is then removed. Where
// the copy began but could not finish, the target holds part of the new
// file and the temporary stays, the one whole copy (temporaryKept); where
// it could not begin, the target is as it was and the temporary is removed.
bool writeTemporaryIntoTarget(FileReplacement *file) {
  const int from = open(file->temporary.c_str(), O_RDONLY | O_CLOEXEC);
  const int to = from < 0 ? -1
                          : open(file->target.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  bool ok = from >= 0 && to >= 0 && copyBytes(from, to);
  int error = errno;
  if (to >= 0 && close(to) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (from >= 0) {
    close(from);
  }
  if (ok || to < 0) {
    unlink(file->temporary.c_str());
    file->temporary.clear();
  } else {
    file->temporaryKept = true;
  }
  errno = error;
  return ok;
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

// The earlier file a first of two took the place of, while it can still be
// put back: kept under a name of its own beside the target, or none when
// the target was new.
struct EarlierFile {
  bool restorable = false;
  std::string kept;
};

void dropEarlier(EarlierFile *earlier) {
  if (!earlier->kept.empty()) {
    unlink(earlier->kept.c_str());
  }
  *earlier = EarlierFile{};
}

// Puts the first of two in place, keeping the earlier file as the open
// decided: exchanged with the temporary's name in one step, or a hard link
// or a copy made first. Where the way the open found fails for this target
// (or the open asked for none), a copy keeps it, and the record says so.
// false, with nothing renamed, where even a copy cannot be made, or where
// the target cannot be replaced; a target written into in place cannot be
// put back.
bool replaceFirstOfTwo(FileReplacement *file, EarlierFile *earlier) {
  struct stat st;
  if (lstat(file->target.c_str(), &st) == 0) {
    if (file->keeping == FileReplacement_keptByExchange &&
        renameat2(AT_FDCWD, file->temporary.c_str(), AT_FDCWD, file->target.c_str(),
                  RENAME_EXCHANGE) == 0) {
      earlier->restorable = true;
      earlier->kept = file->temporary;
      file->temporary.clear();
      return true;
    }
    if (file->keeping == FileReplacement_keptByLink) {
      earlier->kept = linkBeside(file->target);
    }
    if (earlier->kept.empty()) {
      file->keeping = FileReplacement_keptByCopy;
      earlier->kept = copyBeside(file->target);
    }
    if (earlier->kept.empty()) {
      return false;
    }
  }
  bool renamed = false;
  const bool placed = replaceTarget(file, &renamed);
  earlier->restorable = renamed;
  if (!earlier->restorable) {
    const int error = errno;
    dropEarlier(earlier);
    errno = error;
  }
  return placed;
}

// Puts the earlier file back in place of a replacement, or removes the new
// file where there was none. What cannot be put back stays under its kept
// name rather than be lost.
void restoreEarlier(const std::string &target, EarlierFile *earlier) {
  if (!earlier->restorable) {
    return;
  }
  if (earlier->kept.empty()) {
    unlink(target.c_str());
  } else if (rename(earlier->kept.c_str(), target.c_str()) != 0) {
    return;
  }
  *earlier = EarlierFile{};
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
  if (!firstComplete || !secondComplete || first->form == FileReplacement_inPlace) {
    // Nothing to put back: an incomplete file fails before anything moves,
    // and a first file written in place is there already.
    const int failed = !firstComplete ? 1 : (!secondComplete || !FileReplacement_commit(second) ? 2 : 0);
    const int error = errno;
    FileReplacement_abandon(first);
    FileReplacement_abandon(second);
    errno = error;
    return failed;
  }
  EarlierFile earlier;
  if (!replaceFirstOfTwo(first, &earlier)) {
    const int error = errno;
    FileReplacement_abandon(first);
    FileReplacement_abandon(second);
    errno = error;
    return 1;
  }
  if (FileReplacement_commit(second)) {
    dropEarlier(&earlier);
    return 0;
  }
  const int error = errno;
  restoreEarlier(first->target, &earlier);
  errno = error;
  return 2;
}

void FileReplacement_abandon(FileReplacement *file) {
  FileReplacement_close(file);
  if (!file->temporary.empty() && !file->temporaryKept) {
    unlink(file->temporary.c_str());
    file->temporary.clear();
  }
}
