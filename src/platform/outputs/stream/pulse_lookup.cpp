#include "platform/outputs/stream/pulse_lookup.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace pelnoro::platform {

namespace {

// The daemon the client library starts on first use (its autospawn), where
// Debian installs it.
constexpr std::string_view kDaemonPath = "/usr/bin/pulseaudio";

std::string variable(const PulseLookup& lookup, std::string_view name) {
  if (lookup.environment == nullptr) return "";
  for (const char* const* entry = lookup.environment; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=')
      return std::string(text.substr(name.size() + 1));
  }
  return "";
}

bool any_pulse_variable(const PulseLookup& lookup) {
  if (lookup.environment == nullptr) return false;
  for (const char* const* entry = lookup.environment; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const auto equals = text.find('=');
    if (text.starts_with("PULSE_") && equals != std::string_view::npos && equals + 1 < text.size())
      return true;
  }
  return false;
}

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Paths that the pattern matches.
bool any_match(const std::string& pattern) {
  glob_t found{};
  const bool matched =
      glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return matched;
}

// A client.conf with any setting in it may name a server or turn on a way
// to find one; a file of comments only (as installed) changes nothing.
// Read with the system's own calls: this runs before every run's first
// sound, and a first C++ file stream would set up the library's locales.
bool sets_anything(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos && line[first] != ';' && line[first] != '#') return true;
  }
  return false;
}

}  // namespace

bool pulse_server_may_answer(const PulseLookup& lookup) {
  // Named by the environment, or on the X display's root window.
  if (any_pulse_variable(lookup) || !variable(lookup, "DISPLAY").empty()) return true;
  const std::string& root = lookup.root;
  if (exists(root + std::string(kDaemonPath))) return true;

  const std::string home = variable(lookup, "HOME");
  std::string config_home = variable(lookup, "XDG_CONFIG_HOME");
  if (config_home.empty() && !home.empty()) config_home = home + "/.config";
  std::vector<std::string> configs = {root + "/etc/pulse/client.conf"};
  glob_t drop_ins{};
  if (glob((root + "/etc/pulse/client.conf.d/*").c_str(), 0, nullptr, &drop_ins) == 0)
    for (std::size_t i = 0; i < drop_ins.gl_pathc; ++i) configs.emplace_back(drop_ins.gl_pathv[i]);
  globfree(&drop_ins);
  if (!config_home.empty()) configs.push_back(root + config_home + "/pulse/client.conf");
  if (!home.empty()) configs.push_back(root + home + "/.pulse/client.conf");
  for (const std::string& config : configs)
    if (sets_anything(config)) return true;

  // A running server's socket: the user's, the system-wide one's, and the
  // runtime folders of users without XDG_RUNTIME_DIR.
  const std::string runtime = variable(lookup, "XDG_RUNTIME_DIR");
  if (!runtime.empty() && exists(root + runtime + "/pulse/native")) return true;
  if (exists(root + "/run/pulse/native") || exists(root + "/var/run/pulse/native")) return true;
  if (any_match(root + "/tmp/pulse-*/native")) return true;
  if (!config_home.empty() && any_match(root + config_home + "/pulse/*-runtime/native"))
    return true;
  if (!home.empty() && any_match(root + home + "/.pulse/*-runtime/native")) return true;
  return false;
}

}  // namespace pelnoro::platform
