#ifndef ZENDROVA_TESTS_SUPPORT_BIND_MOUNT_H
#define ZENDROVA_TESTS_SUPPORT_BIND_MOUNT_H

#include <string>

// A file or directory bind-mounted over another for the object's life, as
// a container mounts a host file into itself. Mounting needs privileges a
// test may not have: mounted() says whether it worked, why() why not.
class BindMount {
 public:
  BindMount(const std::string &source, const std::string &target);
  ~BindMount();
  BindMount(const BindMount &) = delete;
  BindMount &operator=(const BindMount &) = delete;
  bool mounted() const { return mounted_; }
  std::string why() const;

 private:
  std::string target_;
  bool mounted_ = false;
  int error_ = 0;
};

#endif
