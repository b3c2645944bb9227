/*
 * Forks children that run a function and exit with its result, and reaps them with waitpid retried
 * after EINTR. pid_ becomes -1 once a child is reaped, so wait, kill and the destructor act at
 * most once. Pipe moves fixed-size messages in loops that resume after short or interrupted reads
 * and writes.
 */
#include "support/child_process.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

ChildProcess::ChildProcess(const std::function<int()> &body) {
  // Flushes every stdio stream before forking so buffered output is not written twice, once by
  // each process.
  fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // _exit skips atexit handlers and stdio flushing, so the child never tears down state the
  // parent's test still uses.
  if (pid_ == 0) _exit(body());
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) kill();
}

int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid_, &status, 0);
  } while (done < 0 && errno == EINTR);
  pid_ = -1;
  // A child ended by a signal, such as a SIGKILL from kill(), reports -1.
  if (done < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void ChildProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  wait();
}

Pipe::Pipe() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  read_ = fds[0];
  write_ = fds[1];
}

Pipe::~Pipe() {
  if (read_ >= 0) close(read_);
  if (write_ >= 0) close(write_);
}

bool Pipe::send(const void *data, size_t size) {
  const char *bytes = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t n = write(write_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool Pipe::receive(void *data, size_t size) {
  char *bytes = static_cast<char *>(data);
  while (size > 0) {
    const ssize_t n = read(read_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means the other side closed its end before the whole message arrived.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void Pipe::closeWriteEnd() {
  if (write_ >= 0) close(write_);
  write_ = -1;
}

void Pipe::closeReadEnd() {
  if (read_ >= 0) close(read_);
  read_ = -1;
}

std::string uniqueBlockName(const char *tag) {
  static int counter = 0;
  // The process id keeps concurrent runs apart, and the counter keeps names within one run apart.
  return "zendrova-test-" + std::to_string(getpid()) + "-" + tag + "-" + std::to_string(++counter);
}
