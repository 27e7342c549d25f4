// The frame's system layer in the browser. The page runs the whole program
// at once: the tones are recorded as a timeline, not waited for, and the page
// plays them afterwards. What a terminal would show stays in the screen
// model, standard output included; the page draws it. The page decides when
// the break key comes (web/run.h).
#include "frame/host.h"

#include <memory>

#include "frame/console.h"
#include "frame/frame.h"
#include "sound/output.h"
#include "sound/timeline.h"
#include "web/run.h"

// Ends the run: the page's import unwinds the program's stack and never
// comes back.
extern "C" [[noreturn]] void pelnoro_page_exit(int code)
    __attribute__((import_module("pelnoro"), import_name("exit")));

namespace pelnoro::web {
namespace {

// Grey on black under the cursor.
constexpr std::uint8_t kStartAttribute = 0x07;
// A terminal given back to the shell writes in its default colours.
constexpr std::uint8_t kTerminalDefaultColour = 0x07;

RunResult result;
std::uint32_t interruptions = 0;
TextScreen* screen = nullptr;

void snapshot(ScreenSnapshot& into) {
  // A run that ends before its first write leaves the screen as it was.
  static const TextScreen blank(kColumns, kRows, kStartAttribute);
  const TextScreen& shown = screen != nullptr ? *screen : blank;
  into.cells.resize(static_cast<std::size_t>(shown.columns()) * shown.rows() * kCellBytes);
  std::size_t k = 0;
  for (int row = 0; row < shown.rows(); ++row) {
    for (int column = 0; column < shown.columns(); ++column) {
      const Cell& cell = shown.cell(row, column);
      into.cells[k++] = static_cast<std::uint8_t>(cell.ch);
      into.cells[k++] = cell.attr;
    }
  }
  into.cursor_row = shown.cursor_row();
  into.cursor_column = shown.cursor_column();
}

// The timeline, and the moment the first tone starts: the screen as it stays
// while the tones play, and what the user does while they do.
class PageOutput final : public sound::Output {
 public:
  PageOutput() : recorder_(sound::record_timeline(&result.timeline)) {}

  void on_speaker_call(std::uint64_t time_ms, sound::SpeakerCall call) override {
    if (result.timeline.calls.empty()) {
      snapshot(result.while_playing);
      if (interruptions & kBreakWhilePlaying) break_pending = 1;
      if (interruptions & kStopWhilePlaying) os_break_pending = 1;
    }
    recorder_->on_speaker_call(time_ms, call);
  }
  void on_sound(std::uint64_t time_ms, const sound::SpeakerSound& sound) override {
    recorder_->on_sound(time_ms, sound);
  }
  sound::OutputResult on_time(std::uint64_t from_ms, std::uint64_t to_ms,
                              const sound::StopFlag& stop) override {
    return recorder_->on_time(from_ms, to_ms, stop);
  }
  sound::AudioStatus finish(bool drain, const sound::StopFlag& stop) override {
    return recorder_->finish(drain, stop);
  }

 private:
  std::unique_ptr<sound::Output> recorder_;
};

sound::OpenedOutput open_page(const sound::AudioSpec&) {
  return {std::make_unique<PageOutput>(), ""};
}

}  // namespace

void prepare_run(std::uint32_t what) {
  result = RunResult{};
  interruptions = what;
  screen = nullptr;
  // Pressed before the program starts: the console acts on it at its first
  // write-out, as for a key pressed while the sound device opens.
  break_pending = (what & kBreakBeforeStart) ? 1 : 0;
  os_break_pending = 0;
}

const RunResult& run_result() {
  return result;
}

}  // namespace pelnoro::web

namespace pelnoro::sound {
namespace {

constexpr OutputKind kOutputKinds[] = {{"page", web::open_page}};
constexpr std::string_view kAutoOrder[] = {"page"};

}  // namespace

std::span<const OutputKind> output_kinds() {
  return kOutputKinds;
}
std::span<const std::string_view> auto_order() {
  return kAutoOrder;
}

}  // namespace pelnoro::sound

namespace pelnoro::host {

using web::result;
using web::screen;

void prepare_process() {}

std::string program_path(const char* argv0) {
  return argv0 ? argv0 : "";
}

// The page has no setting: its one output is the default.
const char* audio_spec() {
  return nullptr;
}

void restore_process() {}

void write_error_line(std::string_view line) {
  if (screen == nullptr) return;
  screen->set_text_color(web::kTerminalDefaultColour);
  screen->write(line, nullptr);
}

// The page shows no standard error: it draws the screen only.
void write_diagnostics(std::string_view) {}

bool diagnostics_shown_at_once() {
  return false;
}

void exit_process(int code) {
  result.exit_code = code;
  web::snapshot(result.at_exit);
  pelnoro_page_exit(code);
}

ConsoleStart console_open() {
  return {web::kColumns, web::kRows, web::kStartAttribute};
}

void console_clear(TextScreen& shown) {
  screen = &shown;
  shown.clear(nullptr);
}

void console_write(TextScreen& shown, std::string_view chars) {
  screen = &shown;
  shown.write(chars, nullptr);
}

void console_discard_input() {}

void console_close() {}

}  // namespace pelnoro::host
