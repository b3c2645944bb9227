#include "platform/file_identity.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// The directory part of a name ("." when it has none) and its last
// component.
void splitName(const char *name, std::string *directory, std::string *last) {
  const char *slash = strrchr(name, '/');
  if (slash == nullptr) {
    *directory = ".";
    *last = name;
    return;
  }
  *directory = slash == name ? std::string("/") : std::string(name, slash);
  *last = slash + 1;
}

// A name not yet on disk may be a symbolic link whose target does not
// exist: writing to it creates the target, so the name stands for the
// target. Follows such links a few steps.
std::string danglingTarget(const char *name) {
  std::string path = name;
  for (int step = 0; step < 8; ++step) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      break;
    }
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) {
      break;
    }
    target[length] = '\0';
    if (target[0] == '/') {
      path = target;
    } else {
      std::string directory, last;
      splitName(path.c_str(), &directory, &last);
      path = directory + "/" + target;
    }
  }
  return path;
}

// Two names not yet on disk, by resolved directory and last component.
bool sameNewName(const char *firstName, const char *secondName) {
  const std::string firstPath = danglingTarget(firstName);
  const std::string secondPath = danglingTarget(secondName);
  const char *first = firstPath.c_str();
  const char *second = secondPath.c_str();
  std::string firstDirectory, firstLast, secondDirectory, secondLast;
  splitName(first, &firstDirectory, &firstLast);
  splitName(second, &secondDirectory, &secondLast);
  if (firstLast != secondLast) {
    return false;
  }
  char firstResolved[PATH_MAX];
  char secondResolved[PATH_MAX];
  if (realpath(firstDirectory.c_str(), firstResolved) == nullptr ||
      realpath(secondDirectory.c_str(), secondResolved) == nullptr) {
    return strcmp(first, second) == 0;
  }
  return strcmp(firstResolved, secondResolved) == 0;
}

}  // namespace

bool FileIdentity_same(const char *first, const char *second, bool secondWritten) {
  if (first[0] == '\0' || second[0] == '\0') {
    return false;
  }
  struct stat firstStatus;
  struct stat secondStatus;
  const bool firstExists = stat(first, &firstStatus) == 0;
  const bool secondExists = stat(second, &secondStatus) == 0;
  if (firstExists && secondExists) {
    return firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
  }
  if (firstExists || secondExists || !secondWritten) {
    return false;
  }
  return sameNewName(first, second);
}
