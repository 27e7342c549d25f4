// A PNG file as independent readers see it: pngcheck's verdict, and
// Python's PIL decoding its pixels (RGB, 3 bytes each, row by row from the
// top) and its text chunks.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const kRead = `
import json, sys
from PIL import Image
im = Image.open(sys.argv[1])
open(sys.argv[2], "wb").write(im.convert("RGB").tobytes())
print(json.dumps({"width": im.size[0], "height": im.size[1], "texts": dict(im.text)}))
`;

// bytes: the file's. {width, height, texts: {keyword: text}, rgb: Buffer}.
export function decodePng(bytes) {
  const dir = mkdtempSync(path.join(tmpdir(), "pelnoro-png-"));
  try {
    const file = path.join(dir, "p.png");
    writeFileSync(file, bytes);
    const check = spawnSync("/usr/bin/pngcheck", ["-q", file], { encoding: "utf8" });
    assert.equal(check.status, 0, `pngcheck: ${check.stdout}${check.stderr}`);
    const read = spawnSync("/usr/bin/python3", ["-c", kRead, file, path.join(dir, "p.rgb")], { encoding: "utf8" });
    assert.equal(read.status, 0, read.stderr);
    return { ...JSON.parse(read.stdout), rgb: readFileSync(path.join(dir, "p.rgb")) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The first row at which two decoded pictures' rows from..to differ, or -1.
export function firstDifferentRow(a, b, from, to) {
  const stride = 3 * a.width;
  for (let j = from; j < to; ++j) {
    if (!a.rgb.subarray(j * stride, (j + 1) * stride).equals(b.rgb.subarray(j * stride, (j + 1) * stride))) return j;
  }
  return -1;
}
