// The runs of a map: each pixel's quiet run (app/program.h), measured.
#pragma once

#include <span>
#include <string_view>

#include "app/program.h"
#include "map/colours.h"
#include "map/view.h"

namespace pelnoro::map {

// The run of one command tail, measured. quiet is the caller's scratch run.
RunMeasures measure_tail(std::string_view tail, QuietRun& quiet, Shortcut shortcut = Shortcut::on);

// A size x size map of a view over the fields' texts.
struct MapJob {
  View view;
  ArgumentTexts texts;
  int size = kPageSize;
  PixelTexts pixels;  // pixel_texts(view, size)
};
MapJob make_job(const View& view, const ArgumentTexts& texts, int size);

// Pixels first .. first + out.size() - 1 (row by row from the top) of the
// job, into out.
void survey(const MapJob& job, int first, std::span<Record> out, QuietRun& quiet,
            Shortcut shortcut = Shortcut::on);

}  // namespace pelnoro::map
