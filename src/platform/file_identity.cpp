#include "platform/file_identity.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file_paths.h"

namespace {

// Two names not yet on disk, by resolved directory and last component.
bool sameNewName(const char *firstName, const char *secondName) {
  const std::string firstPath = FilePath_followLinks(firstName);
  const std::string secondPath = FilePath_followLinks(secondName);
  const FilePathParts first = FilePath_split(firstPath);
  const FilePathParts second = FilePath_split(secondPath);
  if (first.last != second.last) {
    return false;
  }
  char firstResolved[PATH_MAX];
  char secondResolved[PATH_MAX];
  if (realpath(first.directory.empty() ? "." : first.directory.c_str(), firstResolved) == nullptr ||
      realpath(second.directory.empty() ? "." : second.directory.c_str(), secondResolved) ==
          nullptr) {
    return firstPath == secondPath;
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
