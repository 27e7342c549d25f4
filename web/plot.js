"use strict";
// The run's tones as a picture: frequency (log scale, over the run's own
// tones) against time, one bar a tone, with a playhead; the tone under the
// pointer is named, and a click or tap on one plays the run from there.
const PelnoroPlot = (() => {
  // Margins around the bars, in CSS pixels: room for the axes' labels.
  const kMargin = { left: 58, right: 10, top: 8, bottom: 24 };
  // The band under the bars where silent tones lie.
  const kSilenceBandPx = 18;
  // How far the frequency axis reaches beyond the run's lowest and highest
  // tone, as a factor.
  const kRangeMargin = 1.25;
  // The axis when no tone sounds.
  const kDefaultRangeHz = [20, 20000];
  const kLabelFont = "12px sans-serif";

  function formatValue(value) {
    // A 6-byte real holds about 12 significant digits.
    const text = value.toPrecision(12);
    return text.includes("e") ? text : text.replace(/\.?0+$/, "");
  }

  function hzLabel(hz) {
    return hz >= 1000 ? `${hz / 1000} kHz` : `${hz} Hz`;
  }

  // Round frequencies (1, 2 and 5 of each decade, or only the decades when
  // those are too many) within low..high.
  function frequencyMarks(lowHz, highHz) {
    const marks = [];
    for (let decade = 10 ** Math.floor(Math.log10(lowHz)); decade <= highHz; decade *= 10) {
      for (const step of [1, 2, 5]) {
        const hz = step * decade;
        if (hz >= lowHz && hz <= highHz) marks.push(hz);
      }
    }
    if (marks.length > 7) return marks.filter((hz) => Math.log10(hz) % 1 === 0);
    return marks;
  }

  class TonePlot {
    // onPick(tone): a tone was clicked or tapped.
    constructor(canvas, label, onPick = () => {}) {
      this.canvas = canvas;
      this.label = label;
      this.onPick = onPick;
      this.context = canvas.getContext("2d");
      this.background = document.createElement("canvas");
      this.tones = [];
      this.endMs = 0;
      this.silentHz = 0;  // the run's tones up to this rate are silent
      this.lowHz = kDefaultRangeHz[0];
      this.highHz = kDefaultRangeHz[1];
      this.width = 0;
      this.height = 0;
      this.playheadMs = null;
      this.playheadPixel = null;
      this.playheadTone = null;
      this.pointing = false;
      canvas.addEventListener("mousemove", (event) => this.point(event));
      canvas.addEventListener("mouseleave", () => {
        this.pointing = false;
        this.name(this.playheadMs === null ? null : this.toneAt(this.playheadMs));
      });
      canvas.addEventListener("click", (event) => {
        const tone = this.toneAt(this.msAt(event.clientX));
        if (tone) this.onPick(tone);
      });
      // Drawn at the size it is shown at, in device pixels: sharp, and its
      // labels as large on a phone as on a desktop.
      new ResizeObserver(() => this.resize()).observe(canvas);
      this.resize();
    }

    resize() {
      const width = this.canvas.clientWidth;
      const height = this.canvas.clientHeight;
      if (width === 0 || height === 0 || (width === this.width && height === this.height)) return;
      this.width = width;
      this.height = height;
      this.drawBackground();
      this.playheadPixel = null;
      this.draw();
    }

    // The horizontal position of a time, in CSS pixels from the canvas' left.
    x(ms) {
      const width = this.width - kMargin.left - kMargin.right;
      return kMargin.left + (this.endMs > 0 ? (ms / this.endMs) * width : 0);
    }

    msAt(clientX) {
      const box = this.canvas.getBoundingClientRect();
      const width = this.width - kMargin.left - kMargin.right;
      return ((clientX - box.left - this.canvas.clientLeft - kMargin.left) / width) * this.endMs;
    }

    // Silent tones lie in the band at the bottom.
    y(hz) {
      const bottom = this.height - kMargin.bottom;
      if (hz <= this.silentHz) return bottom - kSilenceBandPx / 2;
      const height = bottom - kSilenceBandPx - kMargin.top;
      const clamped = Math.min(Math.max(hz, this.lowHz), this.highHz);
      const share = Math.log(clamped / this.lowHz) / Math.log(this.highHz / this.lowHz);
      return kMargin.top + (1 - share) * height;
    }

    setRun(run) {
      this.tones = run ? run.tones : [];
      this.endMs = run ? run.endMs : 0;
      this.silentHz = run ? run.highestSilentHz : 0;
      const heard = this.tones.filter((tone) => tone.hz > this.silentHz).map((tone) => tone.hz);
      [this.lowHz, this.highHz] = heard.length
        ? [Math.max(this.silentHz + 1, Math.min(...heard) / kRangeMargin), Math.max(...heard) * kRangeMargin]
        : kDefaultRangeHz;
      this.playheadMs = null;
      this.playheadPixel = null;
      this.playheadTone = null;
      this.drawBackground();
      this.draw();
      this.name(null);
      this.canvas.dataset.tones = String(this.tones.length);
    }

    // While nothing is pointed at, the label names the tone being heard.
    // Drawn only when the playhead moves a pixel or the tone changes: a long
    // run moves it far less often than the page is painted.
    setPlayhead(ms) {
      const pixel = ms === null ? null : Math.round(this.x(Math.min(ms, this.endMs)));
      const tone = ms === null ? null : this.toneAt(ms);
      if (pixel === this.playheadPixel && tone === this.playheadTone) return;
      this.playheadPixel = pixel;
      this.playheadTone = tone;
      this.playheadMs = ms;
      this.draw();
      if (!this.pointing) this.name(tone);
    }

    drawBackground() {
      const { width, height } = this;
      const scale = window.devicePixelRatio || 1;
      this.canvas.width = this.background.width = Math.round(width * scale);
      this.canvas.height = this.background.height = Math.round(height * scale);
      const g = this.background.getContext("2d");
      g.setTransform(scale, 0, 0, scale, 0, 0);
      g.fillStyle = "#000";
      g.fillRect(0, 0, width, height);
      g.font = kLabelFont;
      g.fillStyle = "#aaa";
      g.strokeStyle = "#333";
      const line = (y) => {
        g.beginPath();
        g.moveTo(kMargin.left, y);
        g.lineTo(width - kMargin.right, y);
        g.stroke();
      };
      for (const hz of frequencyMarks(this.lowHz, this.highHz)) {
        const y = this.y(hz);
        line(y);
        g.fillText(hzLabel(hz), 4, y + 4);
      }
      const silence = this.y(this.silentHz);
      line(silence - kSilenceBandPx / 2);
      g.fillStyle = "#777";
      g.fillText("silent", 4, silence + 4);
      g.fillStyle = "#aaa";
      if (this.endMs > 0) {
        // About ten marks along the run, fewer on a narrow plot, on round
        // times.
        const marks = Math.max(2, Math.min(10, Math.floor(width / 70)));
        const stepMs = [100, 200, 500, 1000, 2000, 5000, 10000, 30000, 60000, 120000, 300000, 600000]
          .find((step) => this.endMs / step <= marks) ?? 1200000;
        for (let ms = 0; ms <= this.endMs; ms += stepMs) {
          const label = stepMs < 1000 ? `${(ms / 1000).toFixed(1)} s` : stepMs < 60000 ? `${ms / 1000} s` : `${ms / 60000} min`;
          g.fillText(label, Math.min(this.x(ms) - 8, width - g.measureText(label).width - 2), height - 7);
        }
      }
      for (const tone of this.tones) {
        g.fillStyle = tone.soundingHz > 0 ? "#55f" : "#555";
        const x = this.x(tone.startMs);
        const w = Math.max(this.x(tone.startMs + tone.lengthMs) - x - 0.5, 0.5);
        g.fillRect(x, this.y(tone.hz) - 2, w, 4);
      }
    }

    draw() {
      this.context.setTransform(1, 0, 0, 1, 0, 0);
      this.context.drawImage(this.background, 0, 0);
      if (this.playheadMs === null || this.endMs === 0) return;
      const scale = this.canvas.width / this.width;
      const x = this.x(Math.min(this.playheadMs, this.endMs));
      this.context.setTransform(scale, 0, 0, scale, 0, 0);
      this.context.strokeStyle = "#ff5";
      this.context.beginPath();
      this.context.moveTo(x, kMargin.top);
      this.context.lineTo(x, this.height - kMargin.bottom);
      this.context.stroke();
    }

    toneAt(ms) {
      let low = 0;
      let high = this.tones.length - 1;
      while (low <= high) {
        const middle = (low + high) >> 1;
        const tone = this.tones[middle];
        if (ms < tone.startMs) high = middle - 1;
        else if (ms >= tone.startMs + tone.lengthMs) low = middle + 1;
        else return tone;
      }
      return null;
    }

    point(event) {
      this.pointing = true;
      this.name(this.endMs > 0 ? this.toneAt(this.msAt(event.clientX)) : null);
    }

    name(tone) {
      if (!tone) {
        this.label.textContent = this.tones.length ? "Point at a tone to name it; click or tap it to play from there." : "";
        return;
      }
      const sound = tone.soundingHz > 0 ? `sounds at ${tone.soundingHz.toFixed(2)} Hz` : "silent";
      this.label.textContent =
        `tone ${tone.index}: GT(${tone.index}) = ${formatValue(tone.value)}, ` +
        `${tone.hz} Hz (${sound}), ${tone.lengthMs} ms from ${(tone.startMs / 1000).toFixed(3)} s`;
    }
  }

  return { TonePlot, formatValue };
})();
