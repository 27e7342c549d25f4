"use strict";
// Computes the map's runs off the main thread: Web Workers, each running the
// same WebAssembly core, take small jobs of pixels, coarse passes first. A
// new picture cancels the one in progress: a worker finishes its job (a few
// milliseconds) and its result is dropped.
const PelnoroMapWork = (() => {
  // The first picture has about 16 runs each way whatever the map's size,
  // so that it comes as fast; each pass after it halves the step, down to
  // every pixel: at 256 pixels every 16th, then every 8th, ... every one.
  const kFirstRunsAcross = 16;
  function stepsFor(size) {
    let step = 1;
    while (step * kFirstRunsAcross < size) step *= 2;
    const steps = [];
    for (; step >= 1; step /= 2) steps.push(step);
    return steps;
  }
  // A job takes about this long, so that a cancelled picture frees its
  // workers soon; its first estimate of a run's time is kFirstRunMs.
  const kJobMs = 12;
  const kFirstRunMs = 0.05;
  const kFewestPixels = 4;
  // And at least this long, where it can: the page's thread takes each
  // job's result in a task, and a flood of tiny ones would keep the workers
  // waiting on it.
  const kShortestJobMs = 1;
  const kMostPixels = 4096;

  // Runs in each worker: quiet runs of the pixels' command lines, measured
  // (a record each); rows of a saved picture's map; its PNG.
  function mapWorker() {
    const encoder = new TextEncoder();
    const kRecordWords = PelnoroMapCore.kRecordWords;
    let core = null;
    let room = 0;
    let picture = null;
    let rows = new Map();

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

    // The quiet tail's room in the core, with room for length bytes.
    function tail(length) {
      if (length > room) room = Math.max(length, 2 * room, 256);
      return new Uint8Array(core.exports.memory.buffer, core.exports.pelnoro_quiet_tail(room), length);
    }

    onmessage = ({ data }) => {
      if (data.type === "module") {
        core = new PelnoroMapCore.MapCore(new PelnoroCore.QuietRunner(data.module).exports);
      } else if (data.type === "picture") {
        picture = { ...data, columns: data.columns.map((text) => encoder.encode(text)) };
        rows = new Map();
      } else if (data.type === "job") {
        const started = performance.now();
        const records = new Uint32Array(data.pixels.length * kRecordWords);
        const colours = new Uint32Array(data.pixels.length);
        for (let k = 0; k < data.pixels.length; ++k) {
          const pixel = data.pixels[k];
          const { before, after } = row(Math.floor(pixel / picture.size));
          const across = picture.columns[pixel % picture.size];
          const length = before.length + across.length + after.length;
          const bytes = tail(length);
          bytes.set(before, 0);
          bytes.set(across, before.length);
          bytes.set(after, before.length + across.length);
          records.set(core.run(length, picture.shortcut), k * kRecordWords);
          colours[k] = core.exports.pelnoro_map_colour(picture.measure);
        }
        postMessage({ type: "done", generation: data.generation, pixels: data.pixels, records, colours,
                      measure: picture.measure, ms: performance.now() - started }, [records.buffer, colours.buffer]);
      } else if (data.type === "rows") {
        const started = performance.now();
        core.setView(data.viewText);
        const records = core.survey(data.texts, data.size, data.first, data.count);
        postMessage({ type: "rows", generation: data.generation, first: data.first, records,
                      ms: performance.now() - started }, [records.buffer]);
      } else if (data.type === "png") {
        const picture = core.picture(data.size, data.measure, data.records);
        PelnoroMapPicture.png(picture, data.fontFamily, core.linkKeyword(), data.link).then(
          (png) => postMessage({ type: "png", generation: data.generation, png }, [png.buffer]),
          (error) => postMessage({ type: "png", generation: data.generation, png: null, problem: String(error) }));
      }
    };
  }

  // The workers' code from this page's own functions: nothing is fetched
  // (a page opened from a file can fetch nothing); kept for the page's life.
  function workerUrl() {
    const source = `"use strict";\n${pelnoroCore.toString()}\nconst PelnoroCore = pelnoroCore();\n` +
      `${pelnoroMapCore.toString()}\nconst PelnoroMapCore = pelnoroMapCore();\n` +
      `${pelnoroMapPicture.toString()}\nconst PelnoroMapPicture = pelnoroMapPicture();\n(${mapWorker.toString()})();\n`;
    return URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  }

  // The pixels of each pass over a size x size picture, row by row: those on
  // the pass's grid that no coarser pass took.
  // (Each size's pixels are listed once: a picture of 512 x 512 starts
  // without listing a quarter of a million of them again.)
  const passPixels = new Map();
  function passes(size) {
    if (!passPixels.has(size)) {
      passPixels.set(size, stepsFor(size).map((step, k) => {
        const across = Math.ceil(size / step);
        const coarser = k > 0 ? Math.ceil(size / (2 * step)) ** 2 : 0;
        const pixels = new Int32Array(across * across - coarser);
        let n = 0;
        for (let j = 0; j < size; j += step) {
          for (let i = 0; i < size; i += step) {
            if (k === 0 || i % (2 * step) !== 0 || j % (2 * step) !== 0) pixels[n++] = j * size + i;
          }
        }
        return pixels;
      }));
    }
    return passPixels.get(size).map((pixels, k) => ({ step: stepsFor(size)[k], pixels, next: 0, left: pixels.length }));
  }

  class Pool {
    // listener.result(pixels, records, step, colours, measure) for each
    // job's results, coloured under the picture's measure;
    // listener.pass(step) when a pass is complete, listener.done() at the end;
    // listener.failed(message) if a worker fails.
    constructor(module, count, listener) {
      this.listener = listener;
      this.generation = 0;
      this.passes = [];
      this.saving = null;
      this.saveGeneration = 0;
      this.pngs = new Map();
      this.runMs = kFirstRunMs;
      this.count = count;
      this.module = module;
      this.url = workerUrl();
      this.picture = null;
      this.workers = [];
      // The first worker now (a browser that refuses workers throws here),
      // the others a task each: a dozen threads starting at once slow the
      // page's own first runs. Each next task comes through a message
      // channel: a chain of timers would be held back 4 ms a link after its
      // fifth.
      this.spawn();
      const channel = new MessageChannel();
      const more = () => {
        if (this.workers.length < count) {
          channel.port2.postMessage(0);
        } else {
          channel.port1.close();
        }
      };
      channel.port1.onmessage = () => {
        this.spawn();
        more();
      };
      more();
    }

    spawn() {
      const worker = new Worker(this.url);
      worker.postMessage({ type: "module", module: this.module });
      const entry = { worker, busy: false, pass: null };
      worker.onmessage = ({ data }) => (data.type === "png" ? this.pngMade(data) : this.finished(entry, data));
      worker.onerror = (event) => this.listener.failed(event.message || "a worker stopped");
      this.workers.push(entry);
      if (this.picture !== null) worker.postMessage(this.picture);
      this.give(entry);
    }

    // picture: {size, texts, xIndex, yIndex, columns, rows, shortcut, measure}; the
    // passes from the one of step largestStep on (the page runs the coarser
    // ones).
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

    // A saved picture's map: size x size runs of the view (its map= text)
    // over the texts, row by row, after whatever the map's passes still
    // need. progress(runs done) as they come; resolves with the records, or
    // null when cancelled.
    save({ texts, viewText, size }, progress) {
      this.cancelSave();
      return new Promise((resolve) => {
        const total = size * size;
        this.saveGeneration += 1;
        this.saving = { generation: this.saveGeneration, texts, viewText, size, next: 0, done: 0, total,
                        records: new Uint32Array(total * PelnoroMapCore.kRecordWords), progress, resolve };
        for (const entry of this.workers) if (!entry.busy) this.give(entry);
      });
    }

    cancelSave() {
      if (this.saving === null) return;
      this.saving.resolve(null);
      this.saving = null;
    }

    // The PNG of a saved picture's records, made in a worker, its legend
    // written in fontFamily and the link in its tEXt chunk. Resolves with
    // {png} or, when the browser could not make it, {problem}.
    png({ size, measure, fontFamily, link }, records) {
      return new Promise((resolve) => {
        const generation = this.pngs.size === 0 ? 1 : Math.max(...this.pngs.keys()) + 1;
        this.pngs.set(generation, resolve);
        this.workers[0].worker.postMessage({ type: "png", generation, size, measure, fontFamily, link, records },
                                           [records.buffer]);
      });
    }

    pngMade(data) {
      const resolve = this.pngs.get(data.generation);
      this.pngs.delete(data.generation);
      resolve(data.png === null ? { problem: data.problem } : { png: data.png });
    }

    // A job of about kJobMs, a share of what is left for each worker.
    jobSize(left) {
      const share = Math.ceil(left / this.count);
      const fewest = Math.max(kFewestPixels, Math.round(kShortestJobMs / this.runMs));
      return Math.max(fewest, Math.min(kMostPixels, share, Math.round(kJobMs / this.runMs)));
    }

    give(entry) {
      const pass = this.passes.find((p) => p.next < p.pixels.length);
      if (pass !== undefined) {
        const pixels = pass.pixels.slice(pass.next, pass.next + this.jobSize(pass.pixels.length - pass.next));
        pass.next += pixels.length;
        entry.busy = true;
        entry.pass = pass;
        entry.worker.postMessage({ type: "job", generation: this.generation, pixels }, [pixels.buffer]);
        return;
      }
      const saving = this.saving;
      if (saving === null || saving.next >= saving.total) return;
      const count = Math.min(saving.total - saving.next, this.jobSize(saving.total - saving.next));
      entry.busy = true;
      entry.worker.postMessage({ type: "rows", generation: saving.generation, texts: saving.texts,
                                 viewText: saving.viewText, size: saving.size, first: saving.next, count });
      saving.next += count;
    }

    finished(entry, data) {
      entry.busy = false;
      if (data.type === "rows") {
        const saving = this.saving;
        if (saving !== null && data.generation === saving.generation) {
          saving.records.set(data.records, data.first * PelnoroMapCore.kRecordWords);
          saving.done += data.records.length / PelnoroMapCore.kRecordWords;
          saving.progress(saving.done);
          if (saving.done === saving.total) {
            this.saving = null;
            saving.resolve(saving.records);
          }
        }
      } else if (data.generation === this.generation) {
        this.runMs = 0.5 * this.runMs + 0.5 * (data.ms / data.pixels.length);
        const pass = entry.pass;
        pass.left -= data.pixels.length;
        this.listener.result(data.pixels, data.records, pass.step, data.colours, data.measure);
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

  return { Pool, workerCount, passes, stepsFor };
})();
