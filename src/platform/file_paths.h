#ifndef ZENDROVA_PLATFORM_FILE_PATHS_H
#define ZENDROVA_PLATFORM_FILE_PATHS_H

#include <string>

// A path cut at its last slash: the directory part with its closing slash
// ("" for a bare name, "/" for a name in the root) and the last component.
struct FilePathParts {
  std::string directory;
  std::string last;
};

FilePathParts FilePath_split(const std::string &path);

// The directory part as a name that reaches the directory: "." for a bare
// name's.
std::string FilePath_directoryName(const FilePathParts &parts);

// The file a name stands for: symbolic links followed, each one relative to
// the directory of the link, as far as they lead (at most 40 of them). A
// link that points nowhere yields the name it points to: writing to the
// link creates that file. A link in /proc (/proc/self/fd/3, which
// /dev/fd/3 and /dev/stdout lead to) stands for an open descriptor whose
// text need name no file ("pipe:[N]"): it is not followed, and
// *throughProcess (when given) says that the name reaches its file so.
std::string FilePath_followLinks(const std::string &name, bool *throughProcess = nullptr);

#endif
