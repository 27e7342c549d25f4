/*
 * Runs a throwaway sound server and a recording client as child processes. PulseServer::start
 * makes a temporary folder, launches the daemon with its socket inside and polls until a client
 * gets an answer; client_env then points other programs at that socket. A Recorder writes raw
 * floats into the same folder, so its samples must be fetched before the server object is
 * destroyed and the folder removed. Child owns its pid until wait has reaped it.
 */
#include "e2e/pulse_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/process.h"

extern char** environ;

namespace pelnoro::test {

namespace {

bool on_path(const char* tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    // For the last entry find gives npos, which is cut to the string's size; start then becomes
    // size + 1 and ends the loop.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + tool;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Returns 0 for a missing file too, so wait_started can poll before the child has created it.
std::uintmax_t file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::string& out_path,
             const std::string& err_path) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // The parent leaves here with the pid. The rest runs in the child and ends in execvp or _exit.
  if (pid_ != 0) return;
  // In a session of its own the child gets no Ctrl-C from the terminal, only the signals sent to
  // its pid.
  setsid();
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // Changes are laid over the inherited environment; an empty value removes the variable.
  for (const auto& [key, value] : env) {
    if (value.empty())
      unsetenv(key.c_str());
    else
      setenv(key.c_str(), value.c_str(), 1);
  }
  // The pointers borrow from program and args, which stay alive until execvp replaces the process
  // image.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(program.c_str(), argv.data());
  // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
  // the parent; 127 is the shell's code for a command not found.
  _exit(127);
}

Child::~Child() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // Reaps the child so that no zombie stays. SIGKILL also ends a child stopped by freeze, so this
  // does not hang.
  wait();
}

void Child::signal(int sig) const {
  // The guard matters: kill with pid -1 would signal every process the user may reach.
  if (pid_ > 0) ::kill(pid_, sig);
}

int Child::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may be reused by the system, so it is forgotten: later signals do nothing
  // and another wait returns -1.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool pulse_tools_present() {
  return on_path("pulseaudio") && on_path("parec");
}

bool sound_server_required() {
  const char* value = std::getenv("PELNORO_REQUIRE_SOUND_SERVER");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

std::unique_ptr<PulseServer> PulseServer::start(std::string* why) {
  if (!pulse_tools_present()) {
    *why = "pulseaudio and parec are not installed";
    return nullptr;
  }
  // The constructor is private, out of reach of std::make_unique.
  std::unique_ptr<PulseServer> server(new PulseServer());
  server->dir_ = make_temp_dir();
  const std::string& dir = server->dir_;
  // Everything the server keeps goes under dir: it works as root and beside
  // any server of the user's.
  std::map<std::string, std::string> env{{"HOME", dir},
                                         {"XDG_RUNTIME_DIR", dir},
                                         {"XDG_CONFIG_HOME", dir},
                                         {"PULSE_RUNTIME_PATH", dir},
                                         {"PULSE_STATE_PATH", dir}};
  const std::string sink =
      "module-null-sink sink_name=rec format=float32le rate=" + std::to_string(kPulseRateHz) +
      " channels=1";
  const std::string socket =
      "module-native-protocol-unix auth-anonymous=1 socket=" + dir + "/native";
  // Without daemonizing, the server keeps the pid that Child holds, so signals and waits reach it.
  // -n skips the default script, leaving just the two modules loaded here.
  server->daemon_ = std::make_unique<Child>(
      "pulseaudio",
      std::vector<std::string>{"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "--load=" + sink, "--load=" + socket},
      env, dir + "/server.out", dir + "/server.err");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    const ProcessResult info = run_process("/usr/bin/env", {"pactl", "info"}, server->client_env());
    if (info.exit_code == 0) return server;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *why = "the sound server did not start: " + read_file(dir + "/server.err");
  // Returning destroys server, which kills the daemon and deletes the folder; the log was copied
  // into *why before that.
  return nullptr;
}

PulseServer::~PulseServer() {
  // The server first: it writes into its folder until it ends.
  daemon_.reset();
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::map<std::string, std::string> PulseServer::client_env() const {
  return {{"PULSE_SERVER", "unix:" + dir_ + "/native"},
          {"PULSE_SINK", "rec"},
          {"SDL_AUDIODRIVER", "pulseaudio"},
          {"PULSE_RUNTIME_PATH", dir_},
          {"HOME", dir_}};
}

void PulseServer::kill_now() {
  // Child's destructor kills and reaps the daemon, while the folder stays for reading logs.
  // daemon_ is null afterwards, so freeze and thaw must not follow.
  daemon_.reset();
}

void PulseServer::freeze() {
  daemon_->signal(SIGSTOP);
}

void PulseServer::thaw() {
  daemon_->signal(SIGCONT);
}

void PulseServer::suspend_sink(bool suspended) const {
  const ProcessResult r = run_process(
      "/usr/bin/env", {"pactl", "suspend-sink", "rec", suspended ? "1" : "0"}, client_env());
  if (r.exit_code != 0) throw std::runtime_error("pactl suspend-sink failed: " + r.err);
}

Recorder::Recorder(const PulseServer& server, int latency_ms)
    : path_(server.dir() + "/recording.raw") {
  std::vector<std::string> args{"-d",
                                "rec.monitor",
                                "--raw",
                                "--format=float32le",
                                "--rate=" + std::to_string(kPulseRateHz),
                                "--channels=1"};
  if (latency_ms > 0) args.push_back("--latency-msec=" + std::to_string(latency_ms));
  // parec writes the samples to standard output, which Child sends to path_.
  parec_ = std::make_unique<Child>("parec", args, server.client_env(), path_,
                                   server.dir() + "/parec.err");
}

bool Recorder::wait_started() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < give_up) {
    if (file_size(path_) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::vector<float> Recorder::stop() {
  parec_->signal(SIGINT);
  // The file may grow until parec has ended, so it is measured and read only after this.
  parec_->wait();
  std::ifstream in(path_, std::ios::binary);
  // The division drops an incomplete sample at the end: 10 bytes give 2 floats.
  std::vector<float> samples(file_size(path_) / sizeof(float));
  in.read(reinterpret_cast<char*>(samples.data()),
          static_cast<std::streamsize>(samples.size() * sizeof(float)));
  return samples;
}

}  // namespace pelnoro::test
