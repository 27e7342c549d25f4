// Runs the built program as a child process, the way a user or a script would.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pelnoro::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs program with args in a new session (so it has no controlling
// terminal), with env added to the current environment (an empty value
// removes the variable). Standard input is /dev/null.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {});

// What a run asked the speaker for, read from its trace: every tone's
// request in order, and how the run ended.
struct TracedTones {
  std::vector<std::uint16_t> hz;
  int exit_code = -1;
};
TracedTones traced_tones(const std::string& program, const std::vector<std::string>& args);

// A PNG file as an independent reader sees it: pngcheck's verdict, and
// Python's PIL decoding its pixels (as RGB, 3 bytes each, row by row from
// the top) and its text chunks; and the size zlib at level 6 gives those
// rows unfiltered.
struct DecodedPng {
  bool valid = false;  // pngcheck and PIL read it
  int width = 0, height = 0;
  std::map<std::string, std::string> texts;
  std::string rgb;
  long long unfiltered_zlib6 = 0;
};
DecodedPng decode_png(const std::string& path);

// A fresh, empty folder under the system's temporary folder.
std::string make_temp_dir();
std::string read_file(const std::string& path);

}  // namespace pelnoro::test
