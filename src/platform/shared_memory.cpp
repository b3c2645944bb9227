#include "platform/shared_memory.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

struct SharedMapping {
  int fd;                     // open object; carries this hold's shared lock
  pid_t holder;               // process that opened it
  char objectName[NAME_MAX];  // "/name"
};

namespace {

// Opening races with a last holder that is removing the name: the opener
// may get the old object just before it is unlinked. Each try checks that
// the name still leads to the object it locked; a few tries always settle.
const int kOpenTries = 100;

int flockRetrying(int fd, int operation) {
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Whether the name still refers to the object open on fd.
bool nameLeadsTo(const char *objectName, int fd) {
  struct stat held, named;
  if (fstat(fd, &held) != 0) return false;
  const int other = shm_open(objectName, O_RDONLY, 0);
  if (other < 0) return false;
  const bool same = fstat(other, &named) == 0 && named.st_dev == held.st_dev &&
                    named.st_ino == held.st_ino;
  close(other);
  return same;
}

}  // namespace

int SharedMapping_objectName(const char *name, char *out, size_t outSize) {
  if (out == nullptr || outSize == 0) return 0;
  out[0] = '\0';
  if (name == nullptr) return 0;
  const char *base = name[0] == '/' ? name + 1 : name;
  const size_t length = strlen(base);
  // The object name is '/', the base and a terminator, within NAME_MAX.
  if (length == 0 || length + 2 > NAME_MAX || length + 2 > outSize) return 0;
  if (strchr(base, '/') != nullptr || strcmp(base, ".") == 0 || strcmp(base, "..") == 0) return 0;
  out[0] = '/';
  memcpy(out + 1, base, length + 1);
  return 1;
}

SharedMapping *SharedMapping_create(const char *name, size_t size) {
  SharedMapping *mapping = static_cast<SharedMapping *>(calloc(1, sizeof(SharedMapping)));
  if (mapping == nullptr) return nullptr;
  if (!SharedMapping_objectName(name, mapping->objectName, sizeof mapping->objectName)) {
    free(mapping);
    return nullptr;
  }
  mapping->holder = getpid();
  mapping->fd = -1;
  for (int tries = 0; tries < kOpenTries && mapping->fd < 0; tries++) {
    const int fd = shm_open(mapping->objectName, O_RDWR | O_CREAT, 0600);
    if (fd < 0) break;
    if (flockRetrying(fd, LOCK_SH) != 0) {
      close(fd);
      break;
    }
    if (nameLeadsTo(mapping->objectName, fd)) {
      mapping->fd = fd;
    } else {
      close(fd);  // removed by its last holder meanwhile: start again
    }
  }
  if (mapping->fd < 0) {
    free(mapping);
    return nullptr;
  }
  // Only a block of our own is used: another user's object of this name
  // could read or forge the messages.
  struct stat status;
  if (fstat(mapping->fd, &status) != 0 || status.st_uid != geteuid()) {
    close(mapping->fd);
    free(mapping);
    return nullptr;
  }
  if (static_cast<unsigned long long>(status.st_size) < size &&
      ftruncate(mapping->fd, static_cast<off_t>(size)) != 0) {
    SharedMapping_close(mapping);
    return nullptr;
  }
  return mapping;
}

void *SharedMapping_map(SharedMapping *mapping, size_t size) {
  if (mapping == nullptr || size == 0) return nullptr;
  void *view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, mapping->fd, 0);
  return view == MAP_FAILED ? nullptr : view;
}

int SharedMapping_unmap(void *view, size_t size) {
  if (view == nullptr) return 0;
  return munmap(view, size) == 0 ? 1 : 0;
}

void SharedMapping_close(SharedMapping *mapping) {
  if (mapping == nullptr) return;
  // Every other hold keeps a shared lock; when none is left the exclusive
  // lock is granted at once and this was the last holder.
  if (mapping->holder == getpid() && flock(mapping->fd, LOCK_EX | LOCK_NB) == 0) {
    shm_unlink(mapping->objectName);
  }
  close(mapping->fd);
  free(mapping);
}

int SharedMapping_exists(const char *name) {
  char objectName[NAME_MAX];
  if (!SharedMapping_objectName(name, objectName, sizeof objectName)) return 0;
  const int fd = shm_open(objectName, O_RDONLY, 0);
  if (fd < 0) return 0;
  // A name whose holders have all died is left over, not held.
  const bool unheld = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return unheld ? 0 : 1;
}

void Platform_sleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec remaining;
  remaining.tv_sec = milliseconds / 1000;
  remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}
