// Whether a sound server could answer, told from a made-up machine: a
// folder standing in for its root, and an environment of its own.
#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/outputs/stream/pulse_lookup.h"

namespace pelnoro::platform {
namespace {

namespace fs = std::filesystem;

class PulseLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pelnoro-pulse-lookup-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // A machine with the client library installed and no server: its
    // client.conf holds comments only.
    put("/etc/pulse/client.conf", "; default-server =\n# autospawn = yes\n\n   ; spaced\n");
    fs::create_directories(root_ + "/home/u/.config");
  }
  void TearDown() override { fs::remove_all(root_); }

  void put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(root_ + path).parent_path());
    std::ofstream(root_ + path) << text;
  }

  bool may_answer(std::vector<std::string> variables = {}) {
    variables.insert(variables.begin(), {"HOME=/home/u", "XDG_RUNTIME_DIR=/run/user/1000"});
    std::vector<const char*> environment;
    for (const std::string& v : variables) environment.push_back(v.c_str());
    environment.push_back(nullptr);
    return pulse_server_may_answer({environment.data(), root_});
  }

  std::string root_;
};

TEST_F(PulseLookupTest, NoServerWhereNothingPointsToOne) {
  EXPECT_FALSE(may_answer());
  // Empty variables name nothing.
  EXPECT_FALSE(may_answer({"PULSE_SERVER=", "DISPLAY="}));
}

TEST_F(PulseLookupTest, ASignInTheEnvironmentMeansTry) {
  for (const char* variable : {"PULSE_SERVER=tcp:host", "PULSE_RUNTIME_PATH=/elsewhere",
                               "PULSE_CLIENTCONFIG=/x.conf", "DISPLAY=:0"}) {
    EXPECT_TRUE(may_answer({variable})) << variable;
  }
}

TEST_F(PulseLookupTest, AServerSocketMeansTry) {
  for (const char* socket :
       {"/run/user/1000/pulse/native", "/run/pulse/native", "/var/run/pulse/native",
        "/tmp/pulse-Ab3dE/native", "/home/u/.config/pulse/0123abcd-runtime/native",
        "/home/u/.pulse/0123abcd-runtime/native"}) {
    put(socket, "");
    EXPECT_TRUE(may_answer()) << socket;
    fs::remove(root_ + socket);
    EXPECT_FALSE(may_answer()) << "after removing " << socket;
  }
  // Another user's runtime folder is not this user's.
  put("/run/user/1001/pulse/native", "");
  EXPECT_FALSE(may_answer());
}

TEST_F(PulseLookupTest, AClientSettingOrAnInstalledDaemonMeansTry) {
  for (const char* config : {"/etc/pulse/client.conf", "/etc/pulse/client.conf.d/50-server.conf",
                             "/home/u/.config/pulse/client.conf", "/home/u/.pulse/client.conf"}) {
    // The setting after a comment, or last without an end of line, after
    // more than one read's worth of comment.
    for (const std::string& setting : {std::string("; a comment\n  default-server = tcp:host\n"),
                                       "#" + std::string(5000, '-') + "\n\tautospawn = no"}) {
      put(config, setting);
      EXPECT_TRUE(may_answer()) << config << ": " << setting.substr(0, 20);
    }
    put(config, "; comments only\n");
    EXPECT_FALSE(may_answer()) << config << " with comments only";
  }
  put("/xdg/pulse/client.conf", "autospawn = yes\n");
  EXPECT_TRUE(may_answer({"XDG_CONFIG_HOME=/xdg"}));
  put("/usr/bin/pulseaudio", "");
  EXPECT_TRUE(may_answer());
}

}  // namespace
}  // namespace pelnoro::platform
