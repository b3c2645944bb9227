#ifndef ZENDROVA_TESTS_SUPPORT_CHILD_PROCESS_H
#define ZENDROVA_TESTS_SUPPORT_CHILD_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>

// A forked child process that runs a function and ends with its result as
// exit status (no test assertions inside: return a code instead).
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int()> &body);
  ~ChildProcess();  // kills and reaps a child not yet waited for
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  // Exit status (0..255), or -1 when the child did not exit by itself.
  int wait();
  // Ends the child at once with SIGKILL and reaps it.
  void kill();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// One-way byte channel between a parent and a forked child. Each side
// uses one end; reads and writes move whole buffers.
class Pipe {
 public:
  Pipe();
  ~Pipe();
  Pipe(const Pipe &) = delete;
  Pipe &operator=(const Pipe &) = delete;
  bool send(const void *data, size_t size);
  bool receive(void *data, size_t size);  // false at end of file or error
  void closeWriteEnd();
  void closeReadEnd();
  int readEnd() const { return read_; }

 private:
  int read_ = -1;
  int write_ = -1;
};

// A shared-memory block name that no other test or run uses.
std::string uniqueBlockName(const char *tag);

#endif
