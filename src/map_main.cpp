// pelnoro-map: the page's map of runs as a PNG picture (and a CSV of its
// runs), computed on every core without a browser.
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "map/colours.h"
#include "map/picture.h"
#include "map/survey.h"
#include "map/view.h"
#include "platform/picture/png_file.h"
#include "platform/picture/typeface.h"
#include "platform/system/atomic_file.h"
#include "platform/system/signal_mask.h"

namespace {

using namespace pelnoro;

constexpr int kDefaultSize = 1024;
// Beyond this a picture's runs and pixels outgrow a modest machine's memory.
constexpr int kLargestSize = 8192;
constexpr int kBadUsage = 2;
constexpr int kFailed = 1;
constexpr auto kProgressPeriod = std::chrono::milliseconds(200);
constexpr int kPixelsBetweenLooks = 64;
// The legend's typeface, from Debian's fonts-dejavu-core (a dependency of
// the package).
constexpr const char* kLegendFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The break signal taken (SIGINT, SIGTERM or SIGHUP), or 0: the runs stop,
// no file is left behind and the program ends by that signal.
std::atomic<int> stop_signal{0};

// Does no more than store the number, as little else is allowed in a signal handler; the workers
// and main look at it between steps.
void take_signal(int sig) {
  stop_signal.store(sig);
}

// The action's flags stay zero, so a blocking call that a signal interrupts may return early with
// EINTR instead of being restarted.
void catch_break_signals() {
  struct sigaction action {};
  action.sa_handler = take_signal;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

// Ends the program as the signal would have, had it not been caught.
void end_if_stopped() {
  const int sig = stop_signal.load();
  if (sig == 0) return;
  // With the default action back, raise() ends the process by the signal itself, which is what the
  // parent then sees. The _Exit below is reached if the signal did not end it, and gives the
  // shell's number for it, e.g. 130 for SIGINT.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  std::_Exit(128 + sig);
}

constexpr std::string_view kUsage =
    "Usage: pelnoro-map [--size N] [--colour MEASURE] [--csv FILE] [--link-base URL]\n"
    "                   -o FILE.png VIEW a b c x0 x1 x2 n m l\n"
    "\n"
    "Writes the map of runs of the pelnoro page as a PNG picture: N x N pixels\n"
    "(default 1024), each one run of pelnoro over the view, coloured by MEASURE,\n"
    "with the measure's legend below and the page's link for the view in a text\n"
    "chunk. VIEW is written as in the link's map=: X,Y,x_low,x_high,y_low,y_high,\n"
    "e.g. a,b,-2,2,-2,2; X and Y are two of a b c x0 x1 x2 m. a ... l are the\n"
    "program's arguments; the view's two replace theirs.\n"
    "\n"
    "  --size N          pixels each way, 1 to 8192 (default 1024)\n"
    "  --colour MEASURE  sound (default), pitch, range, settling or distinct\n"
    "  --csv FILE        also write one CSV line a pixel: column, row (from the\n"
    "                    top), its nine arguments and its readout\n"
    "  --link-base URL   put URL before the link's ?args=... (default: none)\n"
    "  -o FILE.png       the picture to write\n"
    "  --help            show this and exit\n"
    "  --                the texts that follow are the view and arguments, even\n"
    "                    when one begins with --\n";

// The command line once checked. An empty csv means no CSV file; an empty output is refused by
// parse.
struct Options {
  int size = kDefaultSize;
  map::Measure measure = map::Measure::sound;
  std::string csv;
  std::string output;
  std::string link_base;
  map::View view;
  map::ArgumentTexts texts;
};

[[noreturn]] void fail(int code, const std::string& line) {
  std::fprintf(stderr, "pelnoro-map: %s\n", line.c_str());
  std::exit(code);
}

Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  bool options_end = false;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    // Moves k on to the value, so the loop does not read it again as an option. The next text is
    // taken whatever it looks like: after --csv, even -o is a file name.
    auto value = [&](std::string_view name) -> std::string {
      if (k + 1 >= argc) fail(kBadUsage, std::string(name) + " needs a value (see --help)");
      return argv[++k];
    };
    // A text with a single dash is positional unless it is -o, so negative arguments such as -1.5
    // need no -- before them. An empty text and a lone dash are positional too.
    if (options_end || arg.size() < 2 || arg[0] != '-' || (arg[1] != '-' && arg != "-o")) {
      positional.emplace_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--help") {
      std::fputs(kUsage.data(), stdout);
      std::exit(0);
    } else if (arg == "--size") {
      const std::string text = value(arg);
      int size = 0;
      const auto r = std::from_chars(text.data(), text.data() + text.size(), size);
      // from_chars stops at the first character that is no digit, so the end is compared as well:
      // 512px leaves r.ptr at the p and is refused. A number too large for an int comes back as an
      // error in r.ec.
      if (r.ec != std::errc{} || r.ptr != text.data() + text.size() || size < 1 ||
          size > kLargestSize) {
        fail(kBadUsage, "bad size '" + text + "': a whole number of pixels from 1 to " +
                            std::to_string(kLargestSize));
      }
      o.size = size;
    } else if (arg == "--colour") {
      const std::string text = value(arg);
      const std::optional<map::Measure> m = map::parse_measure(text);
      if (!m) {
        fail(kBadUsage, "bad measure '" + text + "': sound, pitch, range, settling or distinct");
      }
      o.measure = *m;
    } else if (arg == "--csv") {
      o.csv = value(arg);
    } else if (arg == "--link-base") {
      o.link_base = value(arg);
    } else if (arg == "-o") {
      o.output = value(arg);
    } else {
      fail(kBadUsage, "unknown option '" + std::string(arg) + "' (see --help)");
    }
  }
  // Checked after the loop because options and positional texts may come in any order.
  if (o.output.empty()) fail(kBadUsage, "no picture to write: give -o FILE.png (see --help)");
  if (positional.size() != 1 + map::kArgumentCount) {
    fail(kBadUsage, "need a view and the nine arguments a b c x0 x1 x2 n m l, got " +
                        std::to_string(positional.size()) + " texts (see --help)");
  }
  const std::optional<map::View> view = map::parse_view(positional[0]);
  if (!view) {
    fail(kBadUsage, "bad view '" + positional[0] +
                        "': X,Y,x_low,x_high,y_low,y_high with X and Y two of a b c x0 "
                        "x1 x2 m, each low below its high, within +-1000000");
  }
  o.view = *view;
  for (int k = 0; k < map::kArgumentCount; ++k) {
    // The view is positional[0], so argument k stands at 1 + k. The texts are kept as typed, with
    // no check of them as numbers here.
    o.texts[static_cast<std::size_t>(k)] = positional[static_cast<std::size_t>(1 + k)];
  }
  return o;
}

// The time a run of rows has left, from the pace so far: "3 min 20 s".
std::string time_left(std::chrono::steady_clock::duration taken, int done, int total) {
  // Assumes the remaining rows take as long as those done: 60 s for 300 of 1024 rows leaves 60 *
  // 724 / 300 = 144.8 s, shown as 2 min 25 s. The max avoids a division by zero before the first
  // row.
  const double seconds =
      std::chrono::duration<double>(taken).count() * (total - done) / std::max(1, done);
  const long long s = std::max(1LL, std::llround(seconds));
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min";
}

// Rows are handed out one at a time to a thread a core. On a terminal, a
// line counts the runs and says the time left once a row is done.
std::vector<map::Record> compute(const map::MapJob& job) {
  const int size = job.size;
  // Sized in full before the threads start and not resized after. Each row goes to one thread, so
  // the threads write to separate elements and need no lock.
  std::vector<map::Record> records(std::size_t(size) * size);
  std::atomic<int> next_row{0};
  std::atomic<int> rows_done{0};
  // A break signal is looked for every kPixelsBetweenLooks pixels, so that
  // a row of long runs does not hold it up.
  auto work = [&] {
    // One scratch run a thread, since survey is handed it to work in.
    QuietRun quiet;
    // fetch_add gives each thread a different row. The counter runs past size at the end, as each
    // thread draws one row number too many before it stops.
    for (int j; stop_signal.load() == 0 && (j = next_row.fetch_add(1)) < size;) {
      for (int i = 0; i < size && stop_signal.load() == 0; i += kPixelsBetweenLooks) {
        // The last block of a row may be shorter: a row of 100 pixels goes as 64 and 36.
        const int count = std::min(kPixelsBetweenLooks, size - i);
        map::survey(job, j * size + i, std::span(records).subspan(std::size_t(j) * size + i, count),
                    quiet);
      }
      // A row cut short by a signal is counted too, which does no harm as the progress loop then
      // ends on stop_signal.
      rows_done.fetch_add(1);
    }
  };
  // hardware_concurrency() may return 0 when the number is not known; one thread must still run.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < cores; ++k) threads.emplace_back(work);
  if (isatty(STDERR_FILENO) != 0) {
    // Polls instead of waiting on the workers, so the end may be noticed up to one period late.
    // The line is written while done is below size, so its percentage stops at 99.
    for (int done; (done = rows_done.load()) < size && stop_signal.load() == 0;) {
      const long long runs = static_cast<long long>(done) * size;
      const std::string left =
          done == 0
              ? ""
              : ", " + time_left(std::chrono::steady_clock::now() - started, done, size) + " left";
      std::fprintf(stderr, "\rpelnoro-map: %lld of %lld runs (%d%%)%s\033[K", runs,
                   static_cast<long long>(size) * size, done * 100 / size, left.c_str());
      std::fflush(stderr);
      std::this_thread::sleep_for(kProgressPeriod);
    }
    std::fputs("\r\033[K", stderr);
  }
  // The workers hold references to this function's locals, so they must be joined before it
  // returns. After a break signal the records are incomplete, and the caller has to call
  // end_if_stopped() before using them.
  for (std::thread& t : threads) t.join();
  return records;
}

// The picture: the map and legend composed by the map's core, the legend's
// texts drawn in the typeface, the link in a tEXt chunk.
std::vector<std::uint8_t> picture_png(const Options& o, platform::Typeface& typeface,
                                      std::span<const map::Record> records,
                                      const std::string& link) {
  map::Picture picture = map::compose_picture(o.size, o.measure, records);
  // Points into picture.rgb, so the letters land in the buffer that is encoded below; the buffer
  // must not be resized between.
  const platform::RgbPixels pixels{picture.rgb.data(), picture.width, picture.height};
  for (const map::PictureText& t : picture.texts) {
    const int width = t.align == map::TextAlign::start ? 0 : typeface.advance(t.text, t.px);
    // The typeface draws from a left edge, so the alignment is turned into one here: a centred
    // text 40 pixels wide at x = 100 starts at 80.
    const int x = t.align == map::TextAlign::start    ? t.x
                  : t.align == map::TextAlign::centre ? t.x - width / 2
                                                      : t.x - width;
    typeface.draw(pixels, x, t.baseline, t.px, t.text, {map::kInk.r, map::kInk.g, map::kInk.b});
  }
  const platform::PngText texts[] = {{std::string(map::kLinkKeyword), link}};
  platform::PngBytes png = platform::encode_png(picture.width, picture.height, picture.rgb, texts);
  if (!png.problem.empty()) fail(kFailed, "cannot make the picture: " + png.problem);
  // A member is not moved by a plain return, so std::move saves copying the whole file.
  return std::move(png.bytes);
}

// Quotes a field that holds a comma, a quote or a line break and doubles its inner quotes: a,"b"
// becomes "a,""b""". Readouts such as "periodic, period 12" need this.
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Creates the file, has produce fill it, then commits it. Each step returns a problem text, empty
// on success, and a later step runs when there was none before it.
void write_file(const std::string& path, std::string_view what, const auto& produce) {
  platform::AtomicFile file;
  std::string problem = file.create(path);
  if (problem.empty()) problem = produce(file);
  {
    // A break signal before the rename leaves the target as it was; one
    // after it waits until the file is in place.
    const platform::BlockAsyncSignals held;
    if (problem.empty() && stop_signal.load() != 0) {
      file.discard();
    } else if (problem.empty()) {
      problem = file.commit();
    }
  }
  // Stands after the block so that a signal held back during the commit has been taken by now. It
  // also comes before the failure message, so a stopped program ends by its signal.
  end_if_stopped();
  if (!problem.empty()) fail(kFailed, "cannot write the " + std::string(what) + ": " + problem);
}

// Writes a line a pixel in the order of the records, rebuilding the argument texts from the job
// because a record holds just the measures.
std::string write_csv(platform::AtomicFile& file, const map::MapJob& job,
                      std::span<const map::Record> records) {
  std::string block;
  for (int j = 0; j < job.size; ++j) {
    for (int i = 0; i < job.size; ++i) {
      const map::ArgumentTexts texts = map::pixel_arguments(job.view, job.pixels, job.texts, i, j);
      block += std::to_string(i) + "," + std::to_string(j);
      for (const std::string& t : texts) block += "," + csv_field(t);
      block +=
          "," + csv_field(map::readout(map::from_record(records[std::size_t(j) * job.size + i])));
      block += "\n";
    }
    // The empty text here does not mean the file is complete: write_file sees the same
    // stop_signal, which is not reset, and discards the file.
    if (stop_signal.load() != 0) return "";
    // Gathers whole rows until they pass 1 MiB, which saves a write call a row without holding the
    // full CSV in memory. The last row flushes what is left.
    if (j + 1 == job.size || block.size() > (1u << 20)) {
      const std::string problem = file.write_all(block.data(), block.size());
      if (!problem.empty()) return problem;
      block.clear();
    }
  }
  return "";
}

}  // namespace

// The typeface is opened before the runs, so that a missing font is reported at once and not after
// a long computation. Each long step is followed by end_if_stopped(), which keeps half-made
// results from being written.
int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  platform::Typeface typeface;
  if (const std::string problem = typeface.open(kLegendFont); !problem.empty()) {
    fail(kFailed, problem + " (the legend's typeface: install fonts-dejavu-core)");
  }
  catch_break_signals();
  const map::MapJob job = map::make_job(o.view, o.texts, o.size);
  const std::vector<map::Record> records = compute(job);
  end_if_stopped();
  // The default measure is passed as an empty name, which leaves colour= out of the link.
  const std::string link =
      map::view_link(o.link_base, o.texts, o.view,
                     o.measure == map::Measure::sound ? "" : map::measure_name(o.measure));
  const std::vector<std::uint8_t> png = picture_png(o, typeface, records, link);
  end_if_stopped();
  write_file(o.output, "picture", [&](platform::AtomicFile& file) {
    return file.write_all(reinterpret_cast<const char*>(png.data()), png.size());
  });
  // Comes after the picture is in place, so a failure here ends the program with an error but
  // leaves the finished picture.
  if (!o.csv.empty()) {
    write_file(o.csv, "CSV file",
               [&](platform::AtomicFile& file) { return write_csv(file, job, records); });
  }
  return 0;
}
