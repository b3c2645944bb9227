#ifndef ZENDROVA_PLATFORM_FILE_IDENTITY_H
#define ZENDROVA_PLATFORM_FILE_IDENTITY_H

// Whether two file names of one run name the same file on disk, whatever
// their spelling: "./k.smb", "dir/../k.smb", a symbolic link to k.smb and
// a hard link to it are all k.smb.
//
// Only regular files, existing or about to be made, can be the same file:
// a device, a FIFO or a socket loses nothing when two outputs go to it.
// Two names that both exist are the same file when both are regular files
// with the same device and inode (links are followed). A name that exists
// and one that does not are never the same. When neither exists yet: the
// same file only when the second is also to be written (secondWritten),
// and then when their directories are one directory by device and inode
// (any spelling, a bind mount of the other) and their last components are
// equal, a symbolic link whose target does not exist standing for its
// target; when a directory does not resolve, the two spellings are
// compared as they stand. A file that is to be read and does
// not exist is the same as nothing. An empty name names no file and is
// never the same as another.
bool FileIdentity_same(const char *first, const char *second, bool secondWritten);

#endif
