"use strict";
// The speaker the page's sound is heard through: "ideal" or "small", as the
// command line's speaker= names them. Chosen with the Speaker control, kept
// in the browser for the next visit, and carried in a link as &speaker=small
// (a link's choice holds for its visit; only the control's is kept).
const PelnoroSpeaker = (() => {
  const kVoices = ["ideal", "small"];
  const kDefault = "ideal";
  const kStorageKey = "pelnoro.speaker";

  // Storage may be refused (a private window, a page from a file).
  function stored() {
    try {
      return localStorage.getItem(kStorageKey);
    } catch {
      return null;
    }
  }

  function store(voice) {
    try {
      localStorage.setItem(kStorageKey, voice);
    } catch {
      // Kept for this visit only.
    }
  }

  // The voice an address names, or null.
  function fromAddress(search) {
    const voice = new URLSearchParams(search).get("speaker");
    return kVoices.includes(voice) ? voice : null;
  }

  class Control {
    // select: the control, with an option per voice; onChange(voice) once
    // the user has picked one.
    constructor(select, onChange = () => {}) {
      this.select = select;
      const kept = stored();
      select.value = fromAddress(location.search) ?? (kVoices.includes(kept) ? kept : kDefault);
      select.addEventListener("change", () => {
        store(this.value);
        onChange(this.value);
      });
    }

    get value() {
      return kVoices.includes(this.select.value) ? this.select.value : kDefault;
    }

    // The voice's part of a link: none for the default.
    addressPart() {
      return this.value === kDefault ? "" : `&speaker=${this.value}`;
    }
  }

  return { Control, fromAddress, kVoices };
})();
