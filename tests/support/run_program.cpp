/*
 * Runs a program as a child process and collects its exit status, signal, peak memory and both
 * output streams. It also gives tests a temporary directory that cleans itself up, and small file
 * helpers. runProgram chooses between two ways of capturing output. Without a file-size limit,
 * output goes to unlinked temporary files that are read back after wait4. With a limit, output
 * goes to pipes, which drain empties while the child runs.
 */
#include "support/run_program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string slurp(int fd) {
  std::string text;
  // The child wrote through a shared copy of this descriptor, which left the file offset at the
  // end, so the file is rewound before it is read.
  lseek(fd, 0, SEEK_SET);
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

int tempFile() {
  char name[] = "/tmp/zendrova-out-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    throw std::runtime_error("mkstemp failed");
  }
  // The file has no name from here on; its space is freed when the last descriptor to it is
  // closed.
  unlink(name);
  return fd;
}

// Everything from the two pipes until both reach their end.
void drain(int outFd, int errFd, ProgramResult *result) {
  struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string *texts[2] = {&result->out, &result->err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        texts[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

void applyFileSizeLimit(const FileSizeLimit &limit) {
  const struct rlimit fileSize = {static_cast<rlim_t>(limit.bytes),
                                  static_cast<rlim_t>(limit.bytes)};
  // With no core file, a run that SIGXFSZ kills leaves nothing behind in the test directory.
  const struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_FSIZE, &fileSize);
  setrlimit(RLIMIT_CORE, &noCore);
  signal(SIGXFSZ, limit.killsRun ? SIG_DFL : SIG_IGN);
}

ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::string &cwd, const FileSizeLimit &limit,
                         const AddressSpaceLimit &memory, int descriptor3) {
  // Output goes to unlinked temporary files, so a chatty child never blocks
  // on a pipe; under a file-size limit it goes to pipes drained here.
  const bool piped = limit.bytes >= 0;
  int outFds[2] = {-1, -1};
  int errFds[2] = {-1, -1};
  if (piped) {
    if (pipe(outFds) != 0 || pipe(errFds) != 0) {
      throw std::runtime_error("pipe failed");
    }
  } else {
    // In file mode both ends are the same descriptor, so the single close of [0] at the end also
    // releases the file.
    outFds[0] = outFds[1] = tempFile();
    errFds[0] = errFds[1] = tempFile();
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(outFds[1], 1);
    dup2(errFds[1], 2);
    // dup2(3, 3) does not clear close-on-exec, so the flag is cleared directly to keep the
    // descriptor open across execv.
    if (descriptor3 == 3) {
      fcntl(3, F_SETFD, 0);
    } else if (descriptor3 >= 0) {
      dup2(descriptor3, 3);
    }
    if (piped) {
      close(outFds[0]);
      close(errFds[0]);
      // The limit is set only after stdout and stderr point at pipes, because RLIMIT_FSIZE does
      // not cut pipe writes short.
      applyFileSizeLimit(limit);
    }
    if (memory.bytes >= 0) {
      const struct rlimit addressSpace = {static_cast<rlim_t>(memory.bytes),
                                          static_cast<rlim_t>(memory.bytes)};
      setrlimit(RLIMIT_AS, &addressSpace);
    }
    if (chdir(cwd.c_str()) != 0) {
      // Exit status 127 covers both a failed chdir and a failed exec.
      _exit(127);
    }
    std::vector<char *> argv;
    for (const std::string &a : args) {
      argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ProgramResult result;
  if (piped) {
    close(outFds[1]);
    close(errFds[1]);
    // The pipes are drained before wait4; otherwise a child that fills a pipe would block, and the
    // wait would never return.
    drain(outFds[0], errFds[0], &result);
  }
  int wstatus = 0;
  struct rusage usage = {};
  wait4(pid, &wstatus, 0, &usage);
  result.peakKilobytes = usage.ru_maxrss;
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
  }
  if (!piped) {
    result.out = slurp(outFds[0]);
    result.err = slurp(errFds[0]);
  }
  close(outFds[0]);
  close(errFds[0]);
  return result;
}

ProgramResult runZendrova(const std::vector<std::string> &args, const std::string &cwd,
                          const FileSizeLimit &limit, const AddressSpaceLimit &memory,
                          int descriptor3) {
  // The binary's path is passed as argv[0], in front of the test's arguments.
  std::vector<std::string> argv{ZENDROVA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(ZENDROVA_BINARY, argv, cwd, limit, memory, descriptor3);
}

TempDir::TempDir() {
  char name[] = "/tmp/zendrova-test-XXXXXX";
  if (mkdtemp(name) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::string readFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool fileExists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void writeFileBytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> filesIn(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}
