"use strict";
// The page: nine fields, the address, Play / Break / Stop, the screen, the
// exit code, the plot and the WAV file.
(() => {
  const kNames = ["a", "b", "c", "x0", "x1", "x2", "n", "m", "l"];
  const { Interruption } = PelnoroCore;

  // How long the fields stay unchanged before the plot shows their run.
  const kPreviewDelayMs = 250;

  const $ = (id) => document.getElementById(id);
  const fields = [];
  // The speaker's voice joins the address once it leaves the default.
  const speaker = new PelnoroSpeaker.Control($("speaker"), () => {
    history.replaceState(null, "", address(texts(), fromToneInAddress()));
    // While a run plays, it carries on in the new voice from the tone now heard.
    if (current && current.phase === "playing" && current.player && !current.replay && !current.ended) {
      switchRun(current, current.run, "speaker");
    }
  });
  const toggles = { loop: $("loop"), follow: $("follow") };
  // &loop=1 in the address turns Loop on.
  if (new URLSearchParams(location.search).get("loop") === "1") toggles.loop.setAttribute("aria-pressed", "true");
  const looping = () => toggles.loop.getAttribute("aria-pressed") === "true";
  // A click or tap on a tone plays the run from there, and the address
  // keeps the tone for a shared link.
  const plot = new PelnoroPlot.TonePlot($("plot"), $("tone"), (tone) => {
    history.replaceState(null, "", address(texts(), tone.index));
    guarded(play)(tone.index);
  });

  function loadScript(src) {
    return new Promise((loaded, failed) => {
      const script = document.createElement("script");
      script.src = src;
      script.onload = loaded;
      script.onerror = () => failed(new Error(`${src} could not be loaded`));
      document.head.append(script);
    });
  }

  // Served, the WebAssembly file itself; from file://, where a page cannot
  // fetch its own files, the same bytes in a script.
  async function loadModule() {
    if (location.protocol !== "file:") {
      const response = await fetch("pelnoro.wasm");
      if (!response.ok) throw new Error(`pelnoro.wasm: ${response.status} ${response.statusText}`);
      return WebAssembly.compile(await response.arrayBuffer());
    }
    await loadScript("pelnoro-wasm.js");
    return WebAssembly.compile(Uint8Array.from(atob(PELNORO_WASM_BASE64), (ch) => ch.charCodeAt(0)));
  }
  // The two largest files, the WebAssembly and the font, are asked for
  // once the page has been painted, so that they never hold it up.
  const painted = new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const modulePromise = painted.then(loadModule);
  const fontLoaded = painted.then(PelnoroScreen.loadFont);

  // The texts from the address: ?args=T1,T2,... or ?args=T1+T2+...: each
  // URL-encoded, so a comma inside a text is %2C and a plus %2B (read raw:
  // decoding first would split it); a + is a space, as in any query, and a
  // space, as on the command line, parts two arguments.
  function textsFromAddress() {
    const parameter = location.search.slice(1).split("&").find((part) => part.startsWith("args="));
    if (parameter === undefined) return null;
    const raw = parameter.slice("args=".length);
    const parts = raw.includes(",") ? raw.split(",") : raw.split("+");
    const texts = parts.map((text) => text.replaceAll("+", " ")).map((text) => {
      try {
        return decodeURIComponent(text);
      } catch {
        return text;
      }
    });
    return kNames.map((_, k) => texts[k] ?? "");
  }

  // The tone to start from, &from=K, or null.
  function fromToneInAddress() {
    const text = new URLSearchParams(location.search).get("from") ?? "";
    return /^[0-9]+$/.test(text) ? Number(text) : null;
  }

  function texts() {
    return fields.map((field) => field.value);
  }

  // The map's view joins the address once it leaves the default.
  function address(values, fromTone = null) {
    const view = explorer.mapText === null ? "" : `&map=${explorer.mapText}`;
    const from = fromTone === null ? "" : `&from=${fromTone}`;
    const loop = looping() ? "&loop=1" : "";
    const colour = explorer.colour === "sound" ? "" : `&colour=${explorer.colour}`;
    return `?args=${values.map(encodeURIComponent).join(",")}${from}${loop}${view}${colour}${speaker.addressPart()}`;
  }

  function showCommandLine() {
    $("command-line").textContent = ["pelnoro", ...texts()].join(" ");
  }

  // The fields are in the page from its first paint, so nothing moves when
  // this script runs.
  for (const [k, name] of kNames.entries()) {
    const input = $("arguments").querySelector(`input[name="${name}"]`);
    input.addEventListener("input", () => {
      history.replaceState(null, "", address(texts()));
      showCommandLine();
      schedulePreview();
    });
    fields[k] = input;
  }
  const fromAddress = textsFromAddress();
  const fromToneAddress = fromToneInAddress();
  // Without arguments in the address, the fields hold the banner's example.
  fromAddress?.forEach((text, k) => (fields[k].value = text));
  showCommandLine();

  const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

  // The plot shows the run the fields hold, before it is played.
  let previewTimer = null;
  let previewed = null;
  function schedulePreview() {
    clearTimeout(previewTimer);
    previewTimer = setTimeout(guarded(preview), kPreviewDelayMs);
  }
  // While a run plays, the fields' new run continues from the tone now
  // heard, unless a text is one the program would report with an ERROR
  // line: the old run then plays on, and the field is marked.
  // The texts of the last preview that has decided (for the page's tests).
  let decidedTexts = null;
  async function preview() {
    const values = texts();
    try {
      await previewTexts(values);
    } finally {
      decidedTexts = values;
    }
  }
  async function previewTexts(values) {
    const module = await modulePromise;
    // The checks and the run a task each, apart from whatever else the
    // core's arrival starts.
    await nextTask();
    const errors = markFields(module, values);
    await nextTask();
    const run = PelnoroCore.run(module, values);
    if (values.join("\0") !== texts().join("\0")) return;  // edited meanwhile
    if (current && current.phase === "playing") {
      if (errors.own === 0 && errors.line === 0) continueWith(current, run, module);
      return;
    }
    previewed = run;
    plot.setRun(run);
  }

  function markFields(module, values) {
    const errors = explore.errors(module, values);
    fields.forEach((field, k) => {
      if (errors.own & (1 << k)) field.setAttribute("aria-invalid", "true");
      else field.removeAttribute("aria-invalid");
    });
    return errors;
  }

  // The tone of the playing run now heard.
  function toneHeard(state) {
    const ms = state.heardMs();
    const tones = state.run.tones;
    let k = 0;
    while (k + 1 < tones.length && tones[k + 1].startMs <= ms) ++k;
    return k;
  }

  // The playing run becomes run, from the tone now heard on, as &from=K
  // plays it; a run with fewer tones ends there (or, looping, starts over).
  function continueWith(state, run, module, kind = "edit") {
    // Once the last sample has left the player, the run only waits to end;
    // a link's performance plays as it was recorded.
    if (current !== state || state.phase !== "playing" || !state.player || state.playedSamples !== undefined ||
        state.replay) return;
    if (run.texts.join("\0") === state.run.texts.join("\0")) return;  // the same run plays on
    let k = toneHeard(state);
    if (k >= run.tones.length && looping()) k = 0;
    state.run = run;
    previewed = run;
    plot.setRun(run);
    if (!run.played || run.endMs === 0 || k >= run.tones.length) {
      state.player.stop();
      finish(run, state, module);
      return;
    }
    PelnoroScreen.show($("screen"), run.whilePlaying);
    switchRun(state, run, kind, k);
    const count = run.tones.length - k;
    setPhase(`Playing ${count} tone${count === 1 ? "" : "s"} from tone ${k}…`);
  }

  // The playing run becomes run from tone k (the tone now heard unless
  // given), in the voice chosen; the recording keeps it once the player
  // answers with the frame it took effect at.
  let switches = 0;
  function switchRun(state, run, kind, k = toneHeard(state)) {
    state.fromMs = run.tones[k].startMs;
    state.continuedAt = { tone: k, texts: run.texts.slice() };
    const id = ++switches;
    state.switches.set(id, { kind, texts: run.texts.slice(), fromTone: k, voice: speaker.value });
    state.player.switchTo(run, state.fromMs, { speaker: speaker.value, id });
  }

  // A player's answers that the recording keeps: they come also after the
  // run is no longer the page's current one (a stop's answer does).
  function recordAnswer(state, message) {
    if (message.type === "started") {
      recorder.note(message.frame, { kind: state.cause, texts: state.run.texts.slice(), fromTone: state.fromTone,
                                     skip: 0, voice: state.voice, loop: state.loop });
    }
    if (message.type === "switched" && state.switches.has(message.id)) {
      const change = state.switches.get(message.id);
      state.switches.delete(message.id);
      recorder.note(message.frame, { ...change, skip: 0, loop: state.loop });
    }
    if (message.type === "looped") {
      state.loop = message.loop;
      recorder.note(message.frame, { kind: message.kind, loop: message.loop });
    }
    if (message.type === "stopped" && !state.ended) recorder.note(message.frame, { kind: "stop", loop: state.loop });
    if (message.type === "ended") state.ended = true;
    // What plays when the recording begins: the run from the tone whose
    // first sample is the last at or before the sample playing.
    if (message.type === "mark" && message.position !== null && !state.ended) {
      const tones = state.run.tones;
      let k = -1;
      while (k + 1 < tones.length && tones[k + 1].startMs * (kRateHz / 1000) <= message.position) ++k;
      const from = k < 0 || tones[k].startMs === 0 ? 0 : tones[k].startMs * (kRateHz / 1000);
      recorder.note(message.frame, { kind: "resume", texts: state.run.texts.slice(), fromTone: k < 0 || from === 0 ? null : k,
                                     skip: message.position - from, voice: state.voice, loop: state.loop });
    }
  }

  // Sets the fields to a set of texts from Random, Mutate, the gallery, the
  // map or Undo, which Undo can step back from (tag: see PelnoroUndo).
  function setTexts(values, { tag = null, record = true } = {}) {
    if (record) undo.record(texts(), values, tag);
    values.forEach((text, k) => (fields[k].value = text));
    history.replaceState(null, "", address(values));
    showCommandLine();
    // The map's new picture in a task of its own: the press is not held up.
    setTimeout(() => explorer.update(), 0);
    modulePromise.then((module) => markFields(module, values));
  }

  // The map of runs over two of the arguments (web/map.js): a click plays a
  // pixel's run as Play would.
  const explorer = new PelnoroMap.Explorer({
    canvas: $("map"), xAxis: $("map-x"), yAxis: $("map-y"), reset: $("map-reset"),
    status: $("map-status"), point: $("map-point"), legend: $("map-legend"), colour: $("map-colour"),
    save: $("map-save"), cancelSave: $("map-save-cancel"), saveStatus: $("map-save-status"),
  }, {
    // The map starts once the page is in place, its font included: its
    // work would otherwise stretch the page's own load.
    modulePromise: modulePromise.then(async (module) => {
      await fontLoaded;
      return module;
    }),
    texts,
    viewText: new URLSearchParams(location.search).get("map"),
    colour: new URLSearchParams(location.search).get("colour"),
    onPick: (values) => {
      setTexts(values);
      guarded(play)();
    },
    follows: () => toggles.follow.getAttribute("aria-pressed") === "true" && current?.phase === "playing",
    onFollow: (values) => followMap(values),
    // A new view keeps the tone a shared link starts from.
    onView: () => history.replaceState(null, "", address(texts(), fromToneInAddress())),
    onColour: () => history.replaceState(null, "", address(texts(), fromToneInAddress())),
  });
  $("arguments").addEventListener("input", () => explorer.update());

  // "Follow the map": the pixel under the pointer is a live edit, at most
  // one every kFollowMs, so that each is heard; the last one always comes.
  const kFollowMs = 100;
  let followedMs = -Infinity;
  let followTimer = null;
  function followMap(values) {
    clearTimeout(followTimer);
    followTimer = null;
    const waitMs = followedMs + kFollowMs - performance.now();
    if (waitMs > 0) {
      followTimer = setTimeout(() => followMap(values), waitMs);
      return;
    }
    followedMs = performance.now();
    const state = current;
    if (!state || state.phase !== "playing") return;
    setTexts(values, { tag: "follow" });
    modulePromise.then((module) => continueWith(state, PelnoroCore.run(module, values), module, "follow"));
  }

  for (const button of Object.values(toggles)) {
    button.addEventListener("click", () => {
      button.setAttribute("aria-pressed", String(button.getAttribute("aria-pressed") !== "true"));
    });
  }
  toggles.loop.addEventListener("click", () => {
    history.replaceState(null, "", address(texts(), fromToneInAddress()));
    if (current && current.player && !current.breakWhilePlaying && !current.ended) current.player.setLoop(looping(), "loop");
  });

  const volume = new PelnoroVolume.Control($("volume"), $("volume-value"));
  const undo = new PelnoroUndo.History({ undo: $("undo"), redo: $("redo") }, {
    texts,
    apply: (values, direction) => {
      setTexts(values, { record: false });
      guarded(play)(null, direction);
    },
  });
  const loadAndPlay = (tag, cause) => (values) => {
    setTexts(values, { tag });
    guarded(play)(null, cause);
  };
  const explore = new PelnoroExplore.Explorer({
    random: $("random"), mutate: $("mutate"), locks: [...document.querySelectorAll(".locks button")],
    status: $("explore-status"),
  }, { modulePromise, texts, apply: (values, mode) => loadAndPlay(null, mode)(values) });
  const gallery = new PelnoroGallery.Gallery({ list: $("gallery-list"), shuffle: $("shuffle") },
                                              { modulePromise, play: loadAndPlay(null, "gallery") });

  // One run at a time: opening the sound, playing, done.
  let context = null;
  let current = null;

  function setPhase(text) {
    $("phase").textContent = text;
  }

  function showExit(code) {
    $("exit-code").textContent = code === null ? "" : `Exit code ${code}.`;
    $("exit-code").dataset.code = code === null ? "" : String(code);
  }

  // Made at the first pointer, touch or key on the page (or by a run from
  // the address), so that the worklet is ready when Play is pressed; it
  // starts suspended until then. Not at load: making it is a long task that
  // would hold up a page that is only looked at.
  function audioContext() {
    if (context === null) {
      context = PelnoroAudio.newContext();
      PelnoroAudio.prepare(context);
    }
    return context;
  }

  // The run ends: its screen and exit code, as the process left them. A key
  // or a stop while the tones played changes how it ended.
  function finish(run, state, module) {
    let ending = run;
    const during = (state.breakWhilePlaying ? Interruption.breakWhilePlaying : 0) |
                   (state.stopped ? Interruption.stopWhilePlaying : 0);
    if (during !== 0) ending = PelnoroCore.run(module, run.texts, during);
    PelnoroScreen.show($("screen"), ending.atExit);
    showExit(ending.exitCode);
    setPhase(state.stopped ? "Stopped." : "Done.");
    plot.setPlayhead(null);
    state.phase = "done";
    document.body.dataset.phase = "done";
  }

  // Plays the run from its first tone, or from tone fromTone; cause: what
  // asked for it, as the recording names it.
  async function play(fromTone = null, cause = "play") {
    if (current && current.player) current.player.stop();
    clearTimeout(previewTimer);  // the run played is the one shown
    const state = { phase: "opening", breakBeforeStart: false, breakWhilePlaying: false, stopped: false,
                    clickedAt: performance.now(), firstSampleMs: null, player: null, fromMs: 0,
                    firstSample: 0, seams: [], cause, switches: new Map(), ended: false };
    current = state;
    document.body.dataset.phase = "opening";
    showExit(null);
    setPhase("Opening the sound…");
    // A page opened from a link may not start sound before a click.
    const hint = setTimeout(() => {
      if (current === state && state.phase === "opening") setPhase("Waiting for the browser to allow sound: press Play.");
    }, 500);
    // Before the user's first touch a browser keeps a new audio context's
    // sound off (a phone's always does), and making the page's first one
    // is a long task (the browser starts its audio output): a link's run
    // waits for that touch. The context comes after the core, in a task of
    // its own, so that it never adds to the page's own scripts.
    if (navigator.userActivation?.hasBeenActive === false) await firstGesture;
    if (current !== state) return;
    const module = await modulePromise;
    const audio = audioContext();
    await audio.resume();
    clearTimeout(hint);
    if (current !== state) return;

    const run = PelnoroCore.run(module, texts(), state.breakBeforeStart ? Interruption.breakBeforeStart : 0);
    state.run = run;
    previewed = run;
    plot.setRun(run);
    const tone = fromTone === null ? undefined : run.tones[fromTone];
    if (tone) state.fromMs = tone.startMs;
    state.fromTone = tone ? tone.index : null;
    state.voice = speaker.value;
    state.loop = looping();
    if (!run.played || run.endMs === 0) {
      finish(run, state, module);
      return;
    }
    PelnoroScreen.show($("screen"), run.whilePlaying);
    state.phase = "playing";
    document.body.dataset.phase = "playing";
    const count = run.tones.length - (tone ? tone.index : 0);
    setPhase(`Playing ${count} tone${count === 1 ? "" : "s"}${tone ? ` from tone ${tone.index}` : ""}…`);
    plot.setPlayhead(state.fromMs);
    let startFrame = null;
    let startMs = 0;
    const latencyS = () => audio.outputLatency || audio.baseLatency || 0;
    // Where the playing run is now heard, in ms of the run.
    state.heardMs = () => startFrame === null ? state.fromMs
      : Math.max(0, startMs + (audio.currentTime - startFrame / audio.sampleRate - latencyS()) * 1000);
    const follow = () => {
      if (current !== state || state.phase !== "playing") return;
      if (startFrame !== null && previewed === state.run) plot.setPlayhead(state.heardMs());
      requestAnimationFrame(follow);
    };
    state.player = await nextPlayer(state, () => PelnoroAudio.play(audio, module, run, (message) => {
      recordAnswer(state, message);
      if (current !== state || state.phase !== "playing") return;
      if (message.type === "memory") state.workletMemoryBytes = message.bytes;
      if (message.type === "switched" || message.type === "pass") {
        state.seams.push(message);
        startFrame = message.frame;
        startMs = message.type === "pass" ? 0 : (message.firstSample / audio.sampleRate) * 1000;
      }
      if (message.type === "started") {
        startFrame = message.frame;
        state.firstSample = message.firstSample;
        state.startFrame = message.frame;
        startMs = (message.firstSample / audio.sampleRate) * 1000;
        state.firstSampleMs = performance.now() - state.clickedAt;
        requestAnimationFrame(follow);
      }
      if (message.type === "ended") {
        state.playedSamples = message.samples;
        // Ends once the last sample has left the speakers, not the worklet.
        const heardS = message.frame / audio.sampleRate + latencyS();
        const waitMs = Math.max(0, (heardS - audio.currentTime) * 1000);
        setTimeout(() => {
          if (current === state && state.phase === "playing") finish(state.run, state, module);
        }, waitMs);
      }
    }, { fromMs: state.fromMs, speaker: state.voice, destination: volume.output(audio), loop: state.loop }));
    if (state.player === null) return;
    // A Stop, a break or a new run, that came while the player was starting.
    if (state.stopped || current !== state) state.player.stop();
    if (state.breakWhilePlaying) state.player.setLoop(false, "break");
  }

  function breakKey() {
    if (!current) return;
    if (current.phase === "opening") current.breakBeforeStart = true;
    if (current.phase === "playing") {
      current.breakWhilePlaying = true;
      current.player?.setLoop(false, "break");  // the pass playing is the last
    }
  }

  function stop() {
    if (!current || current.phase !== "playing") return;
    const state = current;
    state.stopped = true;
    if (state.player) state.player.stop();
    if (state.replay) {
      setPhase("Stopped.");
      state.phase = "done";
      document.body.dataset.phase = "done";
      return;
    }
    modulePromise.then((module) => finish(state.run, state, module));
  }

  // One run plays at a time: a run's player is made once the one made
  // before it (or still being made) is silent, so that no two runs ever
  // sound together and a recording's changes come in the order heard; make()
  // gives the player, or null when the run is no longer the page's.
  let lastPlayer = Promise.resolve(null);
  function nextPlayer(state, make) {
    const made = lastPlayer.then(async (previous) => {
      if (previous) await previous.stop();
      return current === state ? make() : null;
    });
    lastPlayer = made.catch(() => null);
    return made;
  }

  // A performance from a link, played as it was recorded.
  async function replay({ performance, runs }) {
    if (current && current.player) current.player.stop();
    const state = { phase: "opening", replay: true, player: null, switches: new Map(), stopped: false };
    current = state;
    const module = await modulePromise;
    const audio = audioContext();
    await audio.resume();
    if (current !== state) return;
    state.phase = "playing";
    document.body.dataset.phase = "playing";
    setPhase(`Playing the link's performance, ${PelnoroRecord.minutes(performance.endSamples)}…`);
    // The fields, the screen and the plot show each run as it comes.
    const show = (k) => {
      const change = performance.changes[k];
      if (current !== state || !PelnoroCore.startsRun(change.kind)) return;
      change.texts.forEach((text, n) => (fields[n].value = text));
      showCommandLine();
      const run = PelnoroCore.run(module, change.texts);
      previewed = run;
      plot.setRun(run);
      PelnoroScreen.show($("screen"), run.whilePlaying);
    };
    state.player = await nextPlayer(state, () => PelnoroAudio.play(audio, module, { performance, runs }, (message) => {
      if (message.type === "started") state.startFrame = message.frame;
      if (message.type === "change") show(message.index);
      if (message.type === "ended" && current === state && state.phase === "playing") {
        setPhase("Done.");
        state.phase = "done";
        document.body.dataset.phase = "done";
      }
    }, { destination: volume.output(audio) }));
  }

  // Runs action at once (a key pressed right after a click must find the run
  // begun) and shows any failure instead of throwing.
  function guarded(action) {
    const report = (error) => setPhase(`Something went wrong: ${error && error.message ? error.message : error}`);
    return (...args) => {
      try {
        Promise.resolve(action(...args)).catch(report);
      } catch (error) {
        report(error);
      }
    };
  }

  $("arguments").addEventListener("submit", (event) => {
    event.preventDefault();
    guarded(play)();
  });
  $("break").addEventListener("click", breakKey);
  $("stop").addEventListener("click", guarded(stop));
  document.addEventListener("keydown", (event) => {
    // With text selected, Ctrl-C copies it.
    if (event.ctrlKey && !event.altKey && !event.metaKey && event.key.toLowerCase() === "c" &&
        String(getSelection()).length === 0) {
      breakKey();
    }
    if (event.key === "Escape") guarded(stop)();
  });

  $("download").addEventListener("click", guarded(async (event) => {
    const link = $("download");
    if (link.dataset.ready === "yes") {
      link.dataset.ready = "";
      return;  // the prepared file is downloading
    }
    event.preventDefault();
    if (link.dataset.busy === "yes") return;
    link.dataset.busy = "yes";
    try {
      const module = await modulePromise;
      const run = PelnoroCore.run(module, texts());
      const blob = await PelnoroWav.render(module, run, (share) => {
        link.textContent = `Download WAV (${Math.round(share * 100)} %)`;
      }, speaker.value);
      if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
      link.href = URL.createObjectURL(blob);
      link.download = `pelnoro ${texts().join(" ")}.wav`.replace(/[\/\\:*?"<>|]/g, "_");
      link.dataset.ready = "yes";
      link.click();
    } finally {
      link.textContent = "Download WAV";
      link.dataset.busy = "";
    }
  }));

  PelnoroMidi.attach($("download-midi"), { modulePromise, texts, guarded });

  const kRateHz = PelnoroCore.rateHz;
  const recorder = new PelnoroRecord.Recorder({
    toggle: $("record"), wav: $("record-wav"), midi: $("record-midi"), link: $("record-link"), status: $("record-status"),
  }, {
    modulePromise, guarded,
    nowFrame: () => (context === null ? null : Math.round(context.currentTime * context.sampleRate)),
    // A run that plays as the recording begins is its first change.
    onStart: () => {
      if (current && current.phase === "playing" && current.player && !current.replay && !current.ended) current.player.mark?.();
    },
  });

  // For the page's own tests and benchmarks.
  window.pelnoroPage = {
    modulePromise,
    current: () => current,
    // The fields' texts the last preview decided on, and whether a pixel of
    // the map waits to be followed.
    previewed: () => decidedTexts,
    following: () => followTimer !== null,
    run: async (values, interruptions = 0) => PelnoroCore.run(await modulePromise, values, interruptions),
    plotX: (ms) => plot.x(ms),
    plotToneAt: (clientX) => plot.toneAt(plot.msAt(clientX))?.index ?? null,
    renderOffline: async (values, options) => {
      const module = await modulePromise;
      return PelnoroAudio.renderOffline(module, PelnoroCore.run(module, values), options);
    },
  };

  window.pelnoroPage.map = explorer;
  Object.assign(window.pelnoroPage, { volume, explore, undo, gallery, recorder, output: () => context && volume.output(context) });

  PelnoroScreen.zoomable($("screen"), $("zoom"));
  PelnoroScreen.show($("screen"), PelnoroScreen.blank(PelnoroCore.columns, PelnoroCore.rows));
  const firstGesture = new Promise((resolve) => {
    for (const type of ["pointerdown", "touchstart", "keydown"]) {
      document.addEventListener(type, () => {
        audioContext();
        resolve();
      }, { once: true, passive: true });
    }
  });
  // Shown at once, also for a link whose run waits for the browser to
  // allow sound.
  guarded(preview)();
  // A performance in the link (#perf=) plays at the first touch, its first
  // run in the fields; a damaged one is said so and left out.
  const linkPerformance = recorder.fromAddress().catch((error) => {
    recorder.say(`The performance in the link cannot be played: ${error.message}.`);
    return null;
  });
  window.pelnoroPage.linkPerformance = linkPerformance;
  linkPerformance.then(async (found) => {
    if (!found) {
      if (fromAddress || fromToneAddress !== null) guarded(play)(fromToneAddress);
      return;
    }
    const first = found.performance.changes.find((change) => PelnoroCore.startsRun(change.kind));
    first.texts.forEach((text, k) => (fields[k].value = text));
    showCommandLine();
    guarded(preview)();
    if (navigator.userActivation?.hasBeenActive === false) await firstGesture;
    guarded(replay)(found);
  });
})();
