/*
 * Runs child programs directly, without a shell, and collects their standard output and error
 * through pipes. PNG decoding and tone tracing both build on this: a child writes a file into a
 * fresh temporary directory, the parent reads it back and then removes the directory. Failing to
 * create a pipe, process or directory throws, while a child that fails shows in the returned
 * result.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace pelnoro::test {

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the four pipe ends out of the new program; the copies dup2 makes on 1 and
  // 2 lack the flag and survive.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A new session has no controlling terminal, so the child cannot reach the test's own through
    // /dev/tty.
    setsid();
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (const auto& [key, value] : env) {
      // An empty value removes the variable, so a child cannot be given one that is set but empty.
      if (value.empty())
        unsetenv(key.c_str());
      else
        setenv(key.c_str(), value.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), environ);
    // Reached only if execve fails; the caller then sees exit code 127, and the parent's exit
    // handlers do not run in the child.
    _exit(127);
  }
  // While the parent held a write end, read would never report end of file and the loop below
  // would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  // Both pipes are drained together, as a child blocked on a full one would never close the other.
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe stays in the array.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelnoro-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

DecodedPng decode_png(const std::string& path) {
  DecodedPng d;
  if (run_process("/usr/bin/pngcheck", {"-q", path}).exit_code != 0) return d;
  const std::string dir = make_temp_dir();
  const ProcessResult r =
      run_process("/usr/bin/python3",
                  {"-c",
                   "import sys, zlib\n"
                   "from PIL import Image\n"
                   "im = Image.open(sys.argv[1])\n"
                   "rgb = im.convert('RGB').tobytes()\n"
                   "open(sys.argv[2], 'wb').write(rgb)\n"
                   "w, h = im.size\n"
                   "rows = b''.join(b'\\0' + rgb[y * 3 * w:(y + 1) * 3 * w] for y in range(h))\n"
                   "print(w, h, len(zlib.compress(rows, 6)))\n"
                   "for k, v in im.text.items(): print(k); print(v)\n",
                   path, dir + "/p.rgb"});
  if (r.exit_code == 0) {
    std::istringstream lines(r.out);
    lines >> d.width >> d.height >> d.unfiltered_zlib6;
    // Skips the newline after the third number, which getline would otherwise take as an empty
    // first keyword.
    lines.ignore(1);
    for (std::string keyword, text; std::getline(lines, keyword) && std::getline(lines, text);) {
      d.texts[keyword] = text;
    }
    d.rgb = read_file(dir + "/p.rgb");
    // Three bytes per pixel: a 4 by 2 image needs exactly 24.
    d.valid = d.rgb.size() == std::size_t(d.width) * d.height * 3;
  }
  std::filesystem::remove_all(dir);
  return d;
}

TracedTones traced_tones(const std::string& program, const std::vector<std::string>& args) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/trace.txt";
  const ProcessResult r = run_process(program, args, {{"PELNORO_AUDIO", "trace:" + path}});
  TracedTones t{{}, r.exit_code};
  std::istringstream in(read_file(path));
  std::filesystem::remove_all(dir);
  long ms;
  for (std::string word; in >> ms >> word;) {
    if (word != "tone") continue;
    unsigned hz;
    in >> hz;
    t.hz.push_back(static_cast<std::uint16_t>(hz));
  }
  return t;
}

}  // namespace pelnoro::test
