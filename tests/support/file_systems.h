#ifndef ZENDROVA_TESTS_SUPPORT_FILE_SYSTEMS_H
#define ZENDROVA_TESTS_SUPPORT_FILE_SYSTEMS_H

#include <string>

#include "support/run_program.h"

// File systems of their own for a test's life, and what file systems
// refuse. Mounting and setting file flags need privileges a test may not
// have: each says whether it worked, and why not.

// A small tmpfs mounted over a fresh directory.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const char *size);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs &) = delete;
  SmallTmpfs &operator=(const SmallTmpfs &) = delete;
  bool mounted() const { return mounted_; }
  const char *why() const;
  const TempDir &dir() const { return dir_; }
  // Bytes still free for new data.
  long long freeBytes() const;
  // Fills the file system with the file name (in its root) until free
  // bytes are left; false when it cannot.
  bool leaveFree(const std::string &name, long long bytes) const;

 private:
  TempDir dir_;
  bool mounted_ = false;
  int error_ = 0;
};

// A directory made append-only (as chattr +a makes it: files may be added
// and written, none renamed or removed) for the object's life.
class AppendOnlyDirectory {
 public:
  explicit AppendOnlyDirectory(const std::string &path);
  ~AppendOnlyDirectory();
  AppendOnlyDirectory(const AppendOnlyDirectory &) = delete;
  AppendOnlyDirectory &operator=(const AppendOnlyDirectory &) = delete;
  bool set() const { return set_; }
  std::string why() const;

 private:
  std::string path_;
  bool set_ = false;
  int error_ = 0;
};

// An exFAT file system (mkfs.exfat) on a loop device, mounted through FUSE
// (mount.exfat-fuse): neither hard links nor RENAME_EXCHANGE.
class ExfatMount {
 public:
  explicit ExfatMount(const char *size);
  ~ExfatMount();
  ExfatMount(const ExfatMount &) = delete;
  ExfatMount &operator=(const ExfatMount &) = delete;
  bool mounted() const { return mounted_; }
  const std::string &why() const { return why_; }
  const std::string &path() const { return mountPoint_; }

 private:
  TempDir dir_;
  std::string mountPoint_;
  std::string loop_;
  bool mounted_ = false;
  std::string why_;
};

// The refusals of a file system without hard links or RENAME_EXCHANGE, and
// of renames onto a name, for the object's life (refused_renames_library.cpp
// tells what the words mean). They reach this process's own calls where the
// test program links the library, and, with preload, every program it runs.
class RefusedRenames {
 public:
  RefusedRenames(const std::string &words, bool preload);
  ~RefusedRenames();
  RefusedRenames(const RefusedRenames &) = delete;
  RefusedRenames &operator=(const RefusedRenames &) = delete;

 private:
  bool preload_;
  std::string asanOptions_;
  bool hadAsanOptions_ = false;
};

#endif
