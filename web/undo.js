"use strict";
// Undo and Redo over the argument sets that Random, Mutate, the gallery and
// the map set: buttons, and Ctrl+Z / Ctrl+Shift+Z outside a text field.
const PelnoroUndo = (() => {
  const same = (a, b) => a.length === b.length && a.every((text, k) => text === b[k]);

  class History {
    // texts() reads the fields; apply(texts) sets and plays a set.
    constructor({ undo, redo }, { texts, apply }) {
      this.buttons = { undo, redo };
      this.texts = texts;
      this.apply = apply;
      this.sets = [];
      this.at = -1;
      undo.addEventListener("click", () => this.undo());
      redo.addEventListener("click", () => this.redo());
      document.addEventListener("keydown", (event) => this.key(event));
      this.show();
    }

    // A set replaces the fields' texts (before). A set of the same kind
    // (tag) as the last replaces it: a drag over the map is one step.
    record(before, after, tag = null) {
      this.keepEdits(before);
      this.sets.splice(this.at + 1);
      if (tag !== null && this.at > 0 && this.sets[this.at].tag === tag) {
        this.sets[this.at] = { texts: after.slice(), tag };
      } else {
        this.sets.push({ texts: after.slice(), tag });
        this.at += 1;
      }
      this.show();
    }

    // Texts typed since the last set become a set of their own, so that a
    // step away from them can be undone too.
    keepEdits(texts) {
      if (this.at >= 0 && same(this.sets[this.at].texts, texts)) return;
      this.sets.splice(this.at + 1);
      this.sets.push({ texts: texts.slice(), tag: null });
      this.at = this.sets.length - 1;
    }

    undo() {
      this.keepEdits(this.texts());
      if (this.at <= 0) return this.show();
      this.at -= 1;
      this.step("undo");
    }

    redo() {
      if (this.at < 0 || this.at >= this.sets.length - 1 || !same(this.sets[this.at].texts, this.texts())) return;
      this.at += 1;
      this.step("redo");
    }

    // direction: "undo" or "redo", for the recording.
    step(direction) {
      this.show();
      this.apply(this.sets[this.at].texts.slice(), direction);
    }

    show() {
      this.buttons.undo.setAttribute("aria-disabled", String(this.at <= 0 && !this.edited()));
      this.buttons.redo.setAttribute("aria-disabled", String(this.at < 0 || this.at >= this.sets.length - 1));
    }

    edited() {
      return this.at >= 0 && !same(this.sets[this.at].texts, this.texts());
    }

    key(event) {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== "z") return;
      const target = event.target;
      const typing = target instanceof HTMLTextAreaElement || target.isContentEditable ||
        (target instanceof HTMLInputElement && !["range", "checkbox", "radio", "button"].includes(target.type));
      if (typing) return;  // the field's own undo
      event.preventDefault();
      if (event.shiftKey) this.redo();
      else this.undo();
    }
  }

  return { History };
})();
