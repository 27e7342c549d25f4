"use strict";
// "Download MIDI": the run's tones as a MIDI file, made by the core, so the
// same bytes as PELNORO_AUDIO=file:x.mid gives on the command line.
const PelnoroMidi = (() => {
  // link: the download link; texts(): the argument texts of the run;
  // guarded(action): the action, with any failure shown.
  function attach(link, { modulePromise, texts, guarded }) {
    link.addEventListener("click", guarded(async (event) => {
      if (link.dataset.ready === "yes") {
        link.dataset.ready = "";
        return;  // the prepared file is downloading
      }
      event.preventDefault();
      const values = texts();
      const bytes = PelnoroCore.midi(await modulePromise, values);
      if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
      link.href = URL.createObjectURL(new Blob([bytes], { type: "audio/midi" }));
      link.download = `pelnoro ${values.join(" ")}.mid`.replace(/[\/\\:*?"<>|]/g, "_");
      link.dataset.ready = "yes";
      link.click();
    }));
  }

  return { attach };
})();
