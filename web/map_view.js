"use strict";
// The map's view: two of the real arguments across and up, each over a
// range, and the command line of each of its pixels. The view is kept in the
// address as map=X,Y,x_low,x_high,y_low,y_high.
const PelnoroMapView = (() => {
  // Argument positions on the command line (a b c x0 x1 x2 n m l); n and l
  // are integers and cannot be axes.
  const kAxes = Object.freeze({ a: 0, b: 1, c: 2, x0: 3, x1: 4, x2: 5, m: 7 });
  const kSize = 256;  // pixels, each way: one run each
  // Texts carry at most 7 digits after the point, so a pixel is never
  // narrower than two units of the 7th; nor does a view reach numbers that
  // need an exponent.
  const kMaxDigits = 7;
  const kNarrowest = kSize * 2e-7;
  // A pixel is this much wider than a unit of its last digit, so that
  // rounding the centres never gives two neighbours the same text.
  const kUnitMargin = 1.01;
  const kFarthest = 1e6;
  const kDefault = Object.freeze({ x: "a", y: "b", xLow: -2, xHigh: 2, yLow: -2, yHigh: 2 });

  const axisNames = Object.keys(kAxes);

  // Keeps a range within reach: at least kNarrowest wide, inside ±kFarthest.
  function clampRange(low, high) {
    let width = Math.min(Math.max(high - low, kNarrowest), 2 * kFarthest);
    let centre = Math.min(Math.max((low + high) / 2, -kFarthest + width / 2), kFarthest - width / 2);
    return [centre - width / 2, centre + width / 2];
  }

  function make(x, y, xLow, xHigh, yLow, yHigh) {
    const [xl, xh] = clampRange(xLow, xHigh);
    const [yl, yh] = clampRange(yLow, yHigh);
    return Object.freeze({ x, y, xLow: xl, xHigh: xh, yLow: yl, yHigh: yh });
  }

  const initial = () => make(kDefault.x, kDefault.y, kDefault.xLow, kDefault.xHigh, kDefault.yLow, kDefault.yHigh);

  // The view of a map= value; the default one for anything else.
  function fromText(text) {
    const parts = (text ?? "").split(",");
    if (parts.length !== 6) return initial();
    const [x, y] = parts;
    const numbers = parts.slice(2).map((part) => (/^\s*$/.test(part) ? NaN : Number(part)));
    const [xLow, xHigh, yLow, yHigh] = numbers;
    const valid = x in kAxes && y in kAxes && x !== y && numbers.every(Number.isFinite) &&
      xLow < xHigh && yLow < yHigh && numbers.every((v) => Math.abs(v) <= kFarthest);
    return valid ? make(x, y, xLow, xHigh, yLow, yHigh) : initial();
  }

  // The shortest text that reads back as the same number.
  function numberText(value) {
    return String(Number(value.toPrecision(12)));
  }

  function toText(view) {
    return [view.x, view.y, view.xLow, view.xHigh, view.yLow, view.yHigh]
      .map((part) => (typeof part === "number" ? numberText(part) : part)).join(",");
  }

  // Digits after the point that tell neighbouring pixels apart: a pixel is
  // wider than one unit of the last digit.
  function digits(low, high) {
    const pixel = (high - low) / kSize;
    return Math.min(kMaxDigits, Math.max(0, Math.ceil(-Math.log10(pixel / kUnitMargin))));
  }

  function decimal(value, places) {
    const text = value.toFixed(places);
    return /^-[0.]*$/.test(text) ? text.slice(1) : text;  // no "-0.00"
  }

  // The texts of the pixel centres: across from left to right, up from
  // bottom to top (row 0 is the top).
  function columnTexts(view) {
    const places = digits(view.xLow, view.xHigh);
    const step = (view.xHigh - view.xLow) / kSize;
    return Array.from({ length: kSize }, (_, i) => decimal(view.xLow + (i + 0.5) * step, places));
  }

  function rowTexts(view) {
    const places = digits(view.yLow, view.yHigh);
    const step = (view.yHigh - view.yLow) / kSize;
    return Array.from({ length: kSize }, (_, j) => decimal(view.yHigh - (j + 0.5) * step, places));
  }

  // The nine texts of pixel (i, j): the fields' texts with the two axes
  // replaced.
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
    return make(view.x, view.y, view.xLow - dx, view.xHigh - dx, view.yLow - dy, view.yHigh - dy);
  }

  // The view scaled by factor (below 1 zooms in) around a point given as
  // shares of its width from the left and of its height from the top.
  function zoomed(view, factor, atX = 0.5, atY = 0.5) {
    const x = view.xLow + atX * (view.xHigh - view.xLow);
    const y = view.yHigh - atY * (view.yHigh - view.yLow);
    return make(view.x, view.y, x - (x - view.xLow) * factor, x + (view.xHigh - x) * factor,
                y - (y - view.yLow) * factor, y + (view.yHigh - y) * factor);
  }

  // The same ranges over other axes; choosing an axis the other one has
  // swaps them.
  function withAxes(view, x, y) {
    return make(x, y, view.xLow, view.xHigh, view.yLow, view.yHigh);
  }

  function same(a, b) {
    return toText(a) === toText(b);
  }

  return { kSize, axisNames, argumentOf: kAxes, initial, fromText, toText, columnTexts, rowTexts, pixelTexts,
           panned, zoomed, withAxes, same };
})();
