"use strict";
// Record: while it is on, every change to what is heard is kept with the
// frame of the page's output where it took effect (the worklet answers each
// with it), so that the performance is a short list; its WAV and MIDI files
// are made from the list by the core in a worker, and its link holds the list
// as the core writes it.
const PelnoroRecord = (() => {
  const kRateHz = PelnoroCore.rateHz;
  const kMostChanges = PelnoroCore.maxChanges;
  const kMostSamples = PelnoroCore.maxRecordingSamples;
  const kFragment = "#perf=";

  function minutes(samples) {
    const s = Math.round(samples / kRateHz);
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
  }

  // A link that prepares its file at the first click, then downloads it.
  function preparedDownload(link, prepare, guarded) {
    link.addEventListener("click", guarded(async (event) => {
      if (link.dataset.ready === "yes") {
        link.dataset.ready = "";
        return;  // the prepared file is downloading
      }
      event.preventDefault();
      if (link.dataset.busy === "yes" || link.getAttribute("aria-disabled") === "true") return;
      link.dataset.busy = "yes";
      const label = link.textContent;
      try {
        const { blob, name } = await prepare((share) => {
          link.textContent = `${label} (${Math.round(share * 100)} %)`;
        });
        if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
        link.href = URL.createObjectURL(blob);
        link.download = name;
        link.dataset.ready = "yes";
        link.click();
      } finally {
        link.textContent = label;
        link.dataset.busy = "";
      }
    }));
  }

  class Recorder {
    // elements: {toggle, wav, midi, link, status}; nowFrame(): the output's
    // frame now, or null before there is sound; onStart(): the recording
    // began (the page tells what plays now, as a change).
    constructor(elements, { modulePromise, nowFrame, onStart, guarded }) {
      this.elements = elements;
      this.modulePromise = modulePromise;
      this.nowFrame = nowFrame;
      this.onStart = onStart;
      this.worker = new PelnoroRecordWork.Worker();
      this.on = false;
      this.changes = [];
      this.origin = null;
      this.endSamples = 0;
      this.kept = null;  // the performance the downloads and the link give
      elements.toggle.addEventListener("click", () => (this.on ? this.finish() : this.start()));
      preparedDownload(elements.wav, (onProgress) => this.wav(onProgress), guarded);
      preparedDownload(elements.midi, () => this.midi(), guarded);
      elements.link.addEventListener("click", guarded(() => this.copyLink()));
      this.showControls();
    }

    say(text) {
      this.elements.status.textContent = text;
    }

    showControls() {
      this.elements.toggle.setAttribute("aria-pressed", String(this.on));
      const none = String(this.performance() === null);
      for (const element of [this.elements.wav, this.elements.midi, this.elements.link]) {
        element.setAttribute("aria-disabled", none);
      }
    }

    start() {
      this.on = true;
      this.changes = [];
      this.origin = null;
      this.kept = null;
      this.say("Recording: every change to what is heard is kept.");
      this.showControls();
      this.onStart();
    }

    // Ends the recording at frame (now, unless given); line: what to say.
    finish(frame = this.nowFrame(), line = null) {
      if (!this.on) return;
      this.on = false;
      const last = this.changes.at(-1)?.at ?? 0;
      const end = this.origin === null || frame === null ? last : frame - this.origin;
      this.endSamples = Math.min(kMostSamples, Math.max(last, end));
      this.kept = this.changes.length === 0 ? null : { changes: this.changes, endSamples: this.endSamples };
      this.say(line ?? (this.kept ? `Recorded ${this.changes.length} change${this.changes.length === 1 ? "" : "s"}, ${minutes(this.endSamples)}.` : "Nothing was recorded."));
      this.showControls();
    }

    // A change to what is heard, at the output's frame: {kind, loop} and,
    // for one that starts a run, {texts, fromTone, skip, voice}.
    note(frame, change) {
      if (!this.on || frame === null || frame === undefined) return;
      if (this.origin === null) this.origin = frame;
      const at = Math.max(frame - this.origin, this.changes.at(-1)?.at ?? 0);
      if (this.changes.length >= kMostChanges || at > kMostSamples) {
        this.finish(Math.min(frame, this.origin + kMostSamples),
                    `The recording stopped at its limit (${kMostChanges} changes or 30 minutes); what was kept can be saved.`);
        return;
      }
      this.changes.push({ ...change, at });
      if (this.changes.length === 1) this.showControls();
    }

    // The performance recorded (up to now, while recording), or the link's.
    performance() {
      if (this.on && this.changes.length > 0) {
        const now = this.nowFrame();
        const last = this.changes.at(-1).at;
        const end = now === null ? last : Math.min(kMostSamples, Math.max(last, now - this.origin));
        return { changes: this.changes.slice(), endSamples: end };
      }
      return this.kept;
    }

    async wav(onProgress) {
      const performance = this.performance();
      if (!performance) throw new Error("there is no recording yet");
      const { blob, samples } = await this.worker.request(await this.modulePromise, performance, "wav",
                                                          { onProgress, header: PelnoroWav.header(performance.endSamples) });
      if (samples !== performance.endSamples) throw new Error(`the recording rendered ${samples} samples of ${performance.endSamples}`);
      return { blob, name: "pelnoro performance.wav" };
    }

    async midi() {
      const performance = this.performance();
      if (!performance) throw new Error("there is no recording yet");
      const { bytes } = await this.worker.request(await this.modulePromise, performance, "midi");
      return { blob: new Blob([bytes], { type: "audio/midi" }), name: "pelnoro performance.mid" };
    }

    // The runs of a performance's changes, for playing it.
    async runs(performance) {
      return (await this.worker.request(await this.modulePromise, performance, "runs")).runs;
    }

    async link() {
      const performance = this.performance();
      if (!performance) return null;
      const { result } = await this.worker.request(await this.modulePromise, performance, "link");
      if (result.error) throw new Error(`the recording cannot be written as a link: ${result.error}`);
      return `${location.href.split(/[?#]/)[0]}${kFragment}${result.text}`;
    }

    async copyLink() {
      if (this.elements.link.getAttribute("aria-disabled") === "true") return;
      const link = await this.link();
      this.lastLink = link;
      try {
        await navigator.clipboard.writeText(link);
        this.say(`The performance link is copied (${link.length} characters).`);
      } catch {
        this.say(`The performance link (${link.length} characters) could not be copied here: ${link}`);
      }
    }

    // A performance from the address's #perf=, or null; a damaged one says
    // what is wrong with it and is left out.
    async fromAddress() {
      if (!location.hash.startsWith(kFragment)) return null;
      const text = location.hash.slice(kFragment.length);
      const { result } = await this.worker.request(await this.modulePromise, text, "read");
      if (result.error) {
        this.say(`The performance in the link cannot be played: ${result.error}.`);
        return null;
      }
      const performance = result.performance;
      if (!performance.changes.some((change) => PelnoroCore.startsRun(change.kind))) {
        this.say("The performance in the link cannot be played: it plays no run.");
        return null;
      }
      // A tone its runs do not have shows once they are made.
      const runs = await this.runs(performance);
      const fault = (await this.worker.request(await this.modulePromise, performance, "check")).fault;
      if (fault) {
        this.say(`The performance in the link cannot be played: ${fault}.`);
        return null;
      }
      this.kept = performance;
      this.showControls();
      this.say(`The link's performance: ${performance.changes.length} changes, ${minutes(performance.endSamples)}. ` +
               "It plays at the first touch or key; Download recording gives its files.");
      return { performance, runs };
    }
  }

  return { Recorder, minutes };
})();
