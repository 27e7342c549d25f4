// Shared by the page's browser tests: a static server for the built page,
// Debian's chromium through playwright-core, reading the page's screen, and
// running the native program for comparison.
import { spawnSync } from "node:child_process";
import { createReadStream, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

const kRoot = fileURLToPath(new URL("../..", import.meta.url));
export const pageDir = path.resolve(process.env.PELNORO_WEB_DIR ?? path.join(kRoot, "build/web"));
export const nativeBinary = path.resolve(process.env.PELNORO_BINARY ?? path.join(kRoot, "build/release/pelnoro"));

const kTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".txt": "text/plain; charset=utf-8",
  ".wasm": "application/wasm",
  ".png": "image/png",
  ".webmanifest": "application/manifest+json",
};

// Serves the built page (or the one in dir) on 127.0.0.1 at a free port.
export async function servePage(dir = pageDir) {
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file = path.join(dir, name === "/" ? "index.html" : name);
    if (!file.startsWith(dir) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": kTypes[path.extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(response);
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

export function chromiumPath() {
  if (process.env.PELNORO_CHROMIUM) return process.env.PELNORO_CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(":")) {
    const candidate = path.join(dir, "chromium");
    if (existsSync(candidate)) return candidate;
  }
  throw new Error("chromium is not on PATH (set PELNORO_CHROMIUM)");
}

// Headless chromium that plays sound without a click and reaches no network.
export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      "--autoplay-policy=no-user-gesture-required",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-quic",
      "--disable-gpu",
    ],
  });
}

// Opens url in page as a user who then presses a key: a link's run waits
// for the user's first touch or key before it makes its sound.
export async function visit(page, url) {
  await page.goto(url);
  await page.keyboard.press("Shift");
}

// A page that records its console errors and every request to another origin.
// options: the new page's (a browser's newPage takes them, a context's none).
export async function openPage(browser, url, options = undefined) {
  const page = await (options ? browser.newPage(options) : browser.newPage());
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  const origin = new URL(url).origin;
  page.on("request", (request) => {
    const target = new URL(request.url());
    if (!["data:", "blob:"].includes(target.protocol) && target.origin !== origin) {
      problems.push(`request to ${request.url()}`);
    }
  });
  await visit(page, url);
  return { page, problems };
}

// For a suite: a server and a browser (and with {page: true} one page, its
// problems recorded), made before its tests and closed after them.
export function browserFixture({ page = false } = {}) {
  const fixture = {};
  before(async () => {
    fixture.server = await servePage();
    fixture.browser = await launchBrowser();
    if (page) Object.assign(fixture, await openPage(fixture.browser, fixture.server.url));
  });
  after(async () => {
    await fixture.browser?.close();
    fixture.server?.close();
  });
  return fixture;
}

// The page's screen as rows of text and attributes (blank cells past a row's
// end: black background).
export async function pageScreen(page) {
  return page.evaluate(() => {
    const rows = [[]];
    let cursor = null;
    for (const node of document.getElementById("screen").childNodes) {
      if (node.nodeType === Node.TEXT_NODE) {
        for (let k = 1; k < node.textContent.split("\n").length; ++k) rows.push([]);
        continue;
      }
      const attr = parseInt(node.dataset.attr, 16);
      if (node.classList.contains("cursor")) cursor = [rows.length - 1, rows[rows.length - 1].length];
      for (const ch of node.textContent) rows[rows.length - 1].push([ch, attr]);
    }
    return {
      text: rows.map((cells) => cells.map(([ch]) => ch).join("").padEnd(80, " ")),
      attrs: rows.map((cells) => {
        const attrs = cells.map(([, attr]) => attr);
        while (attrs.length < 80) attrs.push(0x07);
        return attrs;
      }),
      cursor,
    };
  });
}

// Runs the native program with PELNORO_AUDIO set; returns its exit code,
// standard output and error.
export function runNative(texts, audio) {
  const run = spawnSync(nativeBinary, texts, { env: { ...process.env, PELNORO_AUDIO: audio }, encoding: "latin1" });
  return { code: run.status, stdout: run.stdout, stderr: run.stderr };
}

// The banner's example.
export const kExample = ["1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"];

// The native program's file render: its exit code and its 16-bit samples.
export function nativeRender(texts) {
  const scratch = scratchDir();
  try {
    const file = path.join(scratch.dir, "native.wav");
    const { code } = runNative(texts, `file:${file}`);
    const data = wavSamples(readFileSync(file));
    return { code, samples: new Int16Array(data.buffer, data.byteOffset, data.length / 2) };
  } finally {
    scratch.remove();
  }
}

// How much of the page's last run was played, against its length in samples.
export async function playedState(page) {
  return page.evaluate(() => {
    const current = window.pelnoroPage.current();
    return { played: current.playedSamples ?? 0, length: current.run.endMs * 48, tones: current.run.tones.length };
  });
}

// The float samples as a 16-bit file holds them: to nearest, clipped, with
// the same single-precision steps.
export function pcm16(samples) {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; ++i) {
    const rounded = Math.trunc(Math.fround(Math.fround(samples[i] * 32767) + 32768.5)) - 32768;
    out[i] = Math.min(Math.max(rounded, -32767), 32767);
  }
  return out;
}

// The samples the page's audio graph makes for a run, rendered offline
// (options as PelnoroAudio.renderOffline takes them), as 16-bit PCM.
export async function graphSamples(page, texts, options) {
  const played = await page.evaluate(async ([values, options]) => {
    const samples = await window.pelnoroPage.renderOffline(values, options);
    const run = await window.pelnoroPage.run(values);
    const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
    let text = "";
    for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
    const fromMs = Math.min(options.fromMs ?? 0, run.endMs);
    return { base64: btoa(text), lengthSamples: Math.ceil(((run.endMs - fromMs) * 48000) / 1000) };
  }, [texts, options]);
  const bytes = Buffer.from(played.base64, "base64");
  return pcm16(new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4).slice(0, played.lengthSamples));
}

export function firstDifference(a, b) {
  for (let i = 0; i < Math.min(a.length, b.length); ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : Math.min(a.length, b.length);
}

export function scratchDir() {
  const dir = mkdtempSync(path.join(tmpdir(), "pelnoro-web-"));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// The sample data of a 16-bit WAV file.
export function wavSamples(bytes) {
  let at = 12;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString("ascii", at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === "data") return bytes.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size & 1);
  }
  throw new Error("no data chunk");
}

export { readFileSync };

function quoted(text) {
  return `'${text.replaceAll("'", "'\\''")}'`;
}

// The terminal's colour numbers back to PC colours, as the console wrote them.
function applySgr(attr, value) {
  const pcOf = [0, 4, 2, 6, 1, 5, 3, 7];
  if (value === 0) return 0x07;
  if (value === 5) return attr | 0x80;
  if (value === 25) return attr & 0x7f;
  if (value === 39) return (attr & 0xf0) | 0x07;
  if (value === 49) return attr & 0x8f;
  if (value >= 30 && value <= 37) return (attr & 0xf0) | pcOf[value - 30];
  if (value >= 90 && value <= 97) return (attr & 0xf0) | 0x08 | pcOf[value - 90];
  if (value >= 40 && value <= 47) return (attr & 0x8f) | (pcOf[value - 40] << 4);
  throw new Error(`unexpected SGR ${value} in the capture`);
}

// The native program in a real terminal (a tmux pane of 80 x 25), its
// standard output on the terminal as a user's would be. Sound goes to a
// trace unless audio says otherwise. During the run, act(pane) may send keys.
export class NativePane {
  constructor(texts, { audio } = {}) {
    this.scratch = scratchDir();
    const dir = this.scratch.dir;
    this.socket = path.join(dir, "socket");
    const program = [nativeBinary, ...texts].map(quoted).join(" ");
    const script = `cd ${quoted(dir)} && trap : INT; unset NO_COLOR; ` +
      `PELNORO_AUDIO=${quoted(audio ?? `trace:${dir}/trace`)} ${program} 2> err; ` +
      `echo $? > rc.part; mv rc.part rc; exec sleep 600`;
    this.tmux(["new-session", "-d", "-x", "80", "-y", "25", `sh -c ${quoted(script)}`]);
  }

  tmux(args) {
    const run = spawnSync("tmux", ["-f", "/dev/null", "-S", this.socket, ...args], { encoding: "utf8" });
    return run.stdout;
  }

  async waitFor(test, what) {
    const deadline = Date.now() + 30000;
    while (Date.now() < deadline) {
      const value = test();
      if (value !== null && value !== undefined && value !== false) return value;
      await new Promise((resume) => setTimeout(resume, 20));
    }
    throw new Error(`the native run never ${what}`);
  }

  async exitCode() {
    const rc = await this.waitFor(() => existsSync(path.join(this.scratch.dir, "rc")) &&
      readFileSync(path.join(this.scratch.dir, "rc"), "utf8"), "ended");
    return Number(rc.trim());
  }

  screen() {
    const capture = this.tmux(["capture-pane", "-p", "-e", "-t", "0"]).split("\n");
    const text = [];
    const attrs = [];
    let attr = 0x07;
    for (let row = 0; row < 25; ++row) {
      const line = capture[row] ?? "";
      let chars = "";
      const cellAttrs = [];
      for (let i = 0; i < line.length; ++i) {
        if (line[i] !== "\x1b") {
          chars += line[i];
          cellAttrs.push(attr);
          continue;
        }
        const end = line.indexOf("m", i);
        for (const param of line.slice(i + 2, end).split(";")) attr = applySgr(attr, param === "" ? 0 : Number(param));
        i = end;
      }
      while (cellAttrs.length < 80) cellAttrs.push(attr & 0x70);
      text.push(chars.padEnd(80, " "));
      attrs.push(cellAttrs);
    }
    const [cursorRow, cursorColumn] = this.tmux(["display-message", "-p", "-t", "0", "#{cursor_y} #{cursor_x}"])
      .trim().split(" ").map(Number);
    return { text, attrs, cursor: [cursorRow, cursorColumn] };
  }

  file(name) {
    const file = path.join(this.scratch.dir, name);
    return existsSync(file) ? readFileSync(file, "latin1") : null;
  }

  close() {
    this.tmux(["kill-server"]);
    this.scratch.remove();
  }
}

// How the native program's run ends in a terminal: its exit code and its
// screen (comparable). With keys, they are sent once the banner shows.
export async function nativeEnding(texts, { audio, keys } = {}) {
  const native = new NativePane(texts, { audio });
  try {
    if (keys) {
      await native.waitFor(() => native.screen().text[13].startsWith("e.g.:"), "showed its banner");
      native.tmux(["send-keys", "-t", "0", ...keys]);
    }
    const code = await native.exitCode();
    return { code, screen: comparableScreen(native.screen()) };
  } finally {
    native.close();
  }
}

// Blank cells show only their background.
export function comparableScreen(screen) {
  return {
    text: screen.text,
    attrs: screen.attrs.map((row, r) => row.map((attr, c) => (screen.text[r][c] === " " ? attr & 0x70 : attr))),
    cursor: screen.cursor,
  };
}
