/*
 * Tests the named shared-memory block layer. It checks how a block name becomes one POSIX object
 * name and the mode and size the object gets. It checks that two processes see the same bytes and
 * that SharedMapping_exists counts live holders across processes, including killed and forked
 * ones. It also checks that the last holder's close removes the object name. Children run through
 * ChildProcess, and a Pipe is used where a child must be held at a given point.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/run_clock.h"
#include "support/child_process.h"

namespace {

// The mode test compares st_size with this exactly, so the object must be sized to the byte asked
// for.
const size_t kSize = 1056;

// Whether a POSIX object of this block name is present, whoever holds it.
bool objectPresent(const std::string &name) {
  // Looks at the object through shm_open directly, with the same leading slash the name mapping
  // adds, so the answer does not depend on SharedMapping's own bookkeeping.
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

TEST(SharedMapping, ObjectNamesAreOneComponentUnderTheRoot) {
  // The longest name accepted: with its slash it becomes NAME_MAX - 1 characters, and one
  // character more is refused.
  const std::string longest(NAME_MAX - 2, 'n');
  struct Case {
    std::string name;
    const char *object;  // nullptr: refused
  };
  // One leading slash is accepted and not doubled, and backslashes and spaces pass through
  // unchanged. An empty name, a slash anywhere past the first character, and dot components are
  // refused.
  const Case cases[] = {
      {"monitor", "/monitor"},
      {"/monitor", "/monitor"},
      {"Local\\Host Monitor", "/Local\\Host Monitor"},
      {longest, nullptr},  // checked below
      {longest + "n", nullptr},
      {"", nullptr},
      {"/", nullptr},
      {"//monitor", nullptr},
      {"a/b", nullptr},
      {"../../etc/passwd", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"/..", nullptr},
  };
  for (const Case &c : cases) {
    char out[NAME_MAX + 8];
    // Prefilled with 'x' so a refusal has to write the terminator at out[0] itself for the
    // empty-string check to pass.
    memset(out, 'x', sizeof out);
    const int ok = SharedMapping_objectName(c.name.c_str(), out, sizeof out);
    if (c.name == longest) {
      EXPECT_EQ(ok, 1);
      EXPECT_EQ(std::string(out), "/" + longest);
    } else if (c.object != nullptr) {
      EXPECT_EQ(ok, 1) << c.name;
      EXPECT_STREQ(out, c.object);
    } else {
      EXPECT_EQ(ok, 0) << c.name;
      EXPECT_STREQ(out, "");
    }
  }
  // Four bytes cannot hold "/monitor" and its terminator, so the call is refused. The two calls
  // after it show that create and exists refuse bad names as well.
  char small[4];
  EXPECT_EQ(SharedMapping_objectName("monitor", small, sizeof small), 0);
  EXPECT_EQ(SharedMapping_objectName(nullptr, small, sizeof small), 0);
  EXPECT_EQ(SharedMapping_create("a/b", kSize), nullptr);
  EXPECT_EQ(SharedMapping_exists("a/b"), 0);
}

TEST(SharedMapping, BlockIsOwnerOnlyAndLargeEnough) {
  const std::string name = uniqueBlockName("mode");
  // The process mask is cleared so the 0600 checked below must come from the create call itself.
  // It is restored right after the call.
  const mode_t old = umask(0);
  SharedMapping *mapping = SharedMapping_create(name.c_str(), kSize);
  umask(old);
  ASSERT_NE(mapping, nullptr);
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat status;
  ASSERT_EQ(fstat(fd, &status), 0);
  close(fd);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_uid, geteuid());
  EXPECT_EQ(static_cast<size_t>(status.st_size), kSize);
  SharedMapping_close(mapping);
}

TEST(SharedMapping, TwoProcessesShareTheBlock) {
  const std::string name = uniqueBlockName("share");
  SharedMapping *mapping = SharedMapping_create(name.c_str(), kSize);
  ASSERT_NE(mapping, nullptr);
  unsigned char *view = static_cast<unsigned char *>(SharedMapping_map(mapping, kSize));
  ASSERT_NE(view, nullptr);
  memset(view, 0, kSize);
  // The marker is written before the fork, so the child can only see it through the shared object.
  view[kSize - 1] = 0x5a;

  // The child opens the block by name on its own and answers through it.
  ChildProcess child([&name] {
    // The child opens the block by name rather than using the parent's mapping, so the test checks
    // that names meet on one object.
    SharedMapping *own = SharedMapping_create(name.c_str(), kSize);
    if (own == nullptr) return 1;
    unsigned char *mine = static_cast<unsigned char *>(SharedMapping_map(own, kSize));
    if (mine == nullptr) return 2;
    const int seen = mine[kSize - 1] == 0x5a ? 0 : 3;
    mine[0] = 0xa5;
    SharedMapping_unmap(mine, kSize);
    SharedMapping_close(own);
    return seen;
  });
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(view[0], 0xa5);
  EXPECT_TRUE(objectPresent(name)) << "the child's close must not remove a held block";
  EXPECT_EQ(SharedMapping_unmap(view, kSize), 1);
  SharedMapping_close(mapping);
  EXPECT_FALSE(objectPresent(name));
}

TEST(SharedMapping, ExistsWhileAnyProcessHoldsIt) {
  const std::string name = uniqueBlockName("exists");
  EXPECT_EQ(SharedMapping_exists(name.c_str()), 0);

  // Two holds in one process count as two.
  SharedMapping *first = SharedMapping_create(name.c_str(), kSize);
  // Two holds in one process are counted separately: after first is closed, second alone must
  // still keep the block existing.
  SharedMapping *second = SharedMapping_create(name.c_str(), kSize);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  SharedMapping_close(first);
  EXPECT_EQ(SharedMapping_exists(name.c_str()), 1);

  // A child holds it past this process's last close.
  Pipe ready, go;
  // The child reports 'y' once it holds the block, then blocks on go until the parent has closed
  // its own last hold.
  ChildProcess child([&] {
    SharedMapping *own = SharedMapping_create(name.c_str(), kSize);
    char byte = own != nullptr ? 'y' : 'n';
    ready.send(&byte, 1);
    go.receive(&byte, 1);
    SharedMapping_close(own);
    return 0;
  });
  char byte = 0;
  ASSERT_TRUE(ready.receive(&byte, 1));
  ASSERT_EQ(byte, 'y');
  SharedMapping_close(second);
  EXPECT_EQ(SharedMapping_exists(name.c_str()), 1);
  byte = 'g';
  go.send(&byte, 1);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(SharedMapping_exists(name.c_str()), 0);
  EXPECT_FALSE(objectPresent(name));
}

TEST(SharedMapping, HolderThatDiedDoesNotCount) {
  const std::string name = uniqueBlockName("died");
  Pipe ready;
  // The child takes a hold and then never returns, so its hold is never closed; only SIGKILL ends
  // it.
  ChildProcess child([&] {
    SharedMapping *own = SharedMapping_create(name.c_str(), kSize);
    char byte = own != nullptr ? 'y' : 'n';
    ready.send(&byte, 1);
    for (;;) pause();
    return 0;
  });
  char byte = 0;
  ASSERT_TRUE(ready.receive(&byte, 1));
  ASSERT_EQ(byte, 'y');
  EXPECT_EQ(SharedMapping_exists(name.c_str()), 1);
  child.kill();
  // The name is left behind, but no one holds it.
  EXPECT_TRUE(objectPresent(name));
  // The object is still present, yet exists must answer 0, so exists has to go by live holders
  // rather than by the object's presence.
  EXPECT_EQ(SharedMapping_exists(name.c_str()), 0);
  // A new holder takes the left-over object and removes it when done.
  SharedMapping *mapping = SharedMapping_create(name.c_str(), kSize);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(SharedMapping_exists(name.c_str()), 1);
  SharedMapping_close(mapping);
  EXPECT_FALSE(objectPresent(name));
}

TEST(SharedMapping, ForkedChildClosingAnInheritedHoldKeepsTheName) {
  const std::string name = uniqueBlockName("inherit");
  SharedMapping *mapping = SharedMapping_create(name.c_str(), kSize);
  ASSERT_NE(mapping, nullptr);
  // The forked child inherits the parent's hold. Closing it there must neither count as the
  // parent's release nor remove the name.
  ChildProcess child([mapping] {
    SharedMapping_close(mapping);
    return 0;
  });
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(SharedMapping_exists(name.c_str()), 1);
  EXPECT_TRUE(objectPresent(name));
  SharedMapping_close(mapping);
  EXPECT_FALSE(objectPresent(name));
}

TEST(SharedMapping, ConcurrentOpenersAndClosersAlwaysMeet) {
  // Processes keep opening and closing the name; whenever two hold it at
  // once they must hold the same object, even while a last holder removes
  // the name. Each holder bumps a counter in the block and checks that a
  // long-lived second hold of its own sees the bump.
  const std::string name = uniqueBlockName("race");
  const int kChildren = 4, kRounds = 300;
  // Held through pointers because ChildProcess cannot be copied. Each is deleted only after wait
  // has reaped it, so the destructor has nothing left to kill.
  ChildProcess *children[kChildren];
  for (int c = 0; c < kChildren; c++) {
    children[c] = new ChildProcess([&name] {
      for (int round = 0; round < kRounds; round++) {
        SharedMapping *a = SharedMapping_create(name.c_str(), kSize);
        SharedMapping *b = SharedMapping_create(name.c_str(), kSize);
        if (a == nullptr || b == nullptr) return 1;
        int *va = static_cast<int *>(SharedMapping_map(a, kSize));
        int *vb = static_cast<int *>(SharedMapping_map(b, kSize));
        if (va == nullptr || vb == nullptr) return 2;
        // Other children can only add to the counter, so if a and b map the same object, the read
        // through b after the add through a is always larger.
        const int before = __atomic_load_n(vb, __ATOMIC_SEQ_CST);
        __atomic_add_fetch(va, 1, __ATOMIC_SEQ_CST);
        const int after = __atomic_load_n(vb, __ATOMIC_SEQ_CST);
        if (after <= before) return 3;  // a and b are different objects
        SharedMapping_unmap(va, kSize);
        SharedMapping_unmap(vb, kSize);
        // b is closed before a, so a last close can happen while another child is opening the
        // name.
        SharedMapping_close(b);
        SharedMapping_close(a);
      }
      return 0;
    });
  }
  for (int c = 0; c < kChildren; c++) {
    EXPECT_EQ(children[c]->wait(), 0) << c;
    delete children[c];
  }
  EXPECT_EQ(SharedMapping_exists(name.c_str()), 0);
  EXPECT_FALSE(objectPresent(name));
}

TEST(PlatformSleep, SleepsAtLeastTheTimeAsked) {
  const long start = RunClock_milliseconds();
  for (int i = 0; i < 4; i++) Platform_sleepMilliseconds(5);
  // Four sleeps of 5 ms each must add up to at least 20 ms on the run clock.
  EXPECT_GE(RunClock_milliseconds() - start, 20);
}
