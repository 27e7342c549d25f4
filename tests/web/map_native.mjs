// What the native program's run of a command line is, as the map's readout
// states it, from the run's trace and exit code.
import path from "node:path";
import { readFileSync, runNative, scratchDir } from "./support.mjs";

// What the native run of texts is, from its trace and exit code, by the
// rules the page states: its class, then its second half's sounding tones
// (above 18 Hz) and, for a periodic run, the first tone from which it is.
export function nativeDescription(texts) {
  const scratch = scratchDir();
  try {
    const trace = path.join(scratch.dir, "trace");
    const { code } = runNative(texts, `trace:${trace}`);
    const hz = readFileSync(trace, "latin1").split("\n").map((line) => line.split(" "))
      .filter((words) => words[1] === "tone").map((words) => Number(words[2]));
    if (code !== 0) return `run-time error ${code}`;
    if (hz.every((f) => f <= 18)) return "silent";
    const distinct = new Set(hz).size;
    const tones = `${distinct} distinct tone${distinct === 1 ? "" : "s"}`;
    const n = hz.length;
    const sounding = hz.slice(Math.floor(n / 2)).filter((f) => f > 18).sort((a, b) => a - b);
    const pitch = sounding.length === 0 ? "no tone sounds in the second half"
      : `${sounding[0]}–${sounding[sounding.length - 1]} Hz, median ${sounding[Math.floor((sounding.length - 1) / 2)]} Hz`;
    const periodic = (p) => {
      let t = n - p;
      while (t > 0 && hz[t - 1 + p] === hz[t - 1]) --t;
      return `periodic, period ${p}, ${tones}; ${pitch}; periodic from tone ${t}`;
    };
    if (n === 1) return periodic(1);
    for (let p = 1; p <= Math.min(64, Math.floor(n / 2)); ++p) {
      let repeats = true;
      for (let i = Math.floor(n / 2); i < n && repeats; ++i) repeats = hz[i] === hz[i - p];
      if (repeats) return periodic(p);
    }
    return `aperiodic, ${tones}; ${pitch}`;
  } finally {
    scratch.remove();
  }
}

