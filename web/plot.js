"use strict";
// The run's tones as a picture: frequency (log scale) over time, one bar a
// tone, with a playhead and the tone under the pointer named.
const PelnoroPlot = (() => {
  const kLowestHz = 10;
  const kHighestHz = 70000;
  const kMargin = { left: 52, right: 12, top: 10, bottom: 28 };
  function formatValue(value) {
    // A 6-byte real holds about 12 significant digits.
    const text = value.toPrecision(12);
    return text.includes("e") ? text : text.replace(/\.?0+$/, "");
  }

  class TonePlot {
    constructor(canvas, label) {
      this.canvas = canvas;
      this.label = label;
      this.context = canvas.getContext("2d");
      this.background = document.createElement("canvas");
      this.tones = [];
      this.endMs = 0;
      this.playheadMs = null;
      this.playheadPixel = null;
      this.playheadTone = null;
      this.pointing = false;
      canvas.addEventListener("mousemove", (event) => this.point(event));
      canvas.addEventListener("mouseleave", () => {
        this.pointing = false;
        this.name(this.playheadMs === null ? null : this.toneAt(this.playheadMs));
      });
    }

    x(ms) {
      const width = this.canvas.width - kMargin.left - kMargin.right;
      return kMargin.left + (this.endMs > 0 ? (ms / this.endMs) * width : 0);
    }

    y(hz) {
      const height = this.canvas.height - kMargin.top - kMargin.bottom;
      const clamped = Math.min(Math.max(hz, kLowestHz), kHighestHz);
      const share = Math.log(clamped / kLowestHz) / Math.log(kHighestHz / kLowestHz);
      return kMargin.top + (1 - share) * height;
    }

    setRun(run) {
      this.tones = run ? run.tones : [];
      this.endMs = run ? run.endMs : 0;
      this.playheadMs = null;
      this.playheadPixel = null;
      this.playheadTone = null;
      this.drawBackground();
      this.draw();
      this.name(null);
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
      const { width, height } = this.canvas;
      this.background.width = width;
      this.background.height = height;
      const g = this.background.getContext("2d");
      g.fillStyle = "#000";
      g.fillRect(0, 0, width, height);
      g.font = "11px sans-serif";
      g.fillStyle = "#aaa";
      g.strokeStyle = "#333";
      for (const hz of [20, 100, 1000, 10000, 60000]) {
        const y = this.y(hz);
        g.beginPath();
        g.moveTo(kMargin.left, y);
        g.lineTo(width - kMargin.right, y);
        g.stroke();
        g.fillText(hz >= 1000 ? `${hz / 1000} kHz` : `${hz} Hz`, 4, y + 4);
      }
      if (this.endMs > 0) {
        // About ten marks along the run, on round times.
        const stepMs = [100, 200, 500, 1000, 2000, 5000, 10000, 30000, 60000, 120000, 300000, 600000]
          .find((step) => this.endMs / step <= 10) ?? 1200000;
        for (let ms = 0; ms <= this.endMs; ms += stepMs) {
          const label = stepMs < 1000 ? `${(ms / 1000).toFixed(1)} s` : stepMs < 60000 ? `${ms / 1000} s` : `${ms / 60000} min`;
          g.fillText(label, this.x(ms) - 8, height - 8);
        }
      }
      for (const tone of this.tones) {
        const sounding = tone.soundingHz > 0;
        g.fillStyle = sounding ? "#55f" : "#555";
        const x = this.x(tone.startMs);
        const w = Math.max(this.x(tone.startMs + tone.lengthMs) - x - 0.5, 0.5);
        g.fillRect(x, this.y(Math.max(tone.hz, 1)) - 2, w, 4);
      }
    }

    draw() {
      this.context.drawImage(this.background, 0, 0);
      if (this.playheadMs === null || this.endMs === 0) return;
      const x = this.x(Math.min(this.playheadMs, this.endMs));
      this.context.strokeStyle = "#ff5";
      this.context.beginPath();
      this.context.moveTo(x, kMargin.top);
      this.context.lineTo(x, this.canvas.height - kMargin.bottom);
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
      const box = this.canvas.getBoundingClientRect();
      const scale = this.canvas.width / box.width;
      const x = (event.clientX - box.left) * scale;
      const width = this.canvas.width - kMargin.left - kMargin.right;
      const ms = ((x - kMargin.left) / width) * this.endMs;
      this.pointing = true;
      this.name(this.endMs > 0 ? this.toneAt(ms) : null);
    }

    name(tone) {
      if (!tone) {
        this.label.textContent = this.tones.length ? "Point at a tone to name it." : "";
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
