"use strict";
// The emulated speaker through Web Audio: an audio worklet runs the same
// synthesis as the command line on the run's timeline, 128 samples at a time,
// so a run of any length streams without gaps and without a large buffer.
const PelnoroAudio = (() => {
  // The rate the core renders the page's sound at.
  const kRateHz = PelnoroCore.rateHz;
  const kProcessorName = "pelnoro-speaker";

  // Runs in the audio worklet's own scope.
  function speakerWorklet() {
    class SpeakerProcessor extends AudioWorkletProcessor {
      constructor(options) {
        super();
        const { module, changes, endMs, fromMs, speaker } = options.processorOptions;
        this.renderer = new PelnoroCore.Renderer(module, changes, endMs, sampleRate, fromMs, speaker);
        this.played = 0;
        this.stopped = false;
        this.port.onmessage = (event) => {
          if (event.data === "stop") this.stopped = true;
        };
        this.port.postMessage({ type: "memory", bytes: this.renderer.memoryBytes() });
      }

      process(inputs, outputs) {
        if (this.stopped) return false;
        const out = outputs[0][0];
        const samples = this.renderer.next(out.length);
        out.set(samples);
        out.fill(0, samples.length);
        if (this.played === 0) {
          this.port.postMessage({ type: "started", frame: currentFrame, firstSample: this.renderer.firstSample });
        }
        this.played += samples.length;
        if (samples.length < out.length) {
          this.port.postMessage({ type: "ended", frame: currentFrame + samples.length, samples: this.played });
          return false;
        }
        return true;
      }
    }
    registerProcessor(PROCESSOR_NAME, SpeakerProcessor);
  }

  // The worklet's code from this page's own functions: nothing is fetched.
  function workletUrl() {
    const source =
      `"use strict";\nconst PROCESSOR_NAME = ${JSON.stringify(kProcessorName)};\n` +
      `${pelnoroCore.toString()}\nconst PelnoroCore = pelnoroCore();\n(${speakerWorklet.toString()})();\n`;
    return URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  }

  // Chunks for a page that cannot load a worklet (opened from a file): each
  // starts on a whole 1/128 s (375 samples at 48 kHz), a time the audio graph
  // meets exactly, so the samples reach it untouched and without gaps.
  const kChunkSamples = 6000;
  const kGridSamples = 375;
  const kAheadS = 1;
  const kRefillMs = 100;

  class ChunkPlayer {
    // aheadS: how far ahead of the context's time chunks are handed over;
    // leadS: how soon after now the first one plays.
    constructor(context, module, run, listener, { fromMs = 0, speaker = "ideal", aheadS = kAheadS, leadS = 0.01 } = {}) {
      this.context = context;
      this.renderer = new PelnoroCore.Renderer(module, run.changes, run.endMs, context.sampleRate, fromMs, speaker);
      this.listener = listener;
      this.aheadS = aheadS;
      this.sources = new Set();
      this.played = 0;
      this.done = false;
      this.timer = null;
      this.nextFrame = Math.ceil(((context.currentTime + leadS) * context.sampleRate) / kGridSamples) * kGridSamples;
      listener({ type: "memory", bytes: this.renderer.memoryBytes() });
      listener({ type: "started", frame: this.nextFrame, firstSample: this.renderer.firstSample });
      this.fill();
      if (!this.done) this.timer = setInterval(() => this.fill(), kRefillMs);
    }

    fill() {
      const until = (this.context.currentTime + this.aheadS) * this.context.sampleRate;
      while (!this.done && this.nextFrame < until) {
        const samples = this.renderer.next(kChunkSamples);
        if (samples.length === 0) {
          this.finish();
          this.listener({ type: "ended", frame: this.nextFrame, samples: this.played });
          return;
        }
        const buffer = this.context.createBuffer(1, samples.length, this.context.sampleRate);
        buffer.copyToChannel(samples, 0);
        const source = this.context.createBufferSource();
        source.buffer = buffer;
        source.connect(this.context.destination);
        source.onended = () => this.sources.delete(source);
        source.start(this.nextFrame / this.context.sampleRate);
        this.sources.add(source);
        this.nextFrame += samples.length;
        this.played += samples.length;
      }
    }

    finish() {
      this.done = true;
      clearInterval(this.timer);
    }

    stop() {
      this.finish();
      for (const source of this.sources) {
        source.stop();
        source.disconnect();
      }
      this.sources.clear();
    }
  }

  class WorkletPlayer {
    constructor(context, module, run, listener, fromMs, speaker) {
      this.node = new AudioWorkletNode(context, kProcessorName, {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [1],
        processorOptions: { module, changes: run.changes, endMs: run.endMs, fromMs, speaker },
      });
      this.node.port.onmessage = (event) => listener(event.data);
      this.node.connect(context.destination);
    }

    stop() {
      this.node.port.postMessage("stop");
      this.node.disconnect();
    }
  }

  const worklets = new WeakMap();

  // Loads the worklet into context once; true when it could (a page opened
  // from a file cannot load one). A context made before the user's first
  // click starts suspended and is resumed by play.
  function prepare(context) {
    if (!worklets.has(context)) {
      worklets.set(context, context.audioWorklet.addModule(workletUrl()).then(() => true, () => false));
    }
    return worklets.get(context);
  }

  function newContext() {
    return new AudioContext({ sampleRate: kRateHz, latencyHint: "interactive" });
  }

  // Plays run's timeline into context's destination, from the first sample
  // at or after fromMs; listener gets {type: "memory", bytes},
  // {type: "started", frame, firstSample} (the run's sample that plays at
  // that frame) and, after the last sample, {type: "ended", frame, samples};
  // in the speaker's voice ("ideal" or "small"). Returns the player, with
  // stop().
  async function play(context, module, run, listener,
                      { chunks = false, fromMs = 0, speaker = "ideal", ...chunking } = {}) {
    if (!chunks && (await prepare(context))) return new WorkletPlayer(context, module, run, listener, fromMs, speaker);
    return new ChunkPlayer(context, module, run, listener, { fromMs, speaker, ...chunking });
  }

  // The samples the page's audio graph makes for run, rendered offline, from
  // fromMs on; {chunks: true} as a page opened from a file plays them.
  async function renderOffline(module, run, { chunks = false, fromMs = 0, speaker = "ideal" } = {}) {
    const length = Math.max(1, Math.ceil(((run.endMs - Math.min(fromMs, run.endMs)) * kRateHz) / 1000));
    const context = new OfflineAudioContext({ numberOfChannels: 1, length, sampleRate: kRateHz });
    // Offline time stands still until rendering: every chunk is handed over
    // at once.
    await play(context, module, run, () => {}, { chunks, fromMs, speaker, aheadS: Infinity, leadS: 0 });
    const rendered = await context.startRendering();
    return rendered.getChannelData(0);
  }

  return { kRateHz, newContext, prepare, play, renderOffline };
})();
