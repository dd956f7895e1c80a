// Benchmark of song playback in the program's own web view (run under a display:
// scripts/headless.sh node tests/e2e/bench/player_bench.mjs). A 5-minute song file in the audio folder
// is played through the host's asset server by the player's audio engine (the end-to-end
// player page) and, as the reference, by a plain audio element on the same address:
//  - time from the play request to the first "playing" event
//  - time of a seek to the middle of the file (to its "seeked" event)
// and the first play after a start (the program started again on the same home, the song
// played two seconds after the page is up), against the later plays of one run: its time to "playing" and the longest
// the page's main thread stood still meanwhile.
import path from "node:path";

import { buildPlayerPage, playerHome, startPlayerPage, toneFile } from "../playerPage.mjs";
import { sized } from "./smoke.mjs";

const RUNS = sized(9, 1);
const STARTS = sized(5, 1);
const SONG_SECONDS = sized(300, 30);
const SETTLE_MS = 2000;
const SONG_ID = "0b3c2d4e-5f60-4718-9a2b-3c4d5e6f7081";

buildPlayerPage();
const { env, audioDir } = playerHome("hym-bench-player-");
const file = path.join(audioDir, `${SONG_ID}.mp3`);
toneFile(file, SONG_SECONDS);
const songFiles = [`${SONG_ID}.mp3`];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** One play in the page: the time to "playing", the longest main-thread stall meanwhile, and a seek. */
const measure = (s, kind) =>
  s.executeAsync(
    `const [kind, filePath, middle] = arguments;
     const done = arguments[arguments.length - 1];
     const engine = window.hymPlayer.engine;
     const once = (target, name) => new Promise((resolve, reject) => {
       target.addEventListener(name, resolve, { once: true });
       target.addEventListener("error", () => reject(new Error("media error " + (target.error && target.error.code))), { once: true });
     });
     (async () => {
       let node, seek, stop;
       let last = performance.now();
       let stall = 0;
       const beat = setInterval(() => {
         const now = performance.now();
         stall = Math.max(stall, now - last);
         last = now;
       }, 5);
       const t0 = performance.now();
       if (kind === "player") {
         const howl = engine.playSongFile(filePath, {});
         node = howl._sounds[0]._node;
         seek = (t) => engine.seekAudio(t);
         stop = () => engine.pauseAudio();
       } else {
         const encoded = filePath.split("/").map(encodeURIComponent).join("/");
         node = new Audio(window.__HYM_IPC__.config.assetBase + encoded);
         node.play();
         seek = (t) => { node.currentTime = t; };
         stop = () => { node.pause(); node.removeAttribute("src"); node.load(); };
       }
       // The play call itself may hold the thread past the last beat.
       stall = Math.max(stall, performance.now() - last);
       await once(node, "playing");
       const playing = performance.now() - t0;
       clearInterval(beat);
       stall = Math.max(stall, performance.now() - last);
       const t1 = performance.now();
       // A "seeked" of the start's own seek to 0 may still come: it is not the one measured.
       const seeked = new Promise((resolve) => {
         const onSeeked = () => {
           if (node.currentTime < 1) return;
           node.removeEventListener("seeked", onSeeked);
           resolve(node.currentTime);
         };
         node.addEventListener("seeked", onSeeked);
       });
       seek(middle);
       const at = await seeked;
       const seekMs = performance.now() - t1;
       stop();
       return { playing, stall, seek: seekMs, at };
     })().then(done, (e) => done({ error: String(e) }));`,
    [kind, file, SONG_SECONDS / 2],
  );

async function measured(s, kind) {
  const r = await measure(s, kind);
  if (r.error) throw new Error(`${kind}: ${r.error}`);
  // On the silent device the song plays on faster than in real time, even within the event.
  if (r.at < SONG_SECONDS / 2 - 1 || r.at > SONG_SECONDS / 2 + 10) throw new Error(`${kind}: seek landed at ${r.at}`);
  return r;
}

const results = { player: [], audio: [] };
const first = [];
let freshHome;
// The first start on the fresh home builds the media plugin registry; it is shown on its own.
for (let start = 0; start <= STARTS; start++) {
  const { s } = await startPlayerPage({ env, audioDir, songFiles });
  try {
    // A user presses play once the window has settled, a few seconds after the start.
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    const r = await measured(s, "player");
    if (start === 0) freshHome = r;
    else first.push(r);
    if (start === STARTS) {
      // Alternate the two so that neither gains from warm caches alone; the first pair warms up.
      for (let i = 0; i <= RUNS; i++) {
        for (const kind of i % 2 ? ["audio", "player"] : ["player", "audio"]) {
          const later = await measured(s, kind);
          if (i > 0) results[kind].push(later);
        }
      }
    }
  } finally {
    await s.close();
  }
}

for (const [what, key] of [
  ['play request to first "playing"', "playing"],
  ["seek to the middle of a 5-minute file", "seek"],
]) {
  const ours = median(results.player.map((r) => r[key]));
  const plain = median(results.audio.map((r) => r[key]));
  console.log(
    `${what}: player ${ours.toFixed(1)} ms, plain audio element ${plain.toFixed(1)} ms, ratio ${(ours / plain).toFixed(2)} (median of ${RUNS})`,
  );
}
for (const [what, key] of [
  ['first play after a start, to "playing"', "playing"],
  ["first play after a start, longest main-thread stall", "stall"],
]) {
  const ours = median(first.map((r) => r[key]));
  const later = median(results.player.map((r) => r[key]));
  console.log(
    `${what}: ${ours.toFixed(1)} ms, later plays ${later.toFixed(1)} ms, ratio ${(ours / later).toFixed(2)} (median of ${STARTS} starts; on the fresh home ${freshHome[key].toFixed(1)} ms)`,
  );
}
