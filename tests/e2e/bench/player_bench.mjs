// Benchmark of song playback in the program's own web view (run under a display:
// xvfb-run -a node tests/e2e/bench/player_bench.mjs). A 5-minute song file in the audio folder
// is played through the host's asset server by the player's audio engine (the end-to-end
// player page) and, as the reference, by a plain audio element on the same address:
//  - time from the play request to the first "playing" event
//  - time of a seek to the middle of the file (to its "seeked" event)
import path from "node:path";

import { buildPlayerPage, playerHome, startPlayerPage, toneFile } from "../playerPage.mjs";
import { sized } from "./smoke.mjs";

const RUNS = sized(9, 1);
const SONG_SECONDS = sized(300, 30);
const SONG_ID = "0b3c2d4e-5f60-4718-9a2b-3c4d5e6f7081";

buildPlayerPage();
const { env, audioDir } = playerHome("hym-bench-player-");
const file = path.join(audioDir, `${SONG_ID}.mp3`);
toneFile(file, SONG_SECONDS);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const { s } = await startPlayerPage({ env, audioDir, songFiles: [`${SONG_ID}.mp3`] });
try {
  const measure = (kind) =>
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

  const results = { player: [], audio: [] };
  // Alternate the two so that neither gains from warm caches alone; the first pair warms up.
  for (let i = 0; i <= RUNS; i++) {
    for (const kind of i % 2 ? ["audio", "player"] : ["player", "audio"]) {
      const r = await measure(kind);
      if (r.error) throw new Error(`${kind}: ${r.error}`);
      if (Math.abs(r.at - SONG_SECONDS / 2) > 1) throw new Error(`${kind}: seek landed at ${r.at}`);
      if (i > 0) results[kind].push(r);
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
} finally {
  await s.close();
}
