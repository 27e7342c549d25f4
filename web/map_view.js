"use strict";
// The map's view: two of the real arguments across and up, each over a
// range, and the command line of each of its pixels. The view is kept in the
// address as map=X,Y,x_low,x_high,y_low,y_high. Its rules -- clamping, its
// text, reading a text, its pixels' texts -- are the core's (src/map/view.h,
// through web/map_core.js); here are only the moves a pointer or a key makes.
const PelnoroMapView = (() => {
  // Argument positions on the command line (a b c x0 x1 x2 n m l); n and l
  // are integers and cannot be axes. In the core's order of axis numbers.
  const kAxes = Object.freeze({ a: 0, b: 1, c: 2, x0: 3, x1: 4, x2: 5, m: 7 });
  const kSize = 256;  // pixels each way, a run each, unless told (map::kPageSize)

  const axisNames = Object.keys(kAxes);

  // The views the core makes, each with its map= text: {view, text}.
  class Views {
    // core: a PelnoroMapCore.MapCore.
    constructor(core) {
      this.core = core;
      this.defaultText = this.fromText("").text;
    }

    // The core's current view, and its text.
    current() {
      const e = this.core.exports;
      const [x, y, xLow, xHigh, yLow, yHigh] = [0, 1, 2, 3, 4, 5].map((k) => e.pelnoro_map_view(k));
      const view = Object.freeze({ x: axisNames[x], y: axisNames[y], xLow, xHigh, yLow, yHigh });
      return { view, text: this.core.out(e.pelnoro_map_view_text()) };
    }

    // The view of a map= value; the default one for anything else.
    fromText(text) {
      this.core.setView(text ?? "");
      return this.current();
    }

    // The view ({x, y, xLow, xHigh, yLow, yHigh}, any ranges) with its
    // ranges kept within reach.
    within(view) {
      this.core.exports.pelnoro_map_set_view(axisNames.indexOf(view.x), axisNames.indexOf(view.y),
                                             view.xLow, view.xHigh, view.yLow, view.yHigh);
      return this.current();
    }

    // The view a move gives ({x, y, xLow, xHigh, yLow, yHigh}, any
    // ranges): kept within reach, then as its link gives it, number for
    // number, so that its pixels are the runs the link and pelnoro-map's
    // VIEW give. moved: the text of the view before that.
    made(view) {
      const moved = this.within(view).text;
      return { ...this.fromText(moved), moved };
    }

    // The texts of the pixel centres of the view of text, size pixels each
    // way: across from left to right, rows from the top down.
    pixelTexts(text, size = kSize) {
      this.core.setView(text);
      const e = this.core.exports;
      const texts = (up) => this.core.out(e.pelnoro_map_axis_texts(size, up)).split("\n").slice(0, size);
      return { columns: texts(0), rows: texts(1) };
    }
  }

  // The nine texts of pixel (i, j): the fields' texts with the two axes
  // replaced by its column's and row's.
  function pixelTexts(view, texts, columns, rows, i, j) {
    const result = texts.slice();
    result[kAxes[view.x]] = columns[i];
    result[kAxes[view.y]] = rows[j];
    return result;
  }

  // The view moved by a share of its size (right and up are positive).
  function panned(view, shareX, shareY) {
    const dx = shareX * (view.xHigh - view.xLow);
    const dy = shareY * (view.yHigh - view.yLow);
    return { ...view, xLow: view.xLow - dx, xHigh: view.xHigh - dx, yLow: view.yLow - dy, yHigh: view.yHigh - dy };
  }

  // The view scaled by factor (below 1 zooms in) around a point given as
  // shares of its width from the left and of its height from the top.
  function zoomed(view, factor, atX = 0.5, atY = 0.5) {
    const x = view.xLow + atX * (view.xHigh - view.xLow);
    const y = view.yHigh - atY * (view.yHigh - view.yLow);
    return { ...view, xLow: x - (x - view.xLow) * factor, xHigh: x + (view.xHigh - x) * factor,
             yLow: y - (y - view.yLow) * factor, yHigh: y + (view.yHigh - y) * factor };
  }

  // The same ranges over other axes; choosing an axis the other one has
  // swaps them.
  function withAxes(view, x, y) {
    return { ...view, x, y };
  }

  return { kSize, axisNames, argumentOf: kAxes, Views, pixelTexts, panned, zoomed, withAxes };
})();
