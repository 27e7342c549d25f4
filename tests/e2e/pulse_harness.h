// A private sound server for playback tests: one null sink whose monitor is
// recorded while the program under test plays into it. Each test gets its own
// server, so tests running side by side never hear each other.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelnoro::test {

// The rate of the null sink and of the recording.
inline constexpr int kPulseRateHz = 48000;

// A child process started in its own session, output to files.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env, const std::string& out_path,
        const std::string& err_path);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  // Waits for the end; the exit code, or -1 when a signal ended it.
  int wait();
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

class PulseServer {
 public:
  // Null with *why set when no server can be started here.
  static std::unique_ptr<PulseServer> start(std::string* why);
  ~PulseServer();

  // PULSE_SERVER and friends for a client of this server.
  std::map<std::string, std::string> client_env() const;
  const std::string& dir() const { return dir_; }
  void kill_now();
  // Stops the server: it keeps its socket but answers nothing.
  void freeze();
  // Lets it answer again.
  void thaw();
  // Suspends or resumes the null sink: while suspended it plays nothing,
  // and a stream that opens waits to be started.
  void suspend_sink(bool suspended) const;

 private:
  PulseServer() = default;
  std::string dir_;
  std::unique_ptr<Child> daemon_;
};

// Records the null sink's monitor, mono float, into a file.
class Recorder {
 public:
  // latency_ms 0 asks for none: the null sink then stays idle, waking only
  // every 2 s, and a new stream waits up to that long to start.
  explicit Recorder(const PulseServer& server, int latency_ms = 10);
  // Once recording has begun (the first bytes have arrived).
  bool wait_started();
  // Stops and returns the samples.
  std::vector<float> stop();

 private:
  std::string path_;
  std::unique_ptr<Child> parec_;
};

bool pulse_tools_present();

// Set PELNORO_REQUIRE_SOUND_SERVER=1 (as CI does) to make a test that cannot
// start its sound server fail instead of skipping.
bool sound_server_required();

// Each test plays into a sound server of its own.
class PrivateServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = PulseServer::start(&why);
    if (!server_ && sound_server_required()) FAIL() << why;
    if (!server_) GTEST_SKIP() << why;
  }

  std::unique_ptr<PulseServer> server_;
};

}  // namespace pelnoro::test
