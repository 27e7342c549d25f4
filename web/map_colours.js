"use strict";
// What the map shows of a run: its colour, its one-line description and the
// legend that explains the colours. The run's class comes from the core.
const PelnoroMapColours = (() => {
  // Dark, and far from every sounding run's colour.
  const kErrors = Object.freeze({
    200: { rgb: [94, 21, 21], meaning: "division by zero" },
    205: { rgb: [21, 64, 94], meaning: "real overflow" },
    207: { rgb: [94, 74, 16], meaning: "a value too large for a 32-bit integer" },
  });
  const kOtherError = [70, 70, 70];
  const kSilent = [0, 0, 0];
  const kSettledHue = 95;     // period 1: green, apart from every other period
  const kAperiodicHue = 30;   // orange
  const kPeriodHues = [170, 320];  // period 2 to 64, on a log scale
  const kLongestPeriod = 64;
  // Lightness grows with the number of distinct tones, on a log scale, up to
  // kManyTones.
  const kLightness = [24, 80];
  const kManyTones = 256;

  function hsl(hue, saturation, lightness) {
    const s = saturation / 100;
    const l = lightness / 100;
    const f = (n) => {
      const k = (n + hue / 30) % 12;
      return Math.round(255 * (l - s * Math.min(l, 1 - l) * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
    };
    return [f(0), f(8), f(4)];
  }

  function lightness(distinct) {
    const share = Math.min(1, Math.log2(Math.max(1, distinct)) / Math.log2(kManyTones));
    return kLightness[0] + share * (kLightness[1] - kLightness[0]);
  }

  function periodHue(period) {
    const share = Math.log(period / 2) / Math.log(kLongestPeriod / 2);
    return kPeriodHues[0] + share * (kPeriodHues[1] - kPeriodHues[0]);
  }

  function colourOf(c) {
    if (c.kind === "error") return (kErrors[c.exitCode] ?? { rgb: kOtherError }).rgb;
    if (c.kind === "silent") return kSilent;
    const hue = c.kind === "aperiodic" ? kAperiodicHue : c.period === 1 ? kSettledHue : periodHue(c.period);
    return hsl(hue, 90, lightness(c.distinct));
  }

  const tones = (count) => `${count} distinct tone${count === 1 ? "" : "s"}`;

  function describe(c) {
    if (c.kind === "error") return `run-time error ${c.exitCode}`;
    if (c.kind === "silent") return "silent";
    if (c.kind === "aperiodic") return `aperiodic, ${tones(c.distinct)}`;
    return `periodic, period ${c.period}, ${tones(c.distinct)}`;
  }

  const css = (rgb) => `rgb(${rgb.join(" ")})`;

  function item(swatchStyle, text) {
    const entry = document.createElement("li");
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = swatchStyle;
    entry.append(swatch, text);
    return entry;
  }

  function gradient(colours) {
    return `linear-gradient(to right, ${colours.map(css).join(", ")})`;
  }

  // The legend as list items, into list.
  function fillLegend(list) {
    const periods = [2, 4, 8, 16, 32, 64].map((period) => colourOf({ kind: "periodic", period, distinct: 16 }));
    const light = [1, 4, 16, 64, 256].map((distinct) => colourOf({ kind: "aperiodic", distinct }));
    list.replaceChildren(
      item(css(colourOf({ kind: "periodic", period: 1, distinct: 16 })), "settles on one tone (period 1)"),
      item(gradient(periods), "periodic, period 2 → 64"),
      item(css(colourOf({ kind: "aperiodic", distinct: 16 })), "aperiodic (no period up to 64)"),
      item(gradient(light), `lighter: more distinct tones (1 → ${kManyTones} or more)`),
      item(css(kSilent), "silent (every tone 18 Hz or lower)"),
      ...Object.entries(kErrors).map(([code, { rgb, meaning }]) =>
        item(css(rgb), `run-time error ${code}: ${meaning}`)),
    );
  }

  return { colourOf, describe, fillLegend };
})();
