"use strict";
// The volume: a slider from 0 to 100 %, kept in the browser for the next
// visit (never in a link), and a gain on the samples after the core has
// rendered them, so that the samples, and the WAV file, never change.
const PelnoroVolume = (() => {
  const kStorageKey = "pelnoro.volume";
  const kDefaultPercent = 50;
  // A change glides over this long: heard at once, without a click.
  const kGlideS = 0.01;

  function storedPercent() {
    try {
      const text = localStorage.getItem(kStorageKey);
      if (text !== null && /^[0-9]+$/.test(text) && Number(text) <= 100) return Number(text);
    } catch {
      // Storage refused (a private window may): the default.
    }
    return kDefaultPercent;
  }

  // A gain of volume (0 to 1) into context's destination.
  function output(context, volume) {
    const node = new GainNode(context, { gain: volume });
    node.connect(context.destination);
    return node;
  }

  class Control {
    constructor(slider, shown) {
      this.slider = slider;
      this.shown = shown;
      this.outputs = new Map();
      slider.value = String(storedPercent());
      this.show();
      slider.addEventListener("input", () => this.changed());
    }

    get volume() {
      return Number(this.slider.value) / 100;
    }

    show() {
      this.shown.textContent = `${this.slider.value} %`;
      this.slider.setAttribute("aria-valuetext", `${this.slider.value} %`);
    }

    changed() {
      this.show();
      try {
        localStorage.setItem(kStorageKey, this.slider.value);
      } catch {
        // Kept for this visit only.
      }
      for (const [context, node] of this.outputs) {
        const now = context.currentTime;
        node.gain.cancelScheduledValues(now);
        node.gain.setValueAtTime(node.gain.value, now);
        node.gain.linearRampToValueAtTime(this.volume, now + kGlideS);
      }
    }

    // The node the players of context play into.
    output(context) {
      if (!this.outputs.has(context)) this.outputs.set(context, output(context, this.volume));
      return this.outputs.get(context);
    }
  }

  return { Control, output, kStorageKey, kDefaultPercent };
})();
