#include "platform/file_replacement.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// A rename refused for a reason of the target rather than of the data: a
// mount point (EBUSY), another mount (EXDEV), a sticky directory (EPERM).
bool renameRefusedByTarget(int error) {
  return error == EBUSY || error == EXDEV || error == EPERM;
}

bool openInPlace(FileReplacement *file, const char *name, bool binary) {
  file->target = name;
  file->temporary.clear();
  file->stream = fopen(name, binary ? "wb" : "w");
  return file->stream != nullptr;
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

// Whether a rename over an existing target is refused whatever is written:
// a file in a sticky directory that neither it nor its directory lets the
// process remove, and a file that is a mount point of its own (a file
// bind-mounted over it).
bool renameRefusedAtTarget(const std::string &target, const struct stat &file,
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

// A file of its own beside the target: "." + the target's name + ".XXXXXX",
// the name cut short (never inside a UTF-8 character) where that would
// pass the file system's limit for a name. Its descriptor, or -1 with errno.
int makeTemporary(const FilePathParts &parts, std::string *name) {
  const std::string suffix = ".XXXXXX";
  const std::string directory = FilePath_directoryName(parts);
  long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
  if (limit <= 0) {
    limit = NAME_MAX;
  }
  const size_t room = static_cast<size_t>(limit) > suffix.size() + 1
                          ? static_cast<size_t>(limit) - suffix.size() - 1
                          : 0;
  std::string last = parts.last;
  if (last.size() > room) {
    size_t keep = room;
    while (keep > 0 && (static_cast<unsigned char>(last[keep]) & 0xC0) == 0x80) {
      --keep;
    }
    last.resize(keep);
  }
  const std::string pattern = parts.directory + "." + last + suffix;
  std::vector<char> chars(pattern.begin(), pattern.end());
  chars.push_back('\0');
  const int fd = mkostemp(chars.data(), O_CLOEXEC);
  if (fd >= 0) {
    *name = chars.data();
  }
  return fd;
}

// Where no rename may replace the target: the finished temporary's bytes
// copied into it in place, as a plain write would have put them; the
// temporary is removed either way. true when every byte reached the file.
bool copyInPlace(FileReplacement *file) {
  const int from = open(file->temporary.c_str(), O_RDONLY | O_CLOEXEC);
  const int to = from < 0 ? -1
                          : open(file->target.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  bool ok = from >= 0 && to >= 0;
  int error = errno;
  std::vector<char> buffer(1 << 16);
  while (ok) {
    const ssize_t n = read(from, buffer.data(), buffer.size());
    if (n == 0) {
      break;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    ok = n > 0;
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t written = write(to, buffer.data() + done, static_cast<size_t>(n - done));
      if (written < 0 && errno == EINTR) {
        continue;
      }
      ok = written > 0;
      done += ok ? written : 0;
    }
    error = ok ? error : errno;
  }
  if (to >= 0 && close(to) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (from >= 0) {
    close(from);
  }
  unlink(file->temporary.c_str());
  file->temporary.clear();
  errno = error;
  return ok;
}

// Puts a finished temporary in place of its target: renamed over it, or
// copied into it where the target refuses the rename. *renamed tells which.
bool putInPlace(FileReplacement *file, bool *renamed) {
  *renamed = rename(file->temporary.c_str(), file->target.c_str()) == 0;
  if (*renamed) {
    file->temporary.clear();
    return true;
  }
  return renameRefusedByTarget(errno) && copyInPlace(file);
}

// The earlier file a replacement took the place of, while it can still be
// put back: kept under a name of its own beside the target, or none when
// the target is new.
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

// A hard link to the target under a free name beside it; "" when none can
// be made (a file system without hard links, a file the process may not
// link).
std::string linkEarlier(const std::string &target) {
  const FilePathParts parts = FilePath_split(target);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name;
    const int fd = makeTemporary(parts, &name);
    if (fd < 0) {
      return std::string();
    }
    // The name was free: link claims it again, unless another file just did.
    close(fd);
    unlink(name.c_str());
    if (link(target.c_str(), name.c_str()) == 0) {
      return name;
    }
    if (errno != EEXIST) {
      return std::string();
    }
  }
  return std::string();
}

// Puts a finished temporary in place and keeps the earlier file where it
// can: exchanged with the temporary's name in one step, or else a hard
// link made first. A target copied into in place cannot be put back.
bool replaceKeepingEarlier(FileReplacement *file, EarlierFile *earlier) {
  struct stat st;
  const bool existed = lstat(file->target.c_str(), &st) == 0;
  if (existed && renameat2(AT_FDCWD, file->temporary.c_str(), AT_FDCWD, file->target.c_str(),
                           RENAME_EXCHANGE) == 0) {
    earlier->restorable = true;
    earlier->kept = file->temporary;
    file->temporary.clear();
    return true;
  }
  if (existed) {
    earlier->kept = linkEarlier(file->target);
  }
  bool renamed = false;
  const bool placed = putInPlace(file, &renamed);
  earlier->restorable = renamed && (!existed || !earlier->kept.empty());
  if (!earlier->restorable) {
    dropEarlier(earlier);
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

bool FileReplacement_open(FileReplacement *file, const char *name, bool binary) {
  *file = FileReplacement{};
  // The form is decided from what the kernel reaches through the name.
  struct stat reached;
  const bool exists = stat(name, &reached) == 0;
  if ((!exists && errno != ENOENT) || (exists && !S_ISREG(reached.st_mode))) {
    return openInPlace(file, name, binary);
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
    return openInPlace(file, name, binary);
  }
  // A file the process may not write stays refused, as a plain open refuses it.
  if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return false;
  }
  const FilePathParts parts = FilePath_split(target);
  if (exists && renameRefusedAtTarget(target, st, FilePath_directoryName(parts))) {
    return openInPlace(file, name, binary);
  }
  std::string temporary;
  const int fd = makeTemporary(parts, &temporary);
  if (fd < 0) {
    return noTemporaryHere(errno) ? openInPlace(file, name, binary) : false;
  }
  if (exists && fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Owner and group stay the process's own where it may not give them away.
  }
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
  FILE *stream = fchmod(fd, mode) == 0 ? fdopen(fd, binary ? "wb" : "w") : nullptr;
  if (stream == nullptr) {
    close(fd);
    unlink(temporary.c_str());
    return openInPlace(file, name, binary);
  }
  file->stream = stream;
  file->target = target;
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
  if (file->temporary.empty()) {
    return file->complete;
  }
  bool renamed = false;
  if (file->complete && putInPlace(file, &renamed)) {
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
  if (!firstComplete || !secondComplete || first->temporary.empty()) {
    // Nothing to put back: an incomplete file fails before anything moves,
    // and a first file written in place is there already.
    const int failed = !firstComplete ? 1 : (!secondComplete || !FileReplacement_commit(second) ? 2 : 0);
    FileReplacement_abandon(first);
    FileReplacement_abandon(second);
    return failed;
  }
  EarlierFile earlier;
  if (!replaceKeepingEarlier(first, &earlier)) {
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
  if (!file->temporary.empty()) {
    unlink(file->temporary.c_str());
    file->temporary.clear();
  }
}
