#ifndef ZENDROVA_TESTS_SUPPORT_RUN_PROGRAM_H
#define ZENDROVA_TESTS_SUPPORT_RUN_PROGRAM_H

#include <set>
#include <string>
#include <vector>

// What a finished child process left behind.
struct ProgramResult {
  int status = -1;     // exit status as a shell sees it (0..255); -1 if it did not exit
  int signal = 0;      // terminating signal, 0 if it exited
  std::string out;     // everything written to standard output
  std::string err;     // everything written to standard error
  long long peakKilobytes = 0;  // the largest resident set it reached
};

// A file-size limit for a child run (RLIMIT_FSIZE), as a full disk seen by
// one process: a write past it fails with EFBIG (SIGXFSZ ignored), or, with
// killsRun, the signal ends the run in the middle of that write. Standard
// output and error then go through pipes, which no limit cuts short.
struct FileSizeLimit {
  long long bytes = -1;  // -1: no limit
  bool killsRun = false;
};

// An address-space limit for a child run (RLIMIT_AS), as a machine without
// more memory: what the run asks for past it is refused.
struct AddressSpaceLimit {
  long long bytes = -1;  // -1: no limit
};

// Puts the limit on the calling process (a forked child): RLIMIT_FSIZE,
// SIGXFSZ ignored or left to end the process, and no core file.
void applyFileSizeLimit(const FileSizeLimit &limit);

// Runs program with args (argv[0] is the program itself) in directory cwd,
// with no standard input, and waits for it. A descriptor3 of 0 or more is
// the child's descriptor 3 (as a shell's "3>" gives it).
ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::string &cwd, const FileSizeLimit &limit = {},
                         const AddressSpaceLimit &memory = {}, int descriptor3 = -1);

// Runs the zendrova binary under test.
ProgramResult runZendrova(const std::vector<std::string> &args, const std::string &cwd,
                          const FileSizeLimit &limit = {}, const AddressSpaceLimit &memory = {},
                          int descriptor3 = -1);

// A fresh empty directory, removed with its content when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole content of a file as bytes ("" when it cannot be read), and whether it exists.
std::string readFileBytes(const std::string &path);
bool fileExists(const std::string &path);
void writeFileBytes(const std::string &path, const std::string &bytes);
// The names of the entries of a directory, "." and ".." left out.
std::set<std::string> filesIn(const std::string &dir);

#endif
