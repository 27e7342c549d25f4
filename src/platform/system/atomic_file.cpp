#include "platform/system/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pelnoro::platform {
namespace {

constexpr int kNameAttempts = 100;
// Permissions of a new file before the umask, as any program creating one.
constexpr mode_t kNewFileMode = 0666;

std::string os_reason() {
  return std::strerror(errno);
}

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string random_suffix() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
    // Fallback if getrandom is unavailable; O_EXCL still rules out clashes.
    static unsigned counter = 0;
    const unsigned mix = unsigned(getpid()) * 2654435761u + ++counter;
    std::memcpy(bytes, &mix, sizeof mix);
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += kDigits[b % (sizeof kDigits - 1)];
  return suffix;
}

}  // namespace

std::string AtomicFile::create(const std::string& target) {
  discard();
  target_ = target;
  struct stat info {};
  if (stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return "cannot write " + target + ": " + std::strerror(EISDIR);
    // A device or a pipe is written in place: renaming a file over it would
    // replace the node itself.
    if (!S_ISREG(info.st_mode)) {
      fd_ = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) return "cannot write " + target + ": " + os_reason();
      return "";
    }
  }
  // Through a symbolic link, the file it names is the one replaced.
  std::string path = target;
  if (char* resolved = realpath(target.c_str(), nullptr)) {
    path = resolved;
    free(resolved);
  }
  const bool replacing = stat(path.c_str(), &info) == 0;
  const std::string folder = folder_of(path);
  const std::string base = path.substr(path.find_last_of('/') + 1);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = folder + "/." + base + "." + random_suffix() + ".tmp";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0) {
      // A replaced file keeps its permissions.
      if (replacing) fchmod(fd, info.st_mode & 07777);
      fd_ = fd;
      renamed_target_ = path;
      temporary_ = std::move(name);
      return "";
    }
    if (errno != EEXIST) {
      return "cannot write " + target + ": cannot create a file in " + folder + ": " + os_reason();
    }
  }
  return "cannot write " + target + ": no free temporary name in " + folder;
}

std::string AtomicFile::write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_reason();
    }
    data += written;
    size -= std::size_t(written);
  }
  return "";
}

std::string AtomicFile::commit() {
  // No fsync: the rename already makes the replacement whole for every
  // reader; durability across a power cut is the file system's (the common
  // ones flush a file renamed over another first). Rendering a long run
  // would otherwise wait on the disk for about as long as it computes.
  std::string failure;
  if (close(fd_) != 0) failure = os_reason();
  fd_ = -1;
  if (temporary_.empty()) return failure.empty() ? "" : "cannot write " + target_ + ": " + failure;
  if (failure.empty() && rename(temporary_.c_str(), renamed_target_.c_str()) != 0)
    failure = os_reason();
  if (!failure.empty()) {
    unlink(temporary_.c_str());
    failure = "cannot write " + target_ + ": " + failure;
  }
  temporary_.clear();
  return failure;
}

void AtomicFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace pelnoro::platform
