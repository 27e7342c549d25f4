"use strict";
// The emulated speaker through Web Audio: an audio worklet runs the same
// synthesis as the command line on the run's timeline, 128 samples at a time,
// so a run of any length streams without gaps and without a large buffer.
const PelnoroAudio = (() => {
  const kRateHz = 48000;
  const kProcessorName = "pelnoro-speaker";
  // How often the worklet tells the page where it is: about every 43 ms.
  const kPositionEveryQuanta = 16;

  // Runs in the audio worklet's own scope.
  function speakerWorklet() {
    class SpeakerProcessor extends AudioWorkletProcessor {
      constructor(options) {
        super();
        const { module, changes, endMs } = options.processorOptions;
        this.renderer = new PelnoroCore.Renderer(module, changes, endMs, sampleRate);
        this.played = 0;
        this.quanta = 0;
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
        if (this.played === 0) this.port.postMessage({ type: "started", frame: currentFrame });
        this.played += samples.length;
        if (samples.length < out.length) {
          this.port.postMessage({ type: "ended", frame: currentFrame + samples.length, samples: this.played });
          return false;
        }
        if (++this.quanta % POSITION_EVERY_QUANTA === 0) {
          this.port.postMessage({ type: "position", frame: currentFrame, samples: this.played });
        }
        return true;
      }
    }
    registerProcessor(PROCESSOR_NAME, SpeakerProcessor);
  }

  // The worklet's code from this page's own functions: nothing is fetched.
  function workletUrl() {
    const source =
      `"use strict";\nconst POSITION_EVERY_QUANTA = ${kPositionEveryQuanta};\n` +
      `const PROCESSOR_NAME = ${JSON.stringify(kProcessorName)};\n` +
      `${pelnoroCore.toString()}\nconst PelnoroCore = pelnoroCore();\n(${speakerWorklet.toString()})();\n`;
    return URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  }

  const prepared = new WeakMap();

  // The context with the worklet loaded; a context made before the user's
  // first click starts suspended and is resumed by play.
  function prepare(context) {
    if (!prepared.has(context)) prepared.set(context, context.audioWorklet.addModule(workletUrl()));
    return prepared.get(context);
  }

  function newContext() {
    return new AudioContext({ sampleRate: kRateHz, latencyHint: "interactive" });
  }

  // Plays run's timeline into context's destination; listener gets the
  // worklet's messages. Returns the node (stop with stop(node)).
  function play(context, module, run, listener) {
    const node = new AudioWorkletNode(context, kProcessorName, {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      processorOptions: { module, changes: run.changes, endMs: run.endMs },
    });
    node.port.onmessage = (event) => listener(event.data);
    node.connect(context.destination);
    return node;
  }

  function stop(node) {
    node.port.postMessage("stop");
    node.disconnect();
  }

  // The samples the page's audio graph makes for run, rendered offline.
  async function renderOffline(module, run) {
    const length = Math.max(1, Math.ceil((run.endMs * kRateHz) / 1000));
    const context = new OfflineAudioContext({ numberOfChannels: 1, length, sampleRate: kRateHz });
    await prepare(context);
    play(context, module, run, () => {});
    const rendered = await context.startRendering();
    return rendered.getChannelData(0);
  }

  return { kRateHz, newContext, prepare, play, stop, renderOffline };
})();
