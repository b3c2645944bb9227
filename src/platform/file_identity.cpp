/*
 * Decides whether two names reach one file on disk. Existing regular files are compared by the
 * device and inode that stat reaches, following links. Names not yet created are compared by their
 * link-followed last components and the inode of their directories.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

#include <string>

#include "platform/file_paths.h"

namespace {

bool sameInode(const struct stat &first, const struct stat &second) {
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Two names not yet on disk, by the device and inode of their directories
// (links followed) and their last components.
bool sameNewName(const char *firstName, const char *secondName) {
  const std::string firstPath = FilePath_followLinks(firstName);
  const std::string secondPath = FilePath_followLinks(secondName);
  const FilePathParts first = FilePath_split(firstPath);
  const FilePathParts second = FilePath_split(secondPath);
  // Different last components rule out one file before any directory is looked up.
  if (first.last != second.last) {
    return false;
  }
  struct stat firstDirectory;
  struct stat secondDirectory;
  if (stat(FilePath_directoryName(first).c_str(), &firstDirectory) != 0 ||
      stat(FilePath_directoryName(second).c_str(), &secondDirectory) != 0) {
    // When a directory cannot be stat'ed, the link-followed spellings are compared as text, so
    // "a/x" and "a/./x" then differ.
    return firstPath == secondPath;
  }
  return sameInode(firstDirectory, secondDirectory);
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
    return S_ISREG(firstStatus.st_mode) && S_ISREG(secondStatus.st_mode) &&
           sameInode(firstStatus, secondStatus);
  }
  // Exactly one name existing, or two new names where the second is only read, can never be one
  // file.
  if (firstExists || secondExists || !secondWritten) {
    return false;
  }
  return sameNewName(first, second);
}
