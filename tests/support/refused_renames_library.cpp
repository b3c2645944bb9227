// A file system's refusals, put in front of the C library's calls: loaded
// into a run of the program (LD_PRELOAD) or linked into a test program,
// it makes rename, renameat, renameat2, link and linkat fail, and write
// run out of room, as the environment's REFUSED_RENAMES asks, and passes
// every other call on.
// REFUSED_RENAMES holds words separated by blanks:
//   exchange           renameat2 with RENAME_EXCHANGE fails with EINVAL
//   link               link and linkat fail with EPERM
//   onto:NAME:ERROR    a rename whose new name ends in the component NAME
//                      fails with ERROR (EIO, EXDEV, EBUSY or EPERM)
//   onto:NAME:ERROR:K  the same, after the first K renames onto NAME of
//                      the process, which pass
//   full:NAME:BYTES    a write(2) into a regular file whose name ends in the
//                      component NAME stops at byte BYTES of the file with
//                      ENOSPC, as a file system that fills up there (the
//                      bytes before it are written)
// as on exFAT and FAT, many FUSE and network file systems, a file that
// became a mount point, and a full disk. Several onto and full words may
// be given, for different names. The C library's own writes (stdio's
// buffers) do not pass through write and are not stopped.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Onto {
  std::string name;  // the last component of a new name whose renames fail
  int error = 0;
  long passing = 0;  // renames onto it that pass first
};

struct Full {
  std::string name;  // the last component of a file whose writes stop
  long long bytes = 0;
};

struct Refusals {
  bool exchange = false;
  bool link = false;
  std::vector<Onto> onto;
  std::vector<Full> full;
};

int errorNamed(const std::string &word) {
  if (word == "EXDEV") return EXDEV;
  if (word == "EBUSY") return EBUSY;
  if (word == "EPERM") return EPERM;
  return EIO;
}

// The fields of a word after its kind, split at the colons.
std::vector<std::string> fieldsOf(const std::string &word, size_t from) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream rest(word.substr(from));
  while (std::getline(rest, field, ':')) {
    fields.push_back(field);
  }
  return fields;
}

// Read at each call: a test sets and lifts the refusals as it goes.
Refusals refusals() {
  Refusals r;
  const char *given = getenv("REFUSED_RENAMES");
  std::istringstream words(given != nullptr ? given : "");
  std::string word;
  while (words >> word) {
    if (word == "exchange") {
      r.exchange = true;
    } else if (word == "link") {
      r.link = true;
    } else if (word.rfind("onto:", 0) == 0) {
      const std::vector<std::string> f = fieldsOf(word, 5);
      Onto onto;
      onto.name = f.empty() ? "" : f[0];
      onto.error = errorNamed(f.size() > 1 ? f[1] : "");
      onto.passing = f.size() > 2 ? atol(f[2].c_str()) : 0;
      r.onto.push_back(onto);
    } else if (word.rfind("full:", 0) == 0) {
      const std::vector<std::string> f = fieldsOf(word, 5);
      if (f.size() == 2) r.full.push_back(Full{f[0], atoll(f[1].c_str())});
    }
  }
  return r;
}

bool endsInComponent(const char *path, const std::string &last) {
  if (path == nullptr || last.empty()) return false;
  const char *slash = strrchr(path, '/');
  return last == (slash != nullptr ? slash + 1 : path);
}

// The refusal a rename onto newPath meets, or 0. The renames onto each
// name are counted in the process.
int renameRefusal(const char *newPath, unsigned int flags) {
  const Refusals r = refusals();
  if ((flags & RENAME_EXCHANGE) != 0 && r.exchange) return EINVAL;
  static std::map<std::string, long> seen;
  for (const Onto &onto : r.onto) {
    if (endsInComponent(newPath, onto.name) && ++seen[onto.name] > onto.passing) {
      return onto.error;
    }
  }
  return 0;
}

// The byte of the file behind fd at which its writes stop, or -1.
long long writeLimit(int fd) {
  const char *given = getenv("REFUSED_RENAMES");
  if (given == nullptr || strstr(given, "full:") == nullptr) return -1;
  const Refusals r = refusals();
  if (r.full.empty()) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
  if (length <= 0) return -1;
  path[length] = '\0';
  for (const Full &full : r.full) {
    if (endsInComponent(path, full.name)) return full.bytes;
  }
  return -1;
}

template <typename F>
F next(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int refused(int error) {
  errno = error;
  return -1;
}

}  // namespace

extern "C" {

int rename(const char *oldPath, const char *newPath) {
  if (const int error = renameRefusal(newPath, 0)) return refused(error);
  static const auto real = next<int (*)(const char *, const char *)>("rename");
  return real(oldPath, newPath);
}

int renameat(int oldDir, const char *oldPath, int newDir, const char *newPath) {
  if (const int error = renameRefusal(newPath, 0)) return refused(error);
  static const auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
  return real(oldDir, oldPath, newDir, newPath);
}

int renameat2(int oldDir, const char *oldPath, int newDir, const char *newPath,
              unsigned int flags) {
  if (const int error = renameRefusal(newPath, flags)) return refused(error);
  static const auto real =
      next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
  return real(oldDir, oldPath, newDir, newPath, flags);
}

int link(const char *oldPath, const char *newPath) {
  if (refusals().link) return refused(EPERM);
  static const auto real = next<int (*)(const char *, const char *)>("link");
  return real(oldPath, newPath);
}

int linkat(int oldDir, const char *oldPath, int newDir, const char *newPath, int flags) {
  if (refusals().link) return refused(EPERM);
  static const auto real = next<int (*)(int, const char *, int, const char *, int)>("linkat");
  return real(oldDir, oldPath, newDir, newPath, flags);
}

ssize_t write(int fd, const void *buffer, size_t count) {
  static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
  const long long limit = writeLimit(fd);
  if (limit >= 0 && count > 0) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && at + static_cast<long long>(count) > limit) {
      if (at >= limit) return refused(ENOSPC);
      count = static_cast<size_t>(limit - at);
    }
  }
  return real(fd, buffer, count);
}

}  // extern "C"
