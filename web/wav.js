"use strict";
// A run as a 16-bit mono WAV file, rendered block by block so that a long
// run never needs its samples all at once.
const PelnoroWav = (() => {
  // The rate the core renders the page's sound at.
  const kRateHz = PelnoroCore.rateHz;
  const kHeaderBytes = 44;

  function header(sampleCount) {
    const bytes = new ArrayBuffer(kHeaderBytes);
    const view = new DataView(bytes);
    const text = (at, s) => [...s].forEach((ch, i) => view.setUint8(at + i, ch.charCodeAt(0)));
    const dataBytes = sampleCount * 2;
    text(0, "RIFF");
    view.setUint32(4, 36 + dataBytes, true);
    text(8, "WAVE");
    text(12, "fmt ");
    view.setUint32(16, 16, true);  // the format chunk's size
    view.setUint16(20, 1, true);   // PCM
    view.setUint16(22, 1, true);   // mono
    view.setUint32(24, kRateHz, true);
    view.setUint32(28, kRateHz * 2, true);
    view.setUint16(32, 2, true);   // bytes per frame
    view.setUint16(34, 16, true);  // bits per sample
    text(36, "data");
    view.setUint32(40, dataBytes, true);
    return bytes;
  }

  // How long rendering keeps the page before it gives it a turn.
  const kTurnMs = 50;

  // The WAV of run as a Blob, in the speaker's voice ("ideal" or "small");
  // onProgress(share) at each turn.
  async function render(module, run, onProgress = () => {}, speaker = "ideal") {
    const renderer = new PelnoroCore.Renderer(module, run.changes, run.endMs, kRateHz, 0, speaker);
    const parts = [header(renderer.lengthSamples)];
    let done = 0;
    let turnAt = performance.now() + kTurnMs;
    for (;;) {
      const samples = renderer.next();
      if (samples.length === 0) break;
      parts.push(renderer.pcm16(samples.length).slice());
      done += samples.length;
      if (performance.now() >= turnAt) {
        onProgress(done / renderer.lengthSamples);
        await new Promise((resume) => setTimeout(resume, 0));
        turnAt = performance.now() + kTurnMs;
      }
    }
    return new Blob(parts, { type: "audio/wav" });
  }

  return { render, header, kRateHz };
})();
