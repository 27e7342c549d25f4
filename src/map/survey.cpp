/*
 * Turns pixel numbers into measured runs: survey builds each pixel's command tail and hands it to
 * measure_tail, whose result is packed into a Record.
 */
#include "map/survey.h"

namespace pelnoro::map {

RunMeasures measure_tail(std::string_view tail, QuietRun& quiet, Shortcut shortcut) {
  quiet_run(tail, quiet, shortcut);
  return measure_run(quiet.hz, quiet.exit_code);
}

MapJob make_job(const View& view, const ArgumentTexts& texts, int size) {
  return MapJob{view, texts, size, pixel_texts(view, size)};
}

void survey(const MapJob& job, int first, std::span<Record> out, QuietRun& quiet,
            Shortcut shortcut) {
  for (std::size_t k = 0; k < out.size(); ++k) {
    // With size 256, pixel 515 is column 3 of row 2.
    const int pixel = first + static_cast<int>(k);
    const ArgumentTexts texts =
        pixel_arguments(job.view, job.pixels, job.texts, pixel % job.size, pixel / job.size);
    out[k] = to_record(measure_tail(command_tail(texts), quiet, shortcut));
  }
}

}  // namespace pelnoro::map
