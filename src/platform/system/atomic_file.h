// A file that replaces its target whole or not at all: written under a
// temporary name in the target's folder, renamed over the target on commit,
// removed otherwise. A target that is a device or a pipe is written in place.
#pragma once

#include <string>

namespace pelnoro::platform {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile() { discard(); }

  // Creates the temporary file, with the permissions a new file gets under
  // the process's umask. "" on success, else a message naming the problem.
  std::string create(const std::string& target);

  int fd() const { return fd_; }
  const std::string& target() const { return target_; }

  // Writes all of data. "" on success, else the OS reason.
  std::string write_all(const char* data, std::size_t size);

  // Closes the file and renames it over the target. "" on success; on
  // failure the temporary file is removed.
  std::string commit();

  // Closes and removes the temporary file, if any.
  void discard();

 private:
  int fd_ = -1;
  std::string target_;
  std::string renamed_target_;  // the target, through any symbolic link
  std::string temporary_;       // empty when writing in place
};

}  // namespace pelnoro::platform
