// Benchmark of song playback in the program's own web view (run under a display:
// xvfb-run -a node tests/e2e/bench/player_bench.mjs). A 5-minute song file in the audio folder
// is played through the host's asset server, the way the player plays it (howler's HTML5 audio,
// autoplay) and, as the reference, through a plain audio element on the same address:
//  - time from the play request to the first "playing" event
//  - time of a seek to the middle of the file ("seeked")
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

import { freshHome, repoRoot, startProgram } from "../harness.mjs";

const RUNS = 9;
const SONG_SECONDS = 300;

const env = freshHome("hym-bench-player-");
// No sound card here: an ALSA null device takes the samples.
const alsa = path.join(env.HOME, "asound.conf");
writeFileSync(alsa, "pcm.!default { type null }\n");
env.ALSA_CONFIG_PATH = alsa;

const audioDir = path.join(env.XDG_DATA_HOME, "com.hymnarion.app", "audio");
mkdirSync(audioDir, { recursive: true });
const file = path.join(audioDir, "0b3c2d4e-5f60-4718-9a2b-3c4d5e6f7081.mp3");
execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", `sine=frequency=440:duration=${SONG_SECONDS}`, "-ac", "2", "-b:a", "128k", "-y", file]);

const require = createRequire(path.join(repoRoot, "web", "package.json"));
const howlerSource = readFileSync(require.resolve("howler/dist/howler.js"), "utf8");

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const s = await startProgram({ env });
try {
  await s.waitFor(() => s.execute("return document.readyState === 'complete' && !!window.__HYM_IPC__"));
  // The player's library, loaded into the page as the bundle carries it.
  await s.execute(`${howlerSource}\nreturn typeof window.Howl;`);
  await s.execute("window.Howler.html5PoolSize = 25;");

  const measure = (kind) =>
    s.executeAsync(
      `const [kind, filePath, middle] = arguments;
       const done = arguments[arguments.length - 1];
       const encoded = filePath.split("/").map(encodeURIComponent).join("/");
       const src = window.__HYM_IPC__.config.assetBase + encoded;
       const once = (target, name) => new Promise((resolve, reject) => {
         target.addEventListener(name, resolve, { once: true });
         target.addEventListener("error", () => reject(new Error("media error " + (target.error && target.error.code))), { once: true });
       });
       (async () => {
         let node, seek, stop;
         const t0 = performance.now();
         if (kind === "howler") {
           const howl = new window.Howl({ src: [src], format: ["mp3"], html5: true, autoplay: true, volume: 1 });
           node = howl._sounds[0]._node;
           seek = (t) => howl.seek(t);
           stop = () => { howl.stop(); howl.unload(); };
         } else {
           node = new Audio(src);
           node.play();
           seek = (t) => { node.currentTime = t; };
           stop = () => { node.pause(); node.removeAttribute("src"); node.load(); };
         }
         await once(node, "playing");
         const playing = performance.now() - t0;
         const t1 = performance.now();
         const seeked = once(node, "seeked");
         seek(middle);
         await seeked;
         const seekMs = performance.now() - t1;
         const at = node.currentTime;
         stop();
         return { playing, seek: seekMs, at };
       })().then(done, (e) => done({ error: String(e) }));`,
      [kind, file, SONG_SECONDS / 2],
    );

  const results = { howler: [], audio: [] };
  // Alternate the two so that neither gains from warm caches alone; the first pair warms up.
  for (let i = 0; i <= RUNS; i++) {
    for (const kind of i % 2 ? ["audio", "howler"] : ["howler", "audio"]) {
      const r = await measure(kind);
      if (r.error) throw new Error(`${kind}: ${r.error}`);
      if (Math.abs(r.at - SONG_SECONDS / 2) > 1) throw new Error(`${kind}: seek landed at ${r.at}`);
      if (i > 0) results[kind].push(r);
    }
  }
  for (const [what, key] of [["play request to first \"playing\"", "playing"], ["seek to the middle of a 5-minute file", "seek"]]) {
    const ours = median(results.howler.map((r) => r[key]));
    const plain = median(results.audio.map((r) => r[key]));
    console.log(
      `${what}: player ${ours.toFixed(1)} ms, plain audio element ${plain.toFixed(1)} ms, ratio ${(ours / plain).toFixed(2)} (median of ${RUNS})`,
    );
  }
} finally {
  await s.close();
}
