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
//   a target in a directory where no temporary file may be made, or whose
//   entries may be added but never renamed or removed (append-only); a
//   target no rename may replace (in a sticky directory where neither the
//   file nor the directory is the process's, a file that is a mount point);
// - an existing regular file that the process may not write is refused, as
//   fopen would refuse it.
// A rename still refused at the commit for a reason of the target (EBUSY,
// EXDEV, EPERM) puts the finished bytes into the target in place; where
// that copy cannot finish, the complete new file stays under the
// temporary's name (temporaryKept) rather than be lost.
// A replaced file with other hard links is replaced under this name only.

// How the bytes reach the target, decided at the open.
enum FileReplacementForm {
  FileReplacement_inPlace,   // through the name itself, as fopen would
  FileReplacement_byRename,  // into the temporary, renamed over the target at the commit
};

// How the earlier target is kept until the commit is over, decided at the
// open. Alone, a rename keeps it by itself: the earlier file is there
// until the new one replaces it whole. The first of two files committed
// together must keep it until the second is in place too, to put it back
// if the second fails; the open asks the file system which way it offers,
// on names of its own, and leaves the target untouched.
enum FileReplacementKeeping {
  FileReplacement_nothingKept,  // written in place, or a new file (removed again if the pair fails)
  FileReplacement_keptByRename, // alone: the rename replaces the earlier file in one step
  FileReplacement_keptByExchange, // the temporary's name and the target's swapped in one step
  FileReplacement_keptByLink,   // a hard link to the earlier file beside it, made before the rename
  FileReplacement_keptByCopy,   // a copy of the earlier file beside it, made before the rename
};

// What a replacement is opened for.
enum FileReplacementUse {
  FileReplacement_alone,       // committed by itself (FileReplacement_commit)
  FileReplacement_firstOfTwo,  // the first of FileReplacement_commitBoth
};

struct FileReplacement {
  FILE *stream = nullptr;  // open for writing until FileReplacement_close
  std::string target;      // the file replaced: the name, symbolic links followed
  std::string temporary;   // the temporary file; empty when written in place
  FileReplacementForm form = FileReplacement_inPlace;
  FileReplacementKeeping keeping = FileReplacement_nothingKept;
  bool complete = false;       // everything written reached the file and it is closed
  bool temporaryKept = false;  // a failed commit left the whole new file under temporary
  // After a failed commit of two: the name beside the target under which
  // the earlier file stays whole, where it could not be put back; "" when
  // it is in place (or there was none).
  std::string earlierKept;
};

// Opens a stream for the named file, binary ("wb") or text ("w"), and
// decides how it is written and how the earlier file is kept. false, with
// errno set and nothing left behind, when it cannot be opened.
bool FileReplacement_open(FileReplacement *file, const char *name, bool binary,
                          FileReplacementUse use = FileReplacement_alone);

// Flushes and closes the stream. true when every byte written reached the
// file; then the replacement may be committed. Closes at most once.
bool FileReplacement_close(FileReplacement *file);

// Closes the stream if still open and, when it was complete, renames the
// temporary over the target (or copies it in, where the target refuses the
// rename). true when the target now holds the new file (written in place:
// when it was written completely). On failure the temporary is removed and
// the target is as it was, unless the bytes went into it in place; where a
// copy in place could not finish, the temporary stays (temporaryKept).
bool FileReplacement_commit(FileReplacement *file);

// Commits two replacements that belong together (either may be null):
// both are in place, or each is as it was, or else every file of the two
// stays whole where the records say. The first is opened as
// FileReplacement_firstOfTwo: its earlier file is kept beside it as the
// open decided until the second is in place, and put back when the second
// fails; a first file that was new is removed again. Where that way fails
// for the target at the commit (or the first was opened alone), a copy
// beside it keeps it (keeping then says so); where no copy can be made
// either, the pair is refused before anything is renamed. A target that
// refuses the rename at the commit gets the new bytes copied into it in
// place, which truncates its inode: its earlier file is first kept by a
// copy of its own bytes (a hard link would share the inode), and where no
// such copy can be made that file is refused with its target as it was.
// A failed copy in place is undone by a copy of the earlier bytes back;
// the first is put back only where the second holds its earlier file
// again. A file written in place from the open cannot be put back.
// 0 when both are in place, 1 when the first failed, 2 when the second
// failed. When both targets then hold their earlier files, every
// temporary and kept copy is gone. Otherwise nothing whole is removed:
// each new file that is not in its target stays under its temporary
// (temporaryKept), each earlier file that is not in its target under
// earlierKept.
int FileReplacement_commitBoth(FileReplacement *first, FileReplacement *second);

// Closes the stream if still open and removes the temporary: the target
// keeps its earlier content (written in place: whatever reached it). Does
// nothing after a commit, so it may always run at the end of a scope; a
// temporary kept whole by a failed commit stays.
void FileReplacement_abandon(FileReplacement *file);

// Abandons a replacement not committed when it goes out of scope.
struct FileReplacement_abandoner {
  void operator()(FileReplacement *file) const { FileReplacement_abandon(file); }
};
using FileReplacementGuard = std::unique_ptr<FileReplacement, FileReplacement_abandoner>;

#endif
