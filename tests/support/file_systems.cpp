/*
 * Sets up file-system conditions a test may need and undoes them in destructors: a size-limited
 * tmpfs mounted over a temporary directory, a directory with the append-only inode flag, an exFAT
 * image on a loop device mounted through FUSE, and environment variables that make a library
 * refuse renames. Each constructor records whether its step worked and an error (an errno or a
 * failing command's message) for why(). Each destructor undoes only what its constructor
 * completed. The exFAT setup runs shell lines through runProgram in a fixed order: image, loop
 * device, mount; teardown unmounts before it detaches the loop device.
 */
#include "support/file_systems.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

SmallTmpfs::SmallTmpfs(const char *size) {
  const std::string options = std::string("size=") + size;
  // The tmpfs covers the TempDir's own directory, so files written through dir() land on it; mount
  // returns 0 on success.
  mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  error_ = errno;
}

SmallTmpfs::~SmallTmpfs() {
  if (mounted_) umount(dir_.path().c_str());
}

const char *SmallTmpfs::why() const { return strerror(error_); }

long long SmallTmpfs::freeBytes() const {
  struct statvfs fs;
  if (statvfs(dir_.path().c_str(), &fs) != 0) return -1;
  // Free blocks for unprivileged writers times the fragment size, widened first so the product
  // cannot overflow int; 256 blocks of 4096 bytes give 1048576.
  return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}

bool SmallTmpfs::leaveFree(const std::string &name, long long bytes) const {
  // With 1048576 bytes free and bytes 4096, the filler is 1044480 bytes; a negative fill, which
  // also follows from freeBytes failing with -1, returns false before any file is made.
  const long long fill = freeBytes() - bytes;
  if (fill < 0) return false;
  const int fd = open(dir_.file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::vector<char> block(65536, 'f');
  long long done = 0;
  while (done < fill) {
    // Chunks are at most 64 KiB, the last one only the remainder; a write of 0 or an error, such
    // as a full file system, ends the loop.
    const size_t n = static_cast<size_t>(fill - done < 65536 ? fill - done : 65536);
    const ssize_t written = write(fd, block.data(), n);
    if (written <= 0) break;
    done += written;
  }
  close(fd);
  // Success needs every byte written and a fresh statvfs showing exactly bytes free, so the filler
  // must have taken exactly fill bytes of space.
  return done == fill && freeBytes() == bytes;
}

namespace {

// Sets or clears FS_APPEND_FL on a directory; 0 or the errno.
int setAppendFlag(const std::string &path, bool on) {
  // The flag ioctls act on an open descriptor; O_DIRECTORY makes the open fail for a path that is
  // not a directory.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int flags = 0;
  int error = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    error = errno;
  } else {
    // Only the append bit changes; the other flags read from the directory are written back as
    // they were.
    flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
    if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
  }
  close(fd);
  return error;
}

// Runs a shell command line; its standard output, or "" with *ok false.
std::string shell(const std::string &command, bool *ok) {
  // The line goes to /bin/sh -c with / as the working directory, so its quoting and && chains are
  // the shell's to interpret.
  const ProgramResult r = runProgram("/bin/sh", {"sh", "-c", command}, "/");
  *ok = r.status == 0;
  // On failure the reason is the command's standard error, or "status N" when it wrote nothing
  // there.
  if (!*ok) return r.err.empty() ? "status " + std::to_string(r.status) : r.err;
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

AppendOnlyDirectory::AppendOnlyDirectory(const std::string &path) : path_(path) {
  error_ = setAppendFlag(path_, true);
  // The destructor clears the flag only when this constructor set it, so a failed attempt leaves
  // the directory's flags untouched.
  set_ = error_ == 0;
}

AppendOnlyDirectory::~AppendOnlyDirectory() {
  if (set_) setAppendFlag(path_, false);
}

std::string AppendOnlyDirectory::why() const {
  return "no directory can be made append-only here: " + std::string(strerror(error_));
}

ExfatMount::ExfatMount(const char *size) : mountPoint_(dir_.file("mnt")) {
  if (access("/usr/sbin/mkfs.exfat", X_OK) != 0 || access("/usr/sbin/mount.exfat-fuse", X_OK) != 0) {
    why_ = "mkfs.exfat or mount.exfat-fuse is not installed (exfatprogs, exfat-fuse)";
    return;
  }
  const std::string image = dir_.file("exfat.img");
  bool ok = false;
  // && stops at the first failing step (mkdir, truncate, mkfs), and that step's message becomes
  // why_.
  why_ = shell("mkdir '" + mountPoint_ + "' && truncate -s " + size + " '" + image +
                   "' && /usr/sbin/mkfs.exfat '" + image + "' >/dev/null",
               &ok);
  if (!ok) return;
  const std::string loop = shell("losetup -f --show '" + image + "'", &ok);
  if (!ok) {
    why_ = "no loop device: " + loop;
    return;
  }
  // loop_ is set as soon as the device exists, so the destructor detaches it even when the mount
  // below fails.
  loop_ = loop;
  // The FUSE daemon stays behind the mount: its output goes to a file, not to this run's.
  const std::string messages = dir_.file("mount.messages");
  why_ = shell("/usr/sbin/mount.exfat-fuse '" + loop_ + "' '" + mountPoint_ + "' >'" + messages +
                   "' 2>&1 || { cat '" + messages + "' >&2; exit 1; }",
               &ok);
  mounted_ = ok;
  if (!ok) why_ = "no exFAT can be mounted through FUSE here: " + why_;
}

ExfatMount::~ExfatMount() {
  bool ok = false;
  // Unmounting precedes detaching; the results of both commands are ignored.
  if (mounted_) shell("umount '" + mountPoint_ + "'", &ok);
  if (!loop_.empty()) shell("losetup -d '" + loop_ + "'", &ok);
}

RefusedRenames::RefusedRenames(const std::string &words, bool preload) : preload_(preload) {
  // The variable overwrites any earlier value and is inherited by programs this process starts.
  setenv("REFUSED_RENAMES", words.c_str(), 1);
  if (!preload_) return;
  setenv("LD_PRELOAD", ZENDROVA_REFUSED_RENAMES_LIBRARY, 1);
  // A sanitized program accepts a library loaded before its run-time.
  const char *asan = getenv("ASAN_OPTIONS");
  hadAsanOptions_ = asan != nullptr;
  asanOptions_ = hadAsanOptions_ ? asan : "";
  const std::string options =
      (asanOptions_.empty() ? "" : asanOptions_ + ":") + "verify_asan_link_order=0";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
}

RefusedRenames::~RefusedRenames() {
  // Unset rather than restored, so a value present before the constructor is lost.
  unsetenv("REFUSED_RENAMES");
  if (!preload_) return;
  unsetenv("LD_PRELOAD");
  if (hadAsanOptions_) {
    setenv("ASAN_OPTIONS", asanOptions_.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
}
