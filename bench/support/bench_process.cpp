/*
 * Runs a program, or a function, in a forked child that first changes into a given directory and
 * sends its output to files. Both entry points start the clock just before the fork and share
 * waitFor, which reaps the child and reports wall time, exit status and peak resident set.
 */
#include "bench_process.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

double Bench_wallSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

namespace {

BenchRun waitFor(pid_t pid, double start) {
  BenchRun r;
  int status = 0;
  rusage usage;
  wait4(pid, &status, 0, &usage);
  r.wall = Bench_wallSeconds() - start;
  // A child killed by a signal gives -1; a failed chdir or exec exits with 127.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKiB = usage.ru_maxrss;
  return r;
}

void redirect(int fd, const std::string &path) {
  // If the file cannot be opened, the child keeps the parent's stream.
  const int to = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (to >= 0) {
    dup2(to, fd);
    close(to);
  }
}

}  // namespace

BenchRun Bench_runProgram(const std::string &dir, const std::vector<std::string> &args,
                          const std::string &outPath, const std::string &errPath) {
  const double start = Bench_wallSeconds();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    redirect(1, outPath);
    redirect(2, errPath);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // execv does no PATH search, so args[0] must be a path; on return exec failed.
    execv(argv[0], argv.data());
    _exit(127);
  }
  return waitFor(pid, start);
}

BenchRun Bench_runChild(const std::string &dir, int (*body)(void *), void *context) {
  const double start = Bench_wallSeconds();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    redirect(1, "/dev/null");
    const int status = body(context);
    // _exit skips stdio flushing, so buffered output is flushed here first.
    fflush(stdout);
    _exit(status);
  }
  return waitFor(pid, start);
}
