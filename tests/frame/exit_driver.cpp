// Ends the process the way the command line says, through the frame:
//   exit_driver halt CODE | error CODE SEGMENT OFFSET | divide | checked-div
//             | os-break | stop-after-close | stop-cuts-close
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "frame/checked.h"
#include "frame/frame.h"
#include "sound/output.h"

namespace {

unsigned long number(const char* text) {
  return std::strtoul(text, nullptr, 0);
}

// A real processor divide fault, also in a build whose checker would
// otherwise report the division first.
__attribute__((no_sanitize("undefined"), noipa)) int divide(int n, int d) {
  return n / d;
}

// SIGTERM arrives while the run's sound is being closed: once everything was
// kept, or soon enough to cut the close short.
class SignalledOutput final : public pelnoro::sound::Output {
 public:
  explicit SignalledOutput(bool cut_short) : cut_short_(cut_short) {}
  pelnoro::sound::AudioStatus finish(bool, const pelnoro::sound::StopFlag&) override {
    std::raise(SIGTERM);
    return {true, "", cut_short_};
  }

 private:
  bool cut_short_;
};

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
  if (what == "stop-after-close" || what == "stop-cuts-close") {
    sound::audio_open_output({std::make_unique<SignalledOutput>(what == "stop-cuts-close"), ""});
    halt(0);
  }
  if (what == "os-break") {
    std::raise(SIGTERM);
    poll_os_break();
  }
  return 99;
}
