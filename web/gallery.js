"use strict";
// The gallery: named runs, found by looking over the map, each shown with
// its command line and what it sounds like, as the core classifies it when
// the page loads. A click plays one; Shuffle plays one at random.
const PelnoroGallery = (() => {
  const kEntries = [
    { name: "The banner's example", texts: ["1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"] },
    { name: "The example in arctangent lengths", texts: ["1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "1"] },
    { name: "Trill", texts: ["0", "1", "0", "1", "2", "3", "60", "5", "0"] },
    { name: "Three notes round", texts: ["1", "0", "0", "1", "2", "3", "60", "5", "0"] },
    { name: "Six steps, mirrored", texts: ["-1", "0", "0", "1", "2", "3", "60", "5", "0"] },
    { name: "Thirteen beats on three notes", texts: ["1", "1", "1", "1", "1", "1", "100", "3", "0"] },
    { name: "Twelve-bar figure", texts: ["1", "1", "-1", "1", "2", "3", "150", "3", "0"] },
    { name: "A phrase of 24", texts: ["1", "-1", "0", "1", "2", "3", "150", "3", "0"] },
    { name: "Forty-note melody", texts: ["-1", "1", "1", "1", "2", "3", "150", "20", "0"] },
    { name: "Sixty-note melody", texts: ["0", "1", "-1", "1", "2", "3", "150", "20", "0"] },
    { name: "Folded Fibonacci", texts: ["1", "1", "0", "0", "1", "1", "200", "9.42477", "0"] },
    { name: "Folded Fibonacci, arctangent", texts: ["1", "1", "0", "0", "1", "1", "200", "9.42477", "1"] },
    { name: "Quick scatter", texts: ["0.5", "0.5", "0.5", "1", "2", "3", "100", "5", "1"] },
    { name: "Slow wander", texts: ["0.9", "-0.8", "0.7", "1", "2", "3", "200", "10", "1"] },
    { name: "Too high a tone: run-time error", texts: ["0", "0", "0", "1", "1e8", "0", "2", "5", "0"] },
  ];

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
