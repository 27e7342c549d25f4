"use strict";
// The map's measures as the core computes them (src/map/): a run's record,
// its colour under each measure, its readout, the legends, the link and the
// saved picture's pixels. The page and the workers only carry records about.
// Written as one function so that the workers can be given its source text.
function pelnoroMapCore() {
  const kRecordWords = 4;
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();

  class MapCore {
    // exports: an instance of the core (PelnoroCore.QuietRunner's).
    constructor(exports) {
      this.exports = exports;
    }

    bytes(pointer, length) {
      return new Uint8Array(this.exports.memory.buffer, pointer, length);
    }

    // The text the last call gave out.
    out(pointer) {
      return decoder.decode(this.bytes(pointer, this.exports.pelnoro_map_out_length()));
    }

    // Writes bytes into the core's text room; returns their length.
    putText(bytes) {
      const at = this.exports.pelnoro_map_text(Math.max(1, bytes.length));
      this.bytes(at, bytes.length).set(bytes);
      return bytes.length;
    }

    // The nine texts, each followed by a zero byte, into the text room.
    putTexts(texts) {
      return this.putText(encoder.encode(texts.map((text) => `${text}\0`).join("")));
    }

    // The records room filled with records (count * kRecordWords words).
    putRecords(records) {
      const count = records.length / kRecordWords;
      const at = this.exports.pelnoro_map_records(count);
      if (count > 0) new Uint32Array(this.exports.memory.buffer, at, records.length).set(records);
      return count;
    }

    // The quiet tail's first length bytes run and measured: its record.
    run(length, shortcut) {
      const at = this.exports.pelnoro_map_run(length, shortcut ? 1 : 0);
      return new Uint32Array(this.exports.memory.buffer, at, kRecordWords);
    }

    // Each record's colour under the measure, a word each (bytes R, G, B, A).
    colours(records, measure) {
      const count = this.putRecords(records);
      const at = this.exports.pelnoro_map_colours(measure);
      return new Uint32Array(this.exports.memory.buffer, at, count).slice();
    }

    // What the page writes after "pelnoro ARGS — ".
    readout(record) {
      this.putRecords(record);
      return this.out(this.exports.pelnoro_map_readout(0));
    }

    // The measures' names, as the link writes them, in the core's order.
    measureNames() {
      const names = [];
      for (let k = 0; ; ++k) {
        const name = this.out(this.exports.pelnoro_map_measure_name(k));
        if (name === "") return names;
        names.push(name);
      }
    }

    // The measure's legend: [{colours: ["#rrggbb", ...], text, marks: [{share, label}]}].
    legend(measure, tones) {
      const text = this.out(this.exports.pelnoro_map_legend(measure, tones));
      return text.split("\n").filter((line) => line !== "").map((line) => {
        const [colours, label, marks] = line.split("\t");
        return {
          colours: colours.split(" ").map((hex) => `#${hex}`),
          text: label,
          marks: marks === "" ? [] : marks.split(";").map((mark) => {
            const at = mark.indexOf("=");
            return { share: Number(mark.slice(0, at)), label: mark.slice(at + 1) };
          }),
        };
      });
    }

    // Makes the map= text the core's current view; false (and the default
    // view) when it is none.
    setView(viewText) {
      return this.exports.pelnoro_map_parse_view(this.putText(encoder.encode(viewText))) !== 0;
    }

    // The page's link for the current view, the texts and the measure.
    link(texts, measure) {
      return this.out(this.exports.pelnoro_map_link(this.putTexts(texts), measure));
    }

    // Pixels first .. first + count - 1 of the current view's size x size
    // map, row by row from the top: their records.
    survey(texts, size, first, count) {
      this.exports.pelnoro_map_survey(size, first, count, this.putTexts(texts));
      const at = this.exports.pelnoro_map_records(count);
      return new Uint32Array(this.exports.memory.buffer, at, count * kRecordWords).slice();
    }

    // The keyword of the saved picture's tEXt chunk for the link.
    linkKeyword() {
      return this.out(this.exports.pelnoro_map_link_keyword());
    }

    // The saved picture but for its legend's letters: size x size records
    // under the measure. {width, height, rgba (its pixels), texts: [{x,
    // baseline, px, align, text}]}, the texts to draw in ink, px pixels
    // high, align as a canvas's textAlign.
    picture(size, measure, records) {
      this.putRecords(records);
      const at = this.exports.pelnoro_map_picture(size, measure);
      const height = this.exports.pelnoro_map_picture_height();
      const rgba = this.bytes(at, size * height * 4).slice();
      const texts = this.out(this.exports.pelnoro_map_picture_texts()).split("\n").filter((line) => line !== "")
        .map((line) => {
          const [x, baseline, px, align, ...text] = line.split("\t");
          return { x: Number(x), baseline: Number(baseline), px: Number(px), align, text: text.join("\t") };
        });
      return { width: size, height, rgba, texts };
    }
  }

  return { MapCore, kRecordWords };
}
const PelnoroMapCore = pelnoroMapCore();
