"use strict";
// Computes the map's runs off the main thread: Web Workers, each running the
// same WebAssembly core, take small jobs of pixels, coarse passes first. A
// new picture cancels the one in progress: a worker finishes its job (a few
// milliseconds) and its result is dropped.
const PelnoroMapWork = (() => {
  // Every 16th pixel each way first, then every 8th, ... down to every one.
  const kSteps = [16, 8, 4, 2, 1];
  // A job takes about this long, so that a cancelled picture frees its
  // workers soon; its first estimate of a run's time is kFirstRunMs.
  const kJobMs = 12;
  const kFirstRunMs = 0.05;
  const kFewestPixels = 4;
  const kMostPixels = 4096;

  // Runs in each worker: quiet runs of the pixels' command lines.
  function mapWorker() {
    const encoder = new TextEncoder();
    let runner = null;
    let picture = null;
    let rows = new Map();
    let buffer = new Uint8Array(1024);

    // Row j's command tail around the across text: the texts before it and
    // after it, joined by blanks.
    function row(j) {
      let parts = rows.get(j);
      if (parts === undefined) {
        const texts = picture.texts.slice();
        texts[picture.yIndex] = picture.rows[j];
        const before = texts.slice(0, picture.xIndex).join(" ");
        const after = texts.slice(picture.xIndex + 1).join(" ");
        parts = {
          before: encoder.encode(picture.xIndex > 0 ? `${before} ` : ""),
          after: encoder.encode(picture.xIndex < texts.length - 1 ? ` ${after}` : ""),
        };
        rows.set(j, parts);
      }
      return parts;
    }

    onmessage = ({ data }) => {
      if (data.type === "module") {
        runner = new PelnoroCore.QuietRunner(data.module);
      } else if (data.type === "picture") {
        picture = { ...data, columns: data.columns.map((text) => encoder.encode(text)) };
        rows = new Map();
      } else if (data.type === "job") {
        const started = performance.now();
        const words = new Uint32Array(data.pixels.length);
        for (let k = 0; k < data.pixels.length; ++k) {
          const pixel = data.pixels[k];
          const { before, after } = row(Math.floor(pixel / picture.size));
          const across = picture.columns[pixel % picture.size];
          const length = before.length + across.length + after.length;
          if (length > buffer.length) buffer = new Uint8Array(2 * length);
          buffer.set(before, 0);
          buffer.set(across, before.length);
          buffer.set(after, before.length + across.length);
          words[k] = runner.run(buffer.subarray(0, length));
        }
        postMessage({ type: "done", generation: data.generation, pixels: data.pixels, words,
                      ms: performance.now() - started }, [words.buffer]);
      }
    };
  }

  // The workers' code from this page's own functions: nothing is fetched
  // (a page opened from a file can fetch nothing); kept for the page's life.
  function workerUrl() {
    const source = `"use strict";\n${pelnoroCore.toString()}\nconst PelnoroCore = pelnoroCore();\n` +
      `(${mapWorker.toString()})();\n`;
    return URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  }

  // The pixels of each pass over a size x size picture, row by row: those on
  // the pass's grid that no coarser pass took.
  function passes(size) {
    return kSteps.map((step, k) => {
      const pixels = [];
      for (let j = 0; j < size; j += step) {
        for (let i = 0; i < size; i += step) {
          const coarser = k > 0 && i % (2 * step) === 0 && j % (2 * step) === 0;
          if (!coarser) pixels.push(j * size + i);
        }
      }
      return { step, pixels: Int32Array.from(pixels), next: 0, left: pixels.length };
    });
  }

  class Pool {
    // listener.result(pixels, words, step) for each job's results;
    // listener.pass(step) when a pass is complete, listener.done() at the end;
    // listener.failed(message) if a worker fails.
    constructor(module, count, listener) {
      this.listener = listener;
      this.generation = 0;
      this.passes = [];
      this.runMs = kFirstRunMs;
      this.count = count;
      this.module = module;
      this.url = workerUrl();
      this.picture = null;
      this.workers = [];
      // The first worker now (a browser that refuses workers throws here),
      // the others a task each: starting a thread takes a few milliseconds,
      // and a dozen of them in one task would hold up the page.
      this.spawn();
      const more = () => {
        if (this.workers.length >= count) return;
        this.spawn();
        setTimeout(more, 0);
      };
      setTimeout(more, 0);
    }

    spawn() {
      const worker = new Worker(this.url);
      worker.postMessage({ type: "module", module: this.module });
      const entry = { worker, busy: false, pass: null };
      worker.onmessage = ({ data }) => this.finished(entry, data);
      worker.onerror = (event) => this.listener.failed(event.message || "a worker stopped");
      this.workers.push(entry);
      if (this.picture !== null) {
        worker.postMessage(this.picture);
        this.give(entry);
      }
    }

    // picture: {size, texts, xIndex, yIndex, columns, rows}; the passes
    // from the one of step largestStep on (the page runs the coarser ones).
    start(picture, largestStep) {
      this.generation += 1;
      this.passes = passes(picture.size).filter((pass) => pass.step <= largestStep);
      this.picture = { type: "picture", generation: this.generation, ...picture };
      for (const entry of this.workers) entry.worker.postMessage(this.picture);
      for (const entry of this.workers) if (!entry.busy) this.give(entry);
    }

    cancel() {
      this.generation += 1;
      this.passes = [];
    }

    give(entry) {
      const pass = this.passes.find((p) => p.next < p.pixels.length);
      if (pass === undefined) return;
      // A share of the pass for each worker, and no job much longer than kJobMs.
      const share = Math.ceil((pass.pixels.length - pass.next) / this.count);
      const size = Math.max(kFewestPixels, Math.min(kMostPixels, share, Math.round(kJobMs / this.runMs)));
      const pixels = pass.pixels.slice(pass.next, pass.next + size);
      pass.next += pixels.length;
      entry.busy = true;
      entry.pass = pass;
      entry.worker.postMessage({ type: "job", generation: this.generation, pixels }, [pixels.buffer]);
    }

    finished(entry, data) {
      entry.busy = false;
      if (data.generation === this.generation) {
        this.runMs = 0.5 * this.runMs + 0.5 * (data.ms / data.pixels.length);
        const pass = entry.pass;
        pass.left -= data.pixels.length;
        this.listener.result(data.pixels, data.words, pass.step);
        if (pass.left === 0) {
          this.listener.pass(pass.step);
          if (this.passes.every((p) => p.left === 0)) this.listener.done();
        }
      }
      this.give(entry);
    }
  }

  // One worker a core, less one for the page itself.
  const workerCount = () => Math.max(1, (navigator.hardwareConcurrency || 2) - 1);

  return { Pool, workerCount, passes, steps: kSteps };
})();
