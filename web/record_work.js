"use strict";
// A performance's runs, samples and MIDI file, made off the page's thread:
// a worker runs each change's texts in the core and has the core render the
// whole performance (PelnoroCore.PerformanceCore), a block at a time.
const PelnoroRecordWork = (() => {
  // Runs in the worker's own scope.
  function recordWorker() {
    const kProgressSamples = 48000 * 60;  // a minute of sound between reports
    const cache = new Map();
    function runsOf(module, performance) {
      return performance.changes.map((change) => {
        if (!PelnoroCore.startsRun(change.kind)) return null;
        const key = change.texts.join("\0");
        if (!cache.has(key)) {
          const { changes, calls, endMs } = PelnoroCore.run(module, change.texts);
          cache.set(key, { changes, calls, endMs });
        }
        return cache.get(key);
      });
    }
    onmessage = ({ data }) => {
      const { id, module, performance, want, header } = data;
      try {
        if (want === "link") {
          postMessage({ id, result: new PelnoroCore.PerformanceCore(module).encode(performance) });
          return;
        }
        if (want === "read") {
          postMessage({ id, result: new PelnoroCore.PerformanceCore(module).decode(performance) });
          return;
        }
        const runs = runsOf(module, performance);
        if (want === "runs") {
          postMessage({ id, runs });
          return;
        }
        const core = new PelnoroCore.PerformanceCore(module);
        const fault = core.start(performance, runs);
        if (want === "check") {
          postMessage({ id, fault });
          return;
        }
        if (fault) {
          postMessage({ id, error: fault });
          return;
        }
        if (want === "midi") {
          postMessage({ id, bytes: core.midi() });
          return;
        }
        // The file is put together here: the page's thread only takes it.
        const parts = [header];
        let done = 0;
        let told = 0;
        for (;;) {
          const samples = core.next();
          if (samples.length === 0) break;
          parts.push(core.pcm16(samples.length).slice());
          done += samples.length;
          if (done - told >= kProgressSamples) {
            told = done;
            postMessage({ id, progress: done / Math.max(1, performance.endSamples) });
          }
        }
        postMessage({ id, blob: new Blob(parts, { type: "audio/wav" }), samples: done });
      } catch (error) {
        postMessage({ id, error: String(error && error.message ? error.message : error) });
      }
    };
  }

  function workerUrl() {
    const source = `"use strict";\n${pelnoroCore.toString()}\nconst PelnoroCore = pelnoroCore();\n(${recordWorker.toString()})();\n`;
    return URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  }

  // One worker, made at the first request.
  class Worker_ {
    constructor() {
      this.worker = null;
      this.next = 0;
      this.waiting = new Map();
    }
    // want: "runs", "check" (what is wrong with its tones, or ""), "wav"
    // (header: the file's header bytes) or "midi" of a performance, its
    // "link" text, or "read" a link's text (performance);
    // onProgress(share) while a WAV renders.
    request(module, performance, want, { onProgress = () => {}, header } = {}) {
      if (this.worker === null) {
        this.worker = new Worker(workerUrl());
        this.worker.onmessage = ({ data }) => {
          const waiting = this.waiting.get(data.id);
          if (!waiting) return;
          if (data.progress !== undefined) {
            waiting.onProgress(data.progress);
            return;
          }
          this.waiting.delete(data.id);
          if (data.error) waiting.failed(new Error(data.error));
          else waiting.done(data);
        };
      }
      const id = ++this.next;
      return new Promise((done, failed) => {
        this.waiting.set(id, { done, failed, onProgress });
        this.worker.postMessage({ id, module, performance, want, header });
      });
    }
  }

  return { Worker: Worker_ };
})();
