#ifndef ZENDROVA_PLATFORM_FILE_REPLACEMENT_H
#define ZENDROVA_PLATFORM_FILE_REPLACEMENT_H

#include <stdio.h>

#include <memory>
#include <string>

// Writing a file so that it replaces the earlier one only when complete.
// The bytes go to a temporary file beside the target, in the target's own
// directory ("." + the target's name + "." + six random characters, the
// name cut short where the file system's limit for a name asks it), which
// is renamed over the target once every write, the flush and the close
// succeeded. Until then, and whatever happens to the run, the target keeps
// its earlier content.
//
// What stays as a plain write would leave it:
// - an existing target keeps its permission bits, and its owner and group
//   where the process may set them; a new one gets 0666 less the umask;
// - a symbolic link stays a link: the file it points to is replaced;
// - what the kernel reaches through the name decides the rest. Written in
//   place, as fopen would, and never removed: anything that is not a
//   regular file (a FIFO, a socket, a device); a name that reaches its file
//   through an open descriptor (/dev/fd/N, /dev/stdout, /proc/<pid>/fd/N);
//   a target in a directory where no temporary file may be made; a target
//   no rename may replace (in a sticky directory where neither the file
//   nor the directory is the process's, a file that is a mount point). A
//   rename refused at the commit for a reason of the target (EBUSY, EXDEV,
//   EPERM) puts the finished bytes into the target in place;
// - an existing regular file that the process may not write is refused, as
//   fopen would refuse it.
// A replaced file with other hard links is replaced under this name only.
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
// temporary over the target (or copies it in, where the target refuses the
// rename). true when the target now holds the new file (written in place:
// when it was written completely). On failure the temporary is removed and
// the target is as it was, unless the bytes went into it in place.
bool FileReplacement_commit(FileReplacement *file);

// Commits two replacements that belong together (either may be null):
// both are in place, or each that was to be replaced by a rename is as it
// was. The earlier first file is kept beside it until the second is in
// place, and put back when the second fails; where the first was new, it
// is removed again. A file written in place cannot be put back. 0 when both
// are in place, 1 when the first failed, 2 when the second failed; every
// temporary is gone either way.
int FileReplacement_commitBoth(FileReplacement *first, FileReplacement *second);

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
