"use strict";
// The gallery: named runs, found by looking over the map, each shown with
// its command line and what it sounds like, as the core classifies it when
// the page loads. A click plays one; Shuffle plays one at random.
const PelnoroGallery = (() => {
  // The entries of src/app/gallery.tsv, written in when the page is built:
  // the instrument's presets are made from the same list.
  const kEntries = "@GALLERY@";

  class Gallery {
    // elements: {list, shuffle}; play(texts) loads and plays an entry.
    constructor({ list, shuffle }, { modulePromise, play }) {
      this.play = play;
      this.classes = kEntries.map(() => null);
      const items = kEntries.map((entry) => {
        const item = document.createElement("li");
        const button = document.createElement("button");
        button.type = "button";
        const name = document.createElement("strong");
        name.textContent = entry.name;
        const line = document.createElement("code");
        line.textContent = ["pelnoro", ...entry.texts].join(" ");
        const kind = document.createElement("span");
        kind.className = "gallery-class";
        kind.textContent = "…";
        button.append(name, line, kind);
        button.addEventListener("click", () => play(entry.texts.slice()));
        item.append(button);
        return { item, kind };
      });
      list.replaceChildren(...items.map(({ item }) => item));
      shuffle.addEventListener("click", () => play(kEntries[Math.floor(Math.random() * kEntries.length)].texts.slice()));
      // An entry a task, after the core's instance in a task of its own:
      // together they would hold up a page that has just loaded.
      const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
      this.ready = modulePromise.then(async (module) => {
        await nextTask();
        const runner = new PelnoroCore.QuietRunner(module);
        const core = new PelnoroMapCore.MapCore(runner.exports);
        const encoder = new TextEncoder();
        for (const [k, entry] of kEntries.entries()) {
          await nextTask();
          this.classes[k] = PelnoroCore.runClass(runner.run(entry.texts));
          // The class is the readout's first part, as the map words it.
          const record = core.run(encoder.encode(entry.texts.join(" ")).length, true).slice();
          items[k].kind.textContent = core.readout(record).split("; ")[0];
        }
      });
    }
  }

  return { Gallery, entries: kEntries };
})();
