// Ends the process the way the command line says, through the frame:
//   exit_driver halt CODE | error CODE SEGMENT OFFSET | divide | checked-div
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/checked.h"
#include "frame/frame.h"

namespace {

unsigned long number(const char* text) {
  return std::strtoul(text, nullptr, 0);
}

// A real processor divide fault, also in a build whose checker would
// otherwise report the division first.
__attribute__((no_sanitize("undefined"), noipa)) int divide(int n, int d) {
  return n / d;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pelnoro;
  frame_init(argc, argv);
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "halt" && argc == 3) halt(static_cast<std::uint16_t>(number(argv[2])));
  if (what == "error" && argc == 5)
    run_error(static_cast<std::uint16_t>(number(argv[2])),
              Location{static_cast<std::uint16_t>(number(argv[3])),
                       static_cast<std::uint16_t>(number(argv[4]))});
  if (what == "divide") {
    volatile int zero = 0;
    volatile int result = divide(7, zero);
    (void)result;
  }
  if (what == "checked-div") checked::real_div(real_from_int(1), Real48{});
  if (what == "os-break") {
    std::raise(SIGTERM);
    poll_os_break();
  }
  return 99;
}
