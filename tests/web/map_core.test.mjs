// The map's core as the page's WebAssembly build runs it, against
// pelnoro-map's native build: the same runs, the same readouts, and the same
// picture but for the legend's letters, which each draws in its own
// typeface. No browser: node runs the page's core.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { decodePng, firstDifferentRow } from "./png_decode.mjs";

const pageDir = process.env.PELNORO_WEB_DIR;
const mapBinary = process.env.PELNORO_MAP_BINARY;
const encoder = new TextEncoder();
const decoder = new TextDecoder();

function core() {
  const module = new WebAssembly.Module(readFileSync(path.join(pageDir, "pelnoro.wasm")));
  const none = () => 0;
  const instance = new WebAssembly.Instance(module, {
    wasi_snapshot_preview1: { fd_write: none, fd_close: none, fd_seek: () => 70 },
    pelnoro: { exit(code) { throw new Error(`exit ${code}`); } },
  });
  instance.exports._initialize();
  const e = instance.exports;
  const put = (bytes) => {
    // The call may grow the memory: its buffer is taken after it.
    const at = e.pelnoro_map_text(bytes.length);
    new Uint8Array(e.memory.buffer, at, bytes.length).set(bytes);
    return bytes.length;
  };
  const text = (pointer) => decoder.decode(new Uint8Array(e.memory.buffer, pointer, e.pelnoro_map_out_length()));
  return { e, put, text };
}

// A size x size map computed a run at a time, as the page's workers do.
function pageMap({ e, put, text }, { size, measure, view, texts }, shortcut = 1) {
  assert.equal(e.pelnoro_map_parse_view(put(encoder.encode(view))), 1);
  const columns = text(e.pelnoro_map_axis_texts(size, 0)).split("\n");
  const rows = text(e.pelnoro_map_axis_texts(size, 1)).split("\n");
  const argument = [0, 1, 2, 3, 4, 5, 7];
  const x = argument[e.pelnoro_map_view(0)];
  const y = argument[e.pelnoro_map_view(1)];
  const words = e.pelnoro_map_record_words();
  const records = new Uint32Array(size * size * words);
  for (let j = 0; j < size; ++j) {
    for (let i = 0; i < size; ++i) {
      const pixel = texts.slice();
      pixel[x] = columns[i];
      pixel[y] = rows[j];
      const tail = encoder.encode(pixel.join(" "));
      const at = e.pelnoro_quiet_tail(tail.length);
      new Uint8Array(e.memory.buffer, at, tail.length).set(tail);
      const record = e.pelnoro_map_run(tail.length, shortcut);
      records.set(new Uint32Array(e.memory.buffer, record, words), (j * size + i) * words);
    }
  }
  const m = e.pelnoro_map_measure(put(encoder.encode(measure)));
  return { records, m, columns, rows, x, y };
}

// The core's picture of the map's records: its RGBA pixels, its height, its
// legend's texts, and the link.
function picture(c, spec, map) {
  const { e, put, text } = c;
  const room = e.pelnoro_map_records(spec.size * spec.size);
  new Uint32Array(e.memory.buffer, room, map.records.length).set(map.records);
  const link = text(e.pelnoro_map_link(put(encoder.encode(spec.texts.map((t) => `${t}\0`).join(""))), map.m));
  const pointer = e.pelnoro_map_picture(spec.size, map.m);
  const height = e.pelnoro_map_picture_height();
  const rgba = Buffer.from(new Uint8Array(e.memory.buffer, pointer, spec.size * height * 4));
  const texts = text(e.pelnoro_map_picture_texts()).split("\n").filter((line) => line !== "")
    .map((line) => line.split("\t")[4]);
  let tones = 0;
  for (let k = 1; k < map.records.length; k += 4) tones = Math.max(tones, map.records[k] >>> 16);
  const legend = text(e.pelnoro_map_legend(map.m, tones)).split("\n").filter((line) => line !== "")
    .flatMap((line) => {
      const [, label, marks] = line.split("\t");
      return [label, ...(marks === "" ? [] : marks.split(";").map((mark) => mark.slice(mark.indexOf("=") + 1)))];
    });
  const rgb = Buffer.alloc(spec.size * height * 3);
  for (let k = 0; k < spec.size * height; ++k) rgba.copy(rgb, 3 * k, 4 * k, 4 * k + 3);
  return { width: spec.size, height, rgb, texts, legend, link };
}

const specs = [
  { size: 40, measure: "sound", view: "a,b,-2,2,-2,2", texts: ["1", "-1.1", "1", "1", "1", "6", "300", "9.42477", "0"] },
  { size: 32, measure: "pitch", view: "x0,m,-3,3,0,4", texts: ["1", "-1.1", "1", "1", "1", "6", "200", "9.42477", "1"] },
  { size: 24, measure: "range", view: "c,x2,0.9,1.1,5,7", texts: ["0.5", "0.3", "-0.7", "1", "2", "3", "500", "2", "0"] },
  { size: 24, measure: "settling", view: "a,b,0.2,0.4,-0.9,-0.7", texts: ["1", "-1.1", "1", "1", "1", "6", "2000", "9.42477", "0"] },
  { size: 16, measure: "distinct", view: "a,x1,-1,1,-1e5,1e5", texts: ["1", "1", "1", "0", "0", "1", "60", "30", "0"] },
];

test("the page's core and pelnoro-map make the same picture but for the legend's letters", { skip: !mapBinary }, () => {
  const dir = mkdtempSync(path.join(tmpdir(), "pelnoro-map-"));
  try {
    for (const spec of specs) {
      const c = core();
      const page = picture(c, spec, pageMap(c, spec));
      const file = path.join(dir, "map.png");
      execFileSync(mapBinary, ["--size", String(spec.size), "--colour", spec.measure, "-o", file, spec.view, ...spec.texts]);
      const native = decodePng(readFileSync(file));
      const what = `${spec.measure} ${spec.view}`;
      assert.deepEqual([native.width, native.height], [page.width, page.height], what);
      assert.deepEqual(native.texts, { "pelnoro link": page.link }, what);
      assert.equal(firstDifferentRow(native, page, 0, spec.size), -1, what);
      // The legend's swatches, scales and ticks are the same pixels; on its
      // white paper, the native letters are black ink and its greys.
      for (let k = spec.size * spec.size; k < page.width * page.height; ++k) {
        const [r, g, b] = native.rgb.subarray(3 * k, 3 * k + 3);
        if (page.rgb.readUIntBE(3 * k, 3) === 0xffffff) {
          assert.ok(r === g && g === b, `${what}: pixel ${k % page.width}, ${Math.floor(k / page.width)}`);
        } else {
          assert.deepEqual([r, g, b], [...page.rgb.subarray(3 * k, 3 * k + 3)], `${what}: pixel ${k % page.width}, ${Math.floor(k / page.width)}`);
        }
      }
      // Its texts are the legend's lines and numbers.
      assert.deepEqual(page.texts, page.legend, what);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("the page's readouts are pelnoro-map's", { skip: !mapBinary }, () => {
  const dir = mkdtempSync(path.join(tmpdir(), "pelnoro-map-"));
  try {
    const spec = specs[3];
    const c = core();
    const map = pageMap(c, spec);
    const csv = path.join(dir, "map.csv");
    execFileSync(mapBinary, ["--size", String(spec.size), "--csv", csv, "-o", path.join(dir, "m.png"), spec.view, ...spec.texts]);
    const lines = readFileSync(csv, "utf8").trimEnd().split("\n");
    const words = c.e.pelnoro_map_record_words();
    const room = c.e.pelnoro_map_records(lines.length);
    new Uint32Array(c.e.memory.buffer, room, map.records.length).set(map.records);
    for (let k = 0; k < lines.length; ++k) {
      const readout = c.text(c.e.pelnoro_map_readout(k));
      assert.ok(lines[k].endsWith(`,"${readout}"`) || lines[k].endsWith(`,${readout}`), `${lines[k]} / ${readout}`);
    }
    assert.equal(map.records.length, lines.length * words);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("the shortcut changes no run of the page's core", () => {
  for (const spec of specs) {
    const on = pageMap(core(), spec, 1);
    const off = pageMap(core(), spec, 0);
    assert.deepEqual(on.records, off.records, `${spec.measure} ${spec.view}`);
  }
});

test("a run's own colour is its record's", () => {
  const { e } = core();
  const tail = encoder.encode("1 -1.1 1 1 1 6 100 9.42477 0");
  const at = e.pelnoro_quiet_tail(tail.length);
  new Uint8Array(e.memory.buffer, at, tail.length).set(tail);
  const record = new Uint32Array(e.memory.buffer, e.pelnoro_map_run(tail.length, 1), 4).slice();
  for (let m = 0; m < 5; ++m) {
    const own = e.pelnoro_map_colour(m);
    const room = e.pelnoro_map_records(1);
    new Uint32Array(e.memory.buffer, room, 4).set(record);
    const listed = new Uint32Array(e.memory.buffer, e.pelnoro_map_colours(m), 1)[0];
    assert.equal(own >>> 0, listed >>> 0);
  }
});
