"use strict";
// The map on the page: a picture of runs over two arguments, one run a
// pixel, drawn as the workers deliver it; pointing names a pixel's run,
// clicking plays it; drag, wheel and pinch move the view.
const PelnoroMap = (() => {
  const View = PelnoroMapView;
  // The map computes at its displayed size in device pixels, a run each,
  // up to kLargestSize each way.
  const kLargestSize = 512;
  const kSmallestSize = 64;
  const kResizeMs = 200;    // a window being resized settles first
  const kDeskMedia = "(min-width: 1100px)";  // style.css's desk layout
  const kDragPixels = 4;    // movement that makes a press a drag
  const kHoldMs = 450;      // a touch held this long names its pixel
  const kWheelScale = 0.0015;  // zoom factor e^(scale * wheel pixels)
  const kLinePixels = 16;   // a wheel "line" in pixels
  const kKeyShare = 1 / 8;  // an arrow key moves the view this share of it
  const kKeyZoom = 1.5;     // and + or - zoom by this factor
  const kSavedSize = 1024;  // a saved picture's pixels each way, a run each
  const kRecordWords = PelnoroMapCore.kRecordWords;
  const kUnpainted = 255;
  const kSliceMs = 5;       // the coarsest pass's runs a task: long runs take ms each

  class Explorer {
    // elements: {canvas, xAxis, yAxis, reset, status, point, legend, colour,
    // save, cancelSave, saveStatus}; onPick(texts) plays a pixel's run;
    // onView(view) when the view changes, onColour(name) when the measure
    // does; viewText: the link's map= value (null: none); colour: the
    // measure's name from the link (any other text: sound);
    // while follows() holds, the pixel under a pointer that moves is handed
    // to onFollow(texts), and a drag follows instead of panning.
    constructor(elements, { modulePromise, texts, viewText, colour, onPick, onView, onColour,
                            follows = () => false, onFollow = () => {} }) {
      this.elements = elements;
      this.texts = texts;
      this.onPick = onPick;
      this.onView = onView;
      this.follows = follows;
      this.onFollow = onFollow;
      this.onColour = onColour;
      // The view comes with the core, which reads the link's text; until
      // then the link keeps that text as it is.
      this.linkViewText = viewText || null;
      this.views = null;
      this.view = null;
      this.viewText = null;
      this.context = elements.canvas.getContext("2d");
      this.allocate(this.wantedSize());
      const names = [...elements.colour.options].map((option) => option.value);
      elements.colour.value = names.includes(colour) ? colour : names[0];
      this.measure = 0;
      // Every value computed in full, for comparison with the shortcut.
      this.shortcut = true;
      this.key = null;
      this.module = null;
      this.core = null;
      this.runner = null;
      this.saving = false;
      this.pending = null;
      this.painting = false;
      this.timing = null;
      this.pointers = new Map();
      this.gesture = null;
      this.fillAxes();
      this.listen();
      // The coarsest pass starts as soon as modulePromise has given the
      // core; the workers take the finer ones once it is painted. The core's
      // first calls at the page's load are slow, so the set-up is spread
      // over a few tasks, none of them long; the map takes it only in the
      // last, where its picture starts.
      const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
      this.ready = modulePromise.then(async (module) => {
        // A worker takes tens of milliseconds to start: the threads start
        // now, alongside the set-up.
        this.workers(module);
        await nextTask();
        const runner = new PelnoroCore.QuietRunner(module);
        const core = new PelnoroMapCore.MapCore(runner.exports);
        const views = new View.Views(core);
        await nextTask();
        const { view, text } = views.fromText(this.linkViewText);
        const { columns, rows } = views.pixelTexts(text, this.size);
        await nextTask();
        const measureNames = core.measureNames();
        Object.assign(this, { runner, core, views, view, viewText: text, columns, rows, measureNames });
        this.showAxes();
        this.measure = Math.max(0, this.measureNames.indexOf(elements.colour.value));
        this.fillLegend();
        await nextTask();
        this.module = module;
        this.start();
        this.watchSize();
      });
    }

    // At a desk, the pixels each way the canvas shows at its size on the
    // screen; on a phone, as many as ever (a phone's many device pixels
    // would quadruple its work, and its battery's).
    wantedSize() {
      if (!matchMedia(kDeskMedia).matches) return View.kSize;
      const width = this.elements.canvas.getBoundingClientRect().width * (window.devicePixelRatio || 1);
      return Math.max(kSmallestSize, Math.min(kLargestSize, Math.round(width) || View.kSize));
    }

    allocate(size) {
      this.size = size;
      this.elements.canvas.width = this.elements.canvas.height = size;
      this.image = this.context.createImageData(size, size);
      this.records = new Uint32Array(size * size * kRecordWords);
      this.done = new Uint8Array(size * size);
      // The pass whose block each pixel's colour comes from: 0 for its own
      // run, kUnpainted before the picture reaches it. A block never paints
      // over a finer one: with many workers a coarser pass's last job can
      // come after a finer pass's first.
      this.shown = new Uint8Array(size * size).fill(kUnpainted);
    }

    // A map shown larger or smaller (the window resized, the layout
    // changed) is computed again at its new size.
    watchSize() {
      let timer = null;
      new ResizeObserver(() => {
        clearTimeout(timer);
        timer = setTimeout(() => {
          const size = this.wantedSize();
          if (size === this.size || this.views === null) return;
          this.allocate(size);
          ({ columns: this.columns, rows: this.rows } = this.views.pixelTexts(this.viewText, size));
          this.start();
        }, kResizeMs);
      }).observe(this.elements.canvas);
    }

    fillAxes() {
      for (const select of [this.elements.xAxis, this.elements.yAxis]) {
        select.replaceChildren(...View.axisNames.map((name) => new Option(name, name)));
      }
      this.showAxes();
    }

    // Neither axis is shown chosen until the core has read the view.
    showAxes() {
      this.elements.xAxis.value = this.view?.x ?? "";
      this.elements.yAxis.value = this.view?.y ?? "";
    }

    // The view's map= value for the link, or null for the default view.
    get mapText() {
      if (this.views === null) return this.linkViewText;
      return this.viewText === this.views.defaultText ? null : this.viewText;
    }

    // The measure's name, as the link writes it.
    get colour() {
      return this.elements.colour.value;
    }

    chooseColour() {
      if (this.core === null) return;
      this.measure = Math.max(0, this.measureNames.indexOf(this.colour));
      this.onColour(this.colour);
      this.fillLegend();
      this.recolour();
    }

    // The most tones a run of the picture played: the distinct scale's top.
    tones() {
      let most = 0;
      for (let pixel = 0; pixel < this.done.length; ++pixel) {
        if (this.done[pixel]) most = Math.max(most, this.records[pixel * kRecordWords + 1] >>> 16);
      }
      return most;
    }

    fillLegend() {
      this.elements.legend.replaceChildren(...this.core.legend(this.measure, this.tones()).map((entry) => {
        const item = document.createElement("li");
        const swatch = document.createElement("span");
        swatch.className = "swatch";
        swatch.style.background = entry.colours.length === 1 ? entry.colours[0]
          : `linear-gradient(to right, ${entry.colours.join(", ")})`;
        item.append(swatch, entry.text);
        if (entry.marks.length > 0) {
          swatch.classList.add("scale");
          const marks = document.createElement("span");
          marks.className = "marks";
          for (const mark of entry.marks) {
            const label = document.createElement("span");
            label.style.left = `${100 * mark.share}%`;
            label.textContent = mark.label;
            marks.append(label);
          }
          swatch.append(marks);
        }
        return item;
      }));
    }

    // Every pixel computed so far painted again in the measure's colours,
    // coarse passes first as they came.
    recolour() {
      this.shown.fill(kUnpainted);
      for (const pass of PelnoroMapWork.passes(this.size)) {
        const pixels = pass.pixels.filter((pixel) => this.done[pixel]);
        const records = new Uint32Array(pixels.length * kRecordWords);
        pixels.forEach((pixel, k) => records.set(this.records.subarray(pixel * kRecordWords, (pixel + 1) * kRecordWords), k * kRecordWords));
        this.paint(pixels, records, pass.step);
      }
    }

    // The fields changed: a new picture when a text other than the axes' did.
    update() {
      if (this.module !== null && this.textsKey() !== this.key) this.start();
    }

    // moved: a view's axes and ranges, as a move or a choice gives them.
    setView(moved) {
      if (this.views === null) return;
      const made = this.views.made(moved);
      if (made.moved === this.viewText) return;
      const previous = this.view;
      this.setTexts(made);
      this.showAxes();
      this.onView(this.view);
      this.preview(previous);
      this.start();
    }

    // The view, its text and its pixels' texts, from the core.
    setTexts({ view, text }) {
      this.view = view;
      this.viewText = text;
      ({ columns: this.columns, rows: this.rows } = this.views.pixelTexts(text, this.size));
    }

    // The workers, made once the core has arrived: their threads start one
    // a task (starting a thread is slow and would stretch whatever task it
    // joined). Null where the browser refuses them: the map says why, and
    // the rest of the page works on.
    workers(module = this.module) {
      if (!this.pool) {
        try {
          this.pool = new PelnoroMapWork.Pool(module, PelnoroMapWork.workerCount(), {
            result: (pixels, records, step, colours, measure) => this.paint(pixels, records, step, colours, measure),
            pass: (step) => this.passDone(step),
            done: () => this.complete(),
            failed: (message) => this.failed(message),
          });
        } catch (error) {
          this.failed(error.message);
          this.pool = null;
        }
      }
      return this.pool;
    }

    textsKey() {
      const texts = this.texts().slice();
      texts[View.argumentOf[this.view.x]] = texts[View.argumentOf[this.view.y]] = null;
      return JSON.stringify([this.viewText, texts]);
    }

    start() {
      this.key = this.textsKey();
      this.done.fill(0);
      this.shown.fill(kUnpainted);
      this.timing = { startedMs: performance.now(), firstPictureMs: null, completeMs: null };
      this.elements.status.textContent = "Computing…";
      // The first picture's coarsest pass is computed here, a slice a task
      // so that none holds up the page: at its load the workers' threads may
      // still be starting, and the first picture need not wait for them.
      // The workers take the finer passes once it is painted, which they
      // paint over; once they are all running, they take every pass.
      this.pool?.cancel();
      const timing = this.timing;
      const [coarsest, next] = PelnoroMapWork.passes(this.size);
      const picture = {
        size: this.size,
        texts: this.texts(),
        xIndex: View.argumentOf[this.view.x],
        yIndex: View.argumentOf[this.view.y],
        columns: this.columns,
        rows: this.rows,
        shortcut: this.shortcut,
        measure: this.measure,
      };
      if (this.pool && this.pool.workers.length === this.pool.count) {
        this.pool.start(picture, coarsest.step);
        return;
      }
      const slice = (from) => {
        if (this.timing !== timing) return;  // a newer picture began
        const sliceStartMs = performance.now();
        let to = from;
        const records = [];
        while (to < coarsest.pixels.length && performance.now() - sliceStartMs < kSliceMs) {
          const pixel = coarsest.pixels[to++];
          records.push(...this.runHere({ i: pixel % this.size, j: Math.floor(pixel / this.size) }));
        }
        this.paint(coarsest.pixels.subarray(from, to), Uint32Array.from(records), coarsest.step);
        if (to < coarsest.pixels.length) {
          setTimeout(slice, 0, to);
        } else {
          this.passDone(coarsest.step);
          setTimeout(() => {
            if (this.timing === timing) this.workers()?.start(picture, next.step);
          }, 0);
        }
      };
      // The first slice in a task of its own, apart from the passes' set-up.
      setTimeout(slice, 0, 0);
    }

    // Each run fills its pass's block, which finer passes paint over. The
    // colours, under measure, as the workers made them; the core's here for
    // another measure.
    paint(pixels, records, step, colours = null, measure = -1) {
      // A pixel a word, its bytes in memory order R, G, B, A, as the core
      // gives its colours.
      const data = new Uint32Array(this.image.data.buffer);
      const size = this.size;
      if (colours === null || measure !== this.measure) colours = this.core.colours(records, this.measure);
      for (let k = 0; k < pixels.length; ++k) {
        const pixel = pixels[k];
        for (let w = 0; w < kRecordWords; ++w) this.records[pixel * kRecordWords + w] = records[k * kRecordWords + w];
        this.done[pixel] = 1;
        this.shown[pixel] = 0;
        data[pixel] = colours[k];
        const i0 = pixel % size;
        const j0 = Math.floor(pixel / size);
        for (let j = j0; j < Math.min(size, j0 + step); ++j) {
          for (let i = i0; i < Math.min(size, i0 + step); ++i) {
            const q = j * size + i;
            if (this.shown[q] > step) {
              this.shown[q] = step;
              data[q] = colours[k];
            }
          }
        }
      }
      if (!this.painting) {
        this.painting = true;
        requestAnimationFrame(() => {
          this.painting = false;
          this.context.putImageData(this.image, 0, 0);
        });
      }
    }

    passDone(step) {
      if (step === PelnoroMapWork.stepsFor(this.size)[0]) this.timing.firstPictureMs = performance.now();
      const across = Math.ceil(this.size / step);
      this.elements.status.textContent = step === 1 ? "" : `Computing… ${across} × ${across} runs so far`;
    }

    failed(message) {
      this.elements.status.textContent = `The map cannot be computed here: ${message}`;
    }

    complete() {
      this.timing.completeMs = performance.now();
      const seconds = (this.timing.completeMs - this.timing.startedMs) / 1000;
      this.elements.status.textContent = `${this.size} × ${this.size} runs in ${seconds.toFixed(2)} s`;
      this.context.putImageData(this.image, 0, 0);
      this.fillLegend();
    }

    // The old picture moved and scaled to the new view, until the new one
    // paints over it.
    preview(previous) {
      const canvas = this.elements.canvas;
      const v = this.view;
      if (previous.x !== v.x || previous.y !== v.y) return;
      const copy = document.createElement("canvas");
      const size = this.size;
      copy.width = copy.height = size;
      copy.getContext("2d").drawImage(canvas, 0, 0);
      const across = size / (v.xHigh - v.xLow);
      const up = size / (v.yHigh - v.yLow);
      this.context.fillStyle = "#000";
      this.context.fillRect(0, 0, size, size);
      this.context.drawImage(copy, (previous.xLow - v.xLow) * across, (v.yHigh - previous.yHigh) * up,
                             (previous.xHigh - previous.xLow) * across, (previous.yHigh - previous.yLow) * up);
      this.image = this.context.getImageData(0, 0, size, size);
    }

    // The pixel under a pointer event, or null off the map.
    pixelAt(event) {
      const [across, down] = this.shares(event.clientX, event.clientY);
      const i = Math.floor(across * this.size);
      const j = Math.floor(down * this.size);
      return i >= 0 && i < this.size && j >= 0 && j < this.size ? { i, j } : null;
    }

    pixelTexts({ i, j }) {
      return View.pixelTexts(this.view, this.texts(), this.columns, this.rows, i, j);
    }

    // A pixel's record: as the workers computed it, or computed here when
    // its pass has not come yet.
    recordOf({ i, j }) {
      const pixel = j * this.size + i;
      if (this.done[pixel]) return this.records.slice(pixel * kRecordWords, (pixel + 1) * kRecordWords);
      return this.runHere({ i, j });
    }

    // A pixel's run on this thread, as its record.
    runHere(at) {
      const tail = new TextEncoder().encode(this.pixelTexts(at).join(" "));
      const exports = this.runner.exports;
      new Uint8Array(exports.memory.buffer, exports.pelnoro_quiet_tail(Math.max(tail.length, 256)), tail.length).set(tail);
      return this.core.run(tail.length, this.shortcut).slice();
    }

    // The pixel's command line and what its run is, as one line.
    describe(at) {
      return `pelnoro ${this.pixelTexts(at).join(" ")} — ${this.core.readout(this.recordOf(at))}`;
    }

    // The current view as a kSavedSize picture, computed by the workers, its
    // progress shown; then its PNG, its pixels from the core, its legend
    // written in the page's legend's font, downloaded.
    async save() {
      if (this.saving || this.core === null) return;
      const pool = this.workers();
      if (pool === null) return;
      const { save, cancelSave, saveStatus } = this.elements;
      const texts = this.texts().slice();
      const viewText = this.viewText;
      const measure = this.measure;
      this.saving = true;
      save.disabled = true;
      cancelSave.hidden = false;
      saveStatus.textContent = "Saving the picture… 0%";
      const total = kSavedSize * kSavedSize;
      const records = await pool.save({ texts, viewText, size: kSavedSize }, (done) => {
        saveStatus.textContent = `Saving the picture… ${Math.floor((100 * done) / total)}%`;
      });
      cancelSave.hidden = true;
      if (records === null) {
        saveStatus.textContent = "Saving cancelled.";
      } else {
        this.core.setView(viewText);
        const link = this.core.link(texts, measure);
        const fontFamily = getComputedStyle(this.elements.legend).fontFamily;
        const { png, problem } = await pool.png({ size: kSavedSize, measure, fontFamily, link }, records);
        if (png === undefined) {
          saveStatus.textContent = `The picture could not be made: ${problem}`;
        } else {
          const a = document.createElement("a");
          a.href = URL.createObjectURL(new Blob([png], { type: "image/png" }));
          a.download = `pelnoro-map-${this.measureNames[measure]}.png`;
          document.body.append(a);
          a.click();
          a.remove();
          setTimeout(() => URL.revokeObjectURL(a.href), 60000);
          saveStatus.textContent = `Saved: ${kSavedSize} × ${kSavedSize} runs.`;
        }
      }
      save.disabled = false;
      this.saving = false;
    }

    name(event) {
      const at = this.pixelAt(event);
      if (at === null || this.module === null) return;
      this.elements.point.textContent = this.describe(at);
    }

    pick(event) {
      const at = this.pixelAt(event);
      if (at !== null && this.module !== null) this.onPick(this.pixelTexts(at));
    }

    follow(event) {
      const at = this.pixelAt(event);
      if (at !== null && this.module !== null) this.onFollow(this.pixelTexts(at));
    }

    listen() {
      const canvas = this.elements.canvas;
      this.elements.xAxis.addEventListener("change", () => this.chooseAxis("x"));
      this.elements.yAxis.addEventListener("change", () => this.chooseAxis("y"));
      this.elements.reset.addEventListener("click", () => this.views && this.setView(this.views.fromText("").view));
      this.elements.colour.addEventListener("change", () => this.chooseColour());
      this.elements.save.addEventListener("click", () => this.save());
      this.elements.cancelSave.addEventListener("click", () => this.pool?.cancelSave());
      canvas.addEventListener("pointerdown", (event) => this.down(event));
      canvas.addEventListener("pointermove", (event) => this.move(event));
      canvas.addEventListener("pointerup", (event) => this.up(event));
      canvas.addEventListener("pointercancel", (event) => this.up(event, true));
      canvas.addEventListener("wheel", (event) => this.wheel(event), { passive: false });
      canvas.addEventListener("contextmenu", (event) => event.preventDefault());
      canvas.addEventListener("keydown", (event) => this.pressed(event));
    }

    // Arrow keys move the view by an eighth; + and - zoom around its centre.
    pressed(event) {
      const moves = { ArrowLeft: [kKeyShare, 0], ArrowRight: [-kKeyShare, 0], ArrowUp: [0, -kKeyShare],
                      ArrowDown: [0, kKeyShare] };
      const zooms = { "+": 1 / kKeyZoom, "=": 1 / kKeyZoom, "-": kKeyZoom };
      if (event.ctrlKey || event.altKey || event.metaKey || this.view === null) return;
      if (event.key in moves) this.setView(View.panned(this.view, ...moves[event.key]));
      else if (event.key in zooms) this.setView(View.zoomed(this.view, zooms[event.key]));
      else return;
      event.preventDefault();
    }

    chooseAxis(which) {
      if (this.view === null) return;
      let x = this.elements.xAxis.value;
      let y = this.elements.yAxis.value;
      if (x === y) [x, y] = which === "x" ? [x, this.view.x] : [this.view.y, y];
      this.setView(View.withAxes(this.view, x, y));
    }

    // Shares of the map's size, from its left and top edges.
    shares(x, y) {
      const box = this.elements.canvas.getBoundingClientRect();
      return [(x - box.left) / box.width, (y - box.top) / box.height, box];
    }

    down(event) {
      this.elements.canvas.setPointerCapture(event.pointerId);
      this.pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
      clearTimeout(this.gesture?.hold);
      if (this.pointers.size === 1) {
        this.gesture = { kind: "press", x: event.clientX, y: event.clientY, view: this.view, moved: false };
        if (event.pointerType !== "mouse") {
          const gesture = this.gesture;
          gesture.hold = setTimeout(() => {
            gesture.held = true;
            this.name(event);
          }, kHoldMs);
        }
      } else if (this.pointers.size === 2) {
        const [p, q] = [...this.pointers.values()];
        this.gesture = { kind: "pinch", distance: Math.hypot(p.x - q.x, p.y - q.y), mid: [(p.x + q.x) / 2, (p.y + q.y) / 2],
                         view: this.view, moved: true };
      }
    }

    move(event) {
      if (!this.pointers.has(event.pointerId)) {
        if (event.pointerType === "mouse") this.name(event);
        if (this.follows()) this.follow(event);
        return;
      }
      this.pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
      const g = this.gesture;
      if (g.view === null) return;  // pressed before the view came
      if (g.kind === "press") {
        const dx = event.clientX - g.x;
        const dy = event.clientY - g.y;
        if (!g.moved && Math.hypot(dx, dy) < kDragPixels) return;
        g.moved = true;
        clearTimeout(g.hold);
        if (this.follows()) {
          this.name(event);
          this.follow(event);
          return;
        }
        const box = this.elements.canvas.getBoundingClientRect();
        this.setView(View.panned(g.view, dx / box.width, -dy / box.height));
      } else if (g.kind === "pinch" && this.pointers.size === 2) {
        const [p, q] = [...this.pointers.values()];
        const distance = Math.hypot(p.x - q.x, p.y - q.y);
        const mid = [(p.x + q.x) / 2, (p.y + q.y) / 2];
        const [sx, sy, box] = this.shares(g.mid[0], g.mid[1]);
        const zoomedView = this.views.within(View.zoomed(g.view, g.distance / Math.max(distance, 1), sx, sy)).view;
        this.setView(View.panned(zoomedView, (mid[0] - g.mid[0]) / box.width, -(mid[1] - g.mid[1]) / box.height));
      }
    }

    up(event, cancelled = false) {
      if (!this.pointers.delete(event.pointerId)) return;
      const g = this.gesture;
      clearTimeout(g?.hold);
      if (this.pointers.size > 0) {
        // A pinch that loses a finger pans with the one left.
        const [p] = [...this.pointers.values()];
        this.gesture = { kind: "press", x: p.x, y: p.y, view: this.view, moved: true };
        return;
      }
      this.gesture = null;
      if (!cancelled && g && g.kind === "press" && !g.moved && !g.held) this.pick(event);
    }

    wheel(event) {
      event.preventDefault();
      if (this.view === null) return;
      const pixels = event.deltaMode === WheelEvent.DOM_DELTA_LINE ? event.deltaY * kLinePixels : event.deltaY;
      const [sx, sy] = this.shares(event.clientX, event.clientY);
      this.setView(View.zoomed(this.view, Math.exp(pixels * kWheelScale), sx, sy));
    }
  }

  return { Explorer };
})();
