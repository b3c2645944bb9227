#ifndef ZENDROVA_PLATFORM_FILE_REPLACEMENT_H
#define ZENDROVA_PLATFORM_FILE_REPLACEMENT_H

#include <stdio.h>

#include <memory>
#include <string>

// Writing a file so that it replaces the earlier one only when complete.
// The bytes go to a temporary file beside the target, in the target's own
// directory ("." + the target's name + "." + six random characters), which
// is renamed over the target once every write, the flush and the close
// succeeded. Until then, and whatever happens to the run, the target keeps
// its earlier content.
//
// What stays as a plain write would leave it:
// - an existing target keeps its permission bits, and its owner and group
//   where the process may set them; a new one gets 0666 less the umask;
// - a symbolic link stays a link: the file it points to is replaced;
// - an existing target that is not a regular file (a FIFO, a device), and a
//   target in a directory where no temporary file may be made, is written
//   in place, as fopen would, and never removed;
// - an existing regular file that the process may not write is refused, as
//   fopen would refuse it.
struct FileReplacement {
  FILE *stream = nullptr;  // open for writing until FileReplacement_close
  std::string target;      // the file replaced: the name, symbolic links followed
  std::string temporary;   // the temporary file; empty when written in place
  bool complete = false;   // everything written reached the file and it is closed
};

// Opens a stream for the named file, binary ("wb") or text ("w"). false,
// with errno set and nothing left behind, when it cannot be opened.
bool FileReplacement_open(FileReplacement *file, const char *name, bool binary);

// Flushes and closes the stream. true when every byte written reached the
// file; then the replacement may be committed. Closes at most once.
bool FileReplacement_close(FileReplacement *file);

// Closes the stream if still open and, when it was complete, renames the
// temporary over the target. true when the target now holds the new file
// (written in place: when it was written completely). On failure the
// temporary is removed and the target is as it was.
bool FileReplacement_commit(FileReplacement *file);

// Closes the stream if still open and removes the temporary: the target
// keeps its earlier content (written in place: whatever reached it). Does
// nothing after a commit, so it may always run at the end of a scope.
void FileReplacement_abandon(FileReplacement *file);

// Abandons a replacement not committed when it goes out of scope.
struct FileReplacement_abandoner {
  void operator()(FileReplacement *file) const { FileReplacement_abandon(file); }
};
using FileReplacementGuard = std::unique_ptr<FileReplacement, FileReplacement_abandoner>;

#endif
