"use strict";
// Random and Mutate, and a lock on each field: the draws are the core's
// (src/app/explore.h), seeded here; the locks are kept in the browser.
const PelnoroExplore = (() => {
  const kNames = ["a", "b", "c", "x0", "x1", "x2", "n", "m", "l"];
  const kLocksKey = "pelnoro.locks";
  const kDraws = 200;  // src/app/explore.h's kExploreDraws

  function storedLocks() {
    try {
      const names = JSON.parse(localStorage.getItem(kLocksKey) ?? "[]");
      return new Set(Array.isArray(names) ? names : []);
    } catch {
      return new Set();
    }
  }

  class Explorer {
    // elements: {random, mutate, locks (the buttons, a to l), status};
    // apply(texts, mode) sets and plays a press's texts.
    constructor(elements, { modulePromise, texts, apply }) {
      this.elements = elements;
      this.modulePromise = modulePromise;
      this.texts = texts;
      this.apply = apply;
      this.runner = null;
      this.lastPress = null;
      const locked = storedLocks();
      elements.locks.forEach((button, k) => {
        button.setAttribute("aria-pressed", String(locked.has(kNames[k])));
        button.addEventListener("click", () => {
          button.setAttribute("aria-pressed", String(button.getAttribute("aria-pressed") !== "true"));
          this.saveLocks();
        });
      });
      elements.random.addEventListener("click", () => this.press("random"));
      elements.mutate.addEventListener("click", () => this.press("mutate"));
    }

    saveLocks() {
      const names = kNames.filter((_, k) => this.elements.locks[k].getAttribute("aria-pressed") === "true");
      try {
        localStorage.setItem(kLocksKey, JSON.stringify(names));
      } catch {
        // Kept for this visit only.
      }
    }

    // The locked fields: bit k for field k.
    locked() {
      return this.elements.locks.reduce(
        (mask, button, k) => mask | (button.getAttribute("aria-pressed") === "true" ? 1 << k : 0), 0);
    }

    core(module) {
      this.runner ??= new PelnoroCore.ExploreRunner(module);
      return this.runner;
    }

    // The fields the program would report with an ERROR line (see
    // PelnoroCore.ExploreRunner.errors).
    errors(module, texts) {
      return this.core(module).errors(texts);
    }

    async press(mode) {
      const module = await this.modulePromise;
      const startedMs = performance.now();
      const seed = crypto.getRandomValues(new Uint32Array(2));
      const { texts, draws } = this.core(module).press(mode, this.texts(), this.locked(), seed);
      this.presses = (this.presses ?? 0) + 1;
      this.lastPress = { seq: this.presses, mode, draws, drawMs: performance.now() - startedMs, found: texts !== null };
      if (texts === null) {
        this.elements.status.textContent =
          `${mode === "random" ? "Random" : "Mutate"} found no run worth hearing in ${kDraws} draws: ` +
          "the fields stay as they were.";
        return;
      }
      this.elements.status.textContent = "";
      this.apply(texts, mode);
    }
  }

  return { Explorer, names: kNames };
})();
