// The atomic file against the file system: each case prepares a target in a
// folder of its own, writes "new contents" and commits or drops it, and
// checks what is left there: the target's contents, kind and mode, and that
// no temporary file remains.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/system/atomic_file.h"

namespace pelnoro::platform {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "old contents\n";
const std::string kNew = "new contents\n";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

struct stat stat_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The null device to write: as root, a node of the test's own with its
// numbers, made on first use, so that a fault that renames over the target
// can never replace the system's; without root, /dev/null itself, whose
// folder such a fault cannot write.
std::string null_device(const std::string& dir) {
  if (geteuid() != 0) return "/dev/null";
  const std::string node = dir + "/null";
  struct stat info {};
  if (lstat(node.c_str(), &info) != 0) {
    EXPECT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << node;
  }
  return node;
}

class AtomicFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/pelnoro-atomic-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

enum class End { commit, discard };

struct Case {
  const char* name;
  // Prepares the folder; returns the target to write.
  std::function<std::string(const std::string& dir)> prepare;
  End end;
  bool ok;  // whether create, write and commit all succeed
  // Checks the folder afterwards.
  std::function<void(const std::string& dir)> check;
};

TEST_F(AtomicFileTest, LeavesTheTargetWholeAndNoTemporaryFile) {
  const mode_t umask_now = umask(022);
  const std::vector<Case> cases = {
      {"a new file gets the mode of a new file under the umask",
       [](const std::string& dir) { return dir + "/out"; }, End::commit, true,
       [](const std::string& dir) {
         EXPECT_EQ(read_file(dir + "/out"), kNew);
         EXPECT_EQ(stat_of(dir + "/out").st_mode & 07777, 0644u);
         EXPECT_EQ(names_in(dir), std::vector<std::string>{"out"});
       }},
      {"a replaced file keeps its mode",
       [](const std::string& dir) {
         write_file(dir + "/out", kOld, 0751);
         return dir + "/out";
       },
       End::commit, true,
       [](const std::string& dir) {
         EXPECT_EQ(read_file(dir + "/out"), kNew);
         EXPECT_EQ(stat_of(dir + "/out").st_mode & 07777, 0751u);
         EXPECT_EQ(names_in(dir), std::vector<std::string>{"out"});
       }},
      {"a symbolic link is written through: it stays a link, the file it names changes",
       [](const std::string& dir) {
         fs::create_directory(dir + "/real");
         write_file(dir + "/real/file", kOld, 0600);
         fs::create_symlink("real/file", dir + "/link");
         return dir + "/link";
       },
       End::commit, true,
       [](const std::string& dir) {
         EXPECT_TRUE(S_ISLNK(stat_of(dir + "/link").st_mode));
         EXPECT_EQ(fs::read_symlink(dir + "/link"), "real/file");
         EXPECT_EQ(read_file(dir + "/real/file"), kNew);
         EXPECT_EQ(stat_of(dir + "/real/file").st_mode & 07777, 0600u);
         EXPECT_EQ(names_in(dir), (std::vector<std::string>{"link", "real"}));
         EXPECT_EQ(names_in(dir + "/real"), std::vector<std::string>{"file"});
       }},
      {"a write that is dropped leaves the old file and no temporary file",
       [](const std::string& dir) {
         write_file(dir + "/out", kOld, 0644);
         return dir + "/out";
       },
       End::discard, true,
       [](const std::string& dir) {
         EXPECT_EQ(read_file(dir + "/out"), kOld);
         EXPECT_EQ(names_in(dir), std::vector<std::string>{"out"});
       }},
      {"a rename that fails (a folder took the target's place) leaves no temporary file",
       [](const std::string& dir) { return dir + "/out"; }, End::commit, false,
       [](const std::string& dir) {
         EXPECT_EQ(read_file(dir + "/out/inside"), kOld);
         EXPECT_EQ(names_in(dir), std::vector<std::string>{"out"});
         EXPECT_EQ(names_in(dir + "/out"), std::vector<std::string>{"inside"});
       }},
      {"a folder that does not exist: nothing is made",
       [](const std::string& dir) { return dir + "/no/such/out"; }, End::commit, false,
       [](const std::string& dir) { EXPECT_EQ(names_in(dir), std::vector<std::string>{}); }},
      {"the null device is written in place and stays the device",
       [](const std::string& dir) { return null_device(dir); }, End::commit, true,
       [](const std::string& dir) {
         const std::string node = null_device(dir);
         EXPECT_TRUE(S_ISCHR(stat_of(node).st_mode));
         const std::string folder = node.substr(0, node.rfind('/'));
         for (const std::string& name : names_in(folder))
           EXPECT_EQ(name.find(".null."), std::string::npos) << folder << "/" << name;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = dir_ + "/" + std::to_string(&c - cases.data());
    fs::create_directory(dir);
    const std::string target = c.prepare(dir);
    std::string failure;
    {
      AtomicFile file;
      failure = file.create(target);
      if (failure.empty()) failure = file.write_all(kNew.data(), kNew.size());
      // The rename fails: a folder with something in it where the file goes.
      if (!c.ok && failure.empty()) {
        fs::create_directory(target);
        std::ofstream(target + "/inside") << kOld;
      }
      if (failure.empty() && c.end == End::commit) failure = file.commit();
    }  // a file not committed is dropped here
    EXPECT_EQ(failure.empty(), c.ok) << failure;
    if (!c.ok) {
      EXPECT_NE(failure.find(target), std::string::npos) << failure;
    }
    c.check(dir);
  }
  umask(umask_now);
}

// A pipe is written in place: what is written comes out of it, and it stays
// a pipe, with nothing beside it.
TEST_F(AtomicFileTest, WritesIntoAPipeInPlace) {
  const std::string fifo = dir_ + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Its reading end open first, without waiting, so that opening it to
  // write does not wait either.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    AtomicFile file;
    ASSERT_EQ(file.create(fifo), "");
    ASSERT_EQ(file.write_all(kNew.data(), kNew.size()), "");
    ASSERT_EQ(file.commit(), "");
  }
  std::string out(64, '\0');
  const ssize_t n = read(reader, out.data(), out.size());
  close(reader);
  EXPECT_EQ(out.substr(0, n < 0 ? 0 : std::size_t(n)), kNew);
  EXPECT_TRUE(S_ISFIFO(stat_of(fifo).st_mode));
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"pipe"});
}

}  // namespace
}  // namespace pelnoro::platform
