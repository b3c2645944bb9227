#include "platform/file_paths.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <vector>

namespace {

// Whether the directory part of path lies in the process file system
// (/proc), where a link such as fd/3 stands for an open file: what the
// kernel opens through it is that file, not the name its text shows.
bool inProcessFileSystem(const std::string &path) {
  struct statfs fs;
  return statfs(FilePath_directoryName(FilePath_split(path)).c_str(), &fs) == 0 &&
         fs.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

FilePathParts FilePath_split(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return FilePathParts{std::string(), path};
  }
  return FilePathParts{path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string FilePath_directoryName(const FilePathParts &parts) {
  return parts.directory.empty() ? "." : parts.directory;
}

std::string FilePath_followLinks(const std::string &name, bool *throughProcess) {
  if (throughProcess != nullptr) {
    *throughProcess = false;
  }
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return path;
    }
    if (inProcessFileSystem(path)) {
      if (throughProcess != nullptr) {
        *throughProcess = true;
      }
      return path;
    }
    std::vector<char> link(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096);
    const ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) {
      return path;
    }
    const std::string to(link.data(), static_cast<size_t>(n));
    path = to[0] == '/' ? to : FilePath_split(path).directory + to;
  }
  return path;
}
