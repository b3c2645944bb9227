#ifndef ZENDROVA_BENCH_SUPPORT_BENCH_PROCESS_H
#define ZENDROVA_BENCH_SUPPORT_BENCH_PROCESS_H

#include <string>
#include <vector>

// Wall-clock seconds, fine-grained, for benchmark timings.
double Bench_wallSeconds();

// How a child process ended.
struct BenchRun {
  int status = -1;   // exit status, -1 when it did not exit
  double wall = 0.0; // seconds from fork to exit
  long peakKiB = 0;  // its peak resident set
};

// Runs args[0] with args in directory dir, standard output into outPath and
// standard error into errPath (both relative to dir; "/dev/null" discards).
BenchRun Bench_runProgram(const std::string &dir, const std::vector<std::string> &args,
                          const std::string &outPath, const std::string &errPath);

// Forks, runs body in the child in directory dir with standard output
// discarded, and exits with what body returns.
BenchRun Bench_runChild(const std::string &dir, int (*body)(void *), void *context);

#endif
