#include "platform/file_replacement.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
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

bool openInPlace(FileReplacement *file, const char *name, bool binary) {
  file->target = name;
  file->temporary.clear();
  file->stream = fopen(name, binary ? "wb" : "w");
  return file->stream != nullptr;
}

}  // namespace

bool FileReplacement_open(FileReplacement *file, const char *name, bool binary) {
  *file = FileReplacement{};
  const std::string target = FilePath_followLinks(name);
  struct stat st;
  const bool exists = lstat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    return openInPlace(file, name, binary);
  }
  // A file the process may not write stays refused, as a plain open refuses it.
  if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return false;
  }
  const FilePathParts parts = FilePath_split(target);
  const std::string pattern = parts.directory + "." + parts.last + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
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
    unlink(temporary.data());
    return openInPlace(file, name, binary);
  }
  file->stream = stream;
  file->target = target;
  file->temporary = temporary.data();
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
  if (!file->complete || rename(file->temporary.c_str(), file->target.c_str()) != 0) {
    const int error = errno;
    FileReplacement_abandon(file);
    errno = error;
    return false;
  }
  file->temporary.clear();
  return true;
}

void FileReplacement_abandon(FileReplacement *file) {
  FileReplacement_close(file);
  if (!file->temporary.empty()) {
    unlink(file->temporary.c_str());
    file->temporary.clear();
  }
}
