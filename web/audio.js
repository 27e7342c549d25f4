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
    // One run playing on the output: a run's timeline, or a performance.
    // answer(message) sends its messages, each with the frame of the output
    // it is about.
    class Voice {
      constructor(module, options, answer) {
        const { changes, endMs, fromMs, loop, speaker, performance } = options;
        this.answer = answer;
        this.played = 0;
        this.loop = loop;
        this.next = null;
        // Control messages take effect at the next block, which they are
        // answered with: a recording keeps the frame where each did.
        this.pending = [];
        if (performance) {
          this.renderer = new PelnoroCore.PerformanceCore(module);
          this.renderer.start(performance.performance, performance.runs);
          this.performance = true;
          // Each change is told as its first sample is played.
          this.changeAt = performance.performance.changes.map((change) => change.at);
          this.nextChange = 0;
          answer({ type: "memory", bytes: this.renderer.exports.memory.buffer.byteLength });
          return;
        }
        this.renderer = new PelnoroCore.Renderer(module, changes, endMs, sampleRate, fromMs, speaker);
        // The run's sample that plays next.
        this.position = this.renderer.firstSample;
        answer({ type: "memory", bytes: this.renderer.memoryBytes() });
      }

      receive(data) {
        if (data.type === "switch") this.next = data;
        else this.pending.push(data);
      }

      // False once stopped.
      control(frame) {
        for (const data of this.pending) {
          if (data.type === "stop") {
            this.answer({ type: "stopped", frame });
            return false;
          }
          if (data.type === "loop") {
            this.loop = data.loop;
            this.answer({ type: "looped", frame, loop: data.loop, kind: data.kind });
          }
          if (data.type === "mark") this.answer({ type: "mark", frame, position: this.position });
        }
        this.pending = [];
        return true;
      }

      // Fills out, the output's block at frame; false once the voice is over.
      process(out, frame) {
        if (!this.control(frame)) {
          out.fill(0);
          return false;
        }
        if (this.performance) {
          if (this.played === 0) this.answer({ type: "started", frame, firstSample: 0 });
          const samples = this.renderer.next(out.length);
          out.set(samples);
          out.fill(0, samples.length);
          this.played += samples.length;
          for (; this.nextChange < this.changeAt.length && this.changeAt[this.nextChange] < this.played; ++this.nextChange) {
            this.answer({ type: "change", index: this.nextChange,
                          frame: frame + this.changeAt[this.nextChange] - (this.played - samples.length) });
          }
          if (samples.length < out.length) {
            this.answer({ type: "ended", frame: frame + samples.length, samples: this.played });
            return false;
          }
          return true;
        }
        if (this.next !== null) {
          const { changes, endMs, fromMs, speaker, switchId } = this.next;
          this.next = null;
          if (speaker) this.renderer.speaker = speaker;
          this.renderer.load(changes, endMs, fromMs);
          this.position = this.renderer.firstSample;
          this.answer({ type: "switched", frame, firstSample: this.renderer.firstSample, switchId });
        }
        if (this.played === 0) this.answer({ type: "started", frame, firstSample: this.renderer.firstSample });
        let filled = 0;
        for (;;) {
          const samples = this.renderer.next(out.length - filled);
          out.set(samples, filled);
          filled += samples.length;
          this.position += samples.length;
          if (filled === out.length || !this.loop || this.renderer.lengthSamples === 0) break;
          // The last sample of a pass is followed by the first of the next.
          this.renderer.restart();
          this.position = 0;
          this.answer({ type: "pass", frame: frame + filled });
        }
        out.fill(0, filled);
        this.played += filled;
        if (filled < out.length) {
          this.answer({ type: "ended", frame: frame + filled, samples: this.played });
          return false;
        }
        return true;
      }
    }

    // The page's output: one node for the context's whole life, which plays
    // one voice at a time and silence between them. It counts the output's
    // frames itself, a block a call: the scope's currentFrame is not always
    // the block's (a browser that renders several blocks at once may give
    // them all the first one's), so a node made in such a burst would start
    // at a frame other than the one it names. currentFrame is never ahead
    // of the block, and is the block's again once the burst is over: the
    // count is the larger of the two, the block's frame from the first
    // block after a burst on, whenever the node was made.
    class SpeakerProcessor extends AudioWorkletProcessor {
      constructor(options) {
        super();
        this.module = options.processorOptions.module;
        this.frame = null;
        this.voice = null;
        this.voiceId = null;
        // Stops for voices already over: answered at the next block.
        this.lateStops = [];
        this.port.onmessage = ({ data }) => this.receive(data);
        // The first voice comes with the node, so that it plays from the
        // node's first block (an offline context renders at once).
        this.receive(options.processorOptions.start);
      }

      receive(data) {
        if (data.type === "start") {
          // One voice at a time: one still playing stops where this begins.
          if (this.voice !== null) this.lateStops.push(this.voiceId);
          const id = data.id;
          this.voiceId = id;
          this.voice = new Voice(this.module, data, (message) => this.port.postMessage({ ...message, id }));
        } else if (data.id === this.voiceId && this.voice !== null) {
          this.voice.receive(data);
        } else if (data.type === "stop") {
          this.lateStops.push(data.id);
        }
      }

      process(inputs, outputs) {
        const out = outputs[0][0];
        this.frame = this.frame === null ? currentFrame : Math.max(this.frame + out.length, currentFrame);
        // The frame of the block being made, for other nodes of this scope
        // that come after this one in the graph (the page's tests read it).
        globalThis.pelnoroOutputFrame = this.frame;
        for (const id of this.lateStops) this.port.postMessage({ type: "stopped", frame: this.frame, id });
        this.lateStops = [];
        if (this.voice === null) {
          out.fill(0);
        } else if (!this.voice.process(out, this.frame)) {
          this.voice = null;
          this.voiceId = null;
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
    constructor(context, module, run, listener,
                { fromMs = 0, speaker = "ideal", aheadS = kAheadS, leadS = 0.01, destination = context.destination, loop = false } = {}) {
      this.context = context;
      this.destination = destination;
      this.loop = loop;
      this.leadS = leadS;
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
        let samples = this.renderer.next(kChunkSamples);
        if (samples.length === 0 && this.loop && this.renderer.lengthSamples > 0) {
          this.renderer.restart();
          this.listener({ type: "pass", frame: this.nextFrame });
          samples = this.renderer.next(kChunkSamples);
        }
        if (samples.length === 0) {
          this.finish();
          this.listener({ type: "ended", frame: this.nextFrame, samples: this.played });
          return;
        }
        const buffer = this.context.createBuffer(1, samples.length, this.context.sampleRate);
        buffer.copyToChannel(samples, 0);
        const source = this.context.createBufferSource();
        source.buffer = buffer;
        source.connect(this.destination);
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

    silence() {
      for (const source of this.sources) {
        source.stop();
        source.disconnect();
      }
      this.sources.clear();
    }

    // The frame heard now: chunks are handed over ahead, so only as near as
    // the audio graph's clock tells.
    frameNow() {
      return Math.round(this.context.currentTime * this.context.sampleRate);
    }

    stop() {
      if (!this.stopped) {
        this.stopped = true;
        this.finish();
        this.silence();
        this.listener({ type: "stopped", frame: this.frameNow() });
      }
      return Promise.resolve();
    }

    setLoop(loop, kind = "loop") {
      this.loop = loop;
      this.listener({ type: "looped", frame: this.frameNow(), loop, kind });
    }

    mark() {
      this.listener({ type: "mark", frame: this.frameNow(), position: null });
    }

    // Chunks already handed over cannot change: they give way to the new
    // run's, which start on the next grid time.
    switchTo(run, fromMs, { speaker, id } = {}) {
      if (this.done) return;
      this.silence();
      if (speaker) this.renderer.speaker = speaker;
      this.renderer.load(run.changes, run.endMs, fromMs);
      const now = (this.context.currentTime + this.leadS) * this.context.sampleRate;
      this.nextFrame = Math.ceil(now / kGridSamples) * kGridSamples;
      this.listener({ type: "switched", frame: this.nextFrame, firstSample: this.renderer.firstSample, id });
      this.fill();
    }
  }

  // How long a stop waits for the worklet's answer (a suspended context
  // gives none) before it resolves anyway.
  const kStopAnswerMs = 250;

  // The output node of each destination, made with its first voice.
  const outputs = new WeakMap();
  function startVoice(context, module, destination, start, listener) {
    const output = outputs.get(destination);
    if (output) {
      output.listeners.set(start.id, listener);
      output.node.port.postMessage(start);
      return output;
    }
    const node = new AudioWorkletNode(context, kProcessorName, {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      processorOptions: { module, start },
    });
    const listeners = new Map([[start.id, listener]]);
    node.port.onmessage = ({ data }) => listeners.get(data.id)?.(data);
    node.connect(destination);
    outputs.set(destination, { node, listeners });
    return outputs.get(destination);
  }

  let voices = 0;

  class WorkletPlayer {
    // run: a run, or {performance, runs} to play a performance.
    constructor(context, module, run, listener, { fromMs, speaker, destination = context.destination, loop = false }) {
      const options = run.performance ? { performance: run }
        : { changes: run.changes, endMs: run.endMs, fromMs, loop, speaker };
      this.id = ++voices;
      this.answered = null;
      this.ended = false;
      this.stopping = null;
      this.output = startVoice(context, module, destination, { type: "start", id: this.id, ...options }, (data) => {
        if (data.type === "stopped") {
          this.output.listeners.delete(this.id);
          this.answered?.();
        }
        if (data.type === "ended") {
          this.ended = true;
          this.output.listeners.delete(this.id);
        }
        const { id, switchId, ...message } = data;
        listener(switchId === undefined ? message : { ...message, id: switchId });
      });
    }

    post(message) {
      this.output.node.port.postMessage({ ...message, id: this.id });
    }

    // kind: what turned it on or off ("loop", or "break").
    setLoop(loop, kind = "loop") {
      this.post({ type: "loop", loop, kind });
    }

    // Asks for {type: "mark", frame, position}: the run's sample at a frame.
    mark() {
      this.post({ type: "mark" });
    }

    // Continues with run's samples from the first at or after fromMs, from
    // the worklet's next block on, in the speaker's voice if given; id comes
    // back with "switched".
    switchTo(run, fromMs, { speaker, id } = {}) {
      this.post({ type: "switch", changes: run.changes, endMs: run.endMs, fromMs, speaker, switchId: id });
    }

    // Silences the voice from its next block on; resolves once it has (the
    // next run then never plays over its last block).
    stop() {
      if (this.stopping) return this.stopping;
      if (this.ended) {
        // Its last block has played: nothing will answer.
        this.stopping = Promise.resolve();
        return this.stopping;
      }
      this.post({ type: "stop" });
      this.stopping = new Promise((resolve) => {
        this.answered = resolve;
        setTimeout(resolve, kStopAnswerMs);
      });
      return this.stopping;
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

  // Plays run's timeline into destination (the context's own unless given),
  // from the first sample at or after fromMs, again and again with loop;
  // listener gets {type: "memory", bytes}, {type: "started", frame,
  // firstSample} (the run's sample that plays at that frame), {type:
  // "switched", frame, firstSample} after switchTo, {type: "pass", frame}
  // where a loop's pass begins and, after the last sample, {type: "ended",
  // frame, samples}; in the speaker's voice ("ideal" or "small"). Returns the player, with stop(), setLoop(loop) and
  // switchTo(run, fromMs). Its control messages are answered with the frame
  // they took effect at: {type: "stopped", frame}, {type: "looped", frame,
  // loop, kind}, {type: "mark", frame, position} (the run's sample there).
  // With run = {performance, runs} (PelnoroCore.PerformanceCore), plays the
  // performance (a worklet only), with {type: "change", index, frame} as
  // each change's first sample plays.
  async function play(context, module, run, listener,
                      { chunks = false, fromMs = 0, speaker = "ideal", destination, loop = false, ...chunking } = {}) {
    if (!chunks && (await prepare(context))) {
      return new WorkletPlayer(context, module, run, listener, { fromMs, speaker, destination, loop });
    }
    return new ChunkPlayer(context, module, run, listener, { fromMs, speaker, destination, loop, ...chunking });
  }

  // The samples the page's audio graph makes for run, rendered offline, from
  // fromMs on; {chunks: true} as a page opened from a file plays them.
  // With volume (a share of full scale), through the page's volume control
  // (web/volume.js); with passes, as many passes of a loop.
  async function renderOffline(module, run, { chunks = false, fromMs = 0, speaker = "ideal", volume = null, passes = 1 } = {}) {
    const passMs = run.endMs - Math.min(fromMs, run.endMs) + (passes - 1) * run.endMs;
    const length = Math.max(1, Math.ceil((passMs * kRateHz) / 1000));
    const context = new OfflineAudioContext({ numberOfChannels: 1, length, sampleRate: kRateHz });
    const destination = volume === null ? context.destination : PelnoroVolume.output(context, volume);
    // Offline time stands still until rendering: every chunk is handed over
    // at once (a loop's, up to the end).
    const aheadS = passes > 1 ? length / kRateHz : Infinity;
    await play(context, module, run, () => {}, { chunks, fromMs, speaker, destination, loop: passes > 1, aheadS, leadS: 0 });
    const rendered = await context.startRendering();
    return rendered.getChannelData(0);
  }

  return { kRateHz, newContext, prepare, play, renderOffline };
})();
