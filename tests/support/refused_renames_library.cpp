// A file system's refusals, put in front of the C library's calls: loaded
// into a run of the program (LD_PRELOAD) or linked into a test program,
// it makes rename, renameat, renameat2, link and linkat fail as the
// environment's REFUSED_RENAMES asks, and passes every other call on.
// REFUSED_RENAMES holds words separated by blanks:
//   exchange           renameat2 with RENAME_EXCHANGE fails with EINVAL
//   link               link and linkat fail with EPERM
//   onto:NAME:ERROR    a rename whose new name ends in the component NAME
//                      fails with ERROR (EIO, EXDEV, EBUSY or EPERM)
// as on exFAT and FAT, and many FUSE and network file systems.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sstream>
#include <string>

namespace {

struct Refusals {
  bool exchange = false;
  bool link = false;
  std::string onto;  // the last component of a new name whose renames fail
  int ontoError = 0;
};

int errorNamed(const std::string &word) {
  if (word == "EXDEV") return EXDEV;
  if (word == "EBUSY") return EBUSY;
  if (word == "EPERM") return EPERM;
  return EIO;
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
      const size_t colon = word.find(':', 5);
      r.onto = word.substr(5, colon == std::string::npos ? std::string::npos : colon - 5);
      r.ontoError = errorNamed(colon == std::string::npos ? "" : word.substr(colon + 1));
    }
  }
  return r;
}

bool endsInComponent(const char *path, const std::string &last) {
  if (path == nullptr || last.empty()) return false;
  const char *slash = strrchr(path, '/');
  return last == (slash != nullptr ? slash + 1 : path);
}

// The refusal a rename onto newPath meets, or 0.
int renameRefusal(const char *newPath, unsigned int flags) {
  const Refusals r = refusals();
  if ((flags & RENAME_EXCHANGE) != 0 && r.exchange) return EINVAL;
  if (endsInComponent(newPath, r.onto)) return r.ontoError;
  return 0;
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

}  // extern "C"
