// The 70 % played mark in the real program: set by the player bar while the song still plays,
// kept in the web view's storage of the app's origin, and there again after a restart.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { startProgram } from "./harness.mjs";
import { buildPlayerPage, playerHome, startPlayerPage, toneFile } from "./playerPage.mjs";

const MARKS_KEY = "hymnarion_played_by_playlist";
const SONG_SECONDS = 120;

describe("played mark across a restart", () => {
  let home;
  let s;

  before(async () => {
    buildPlayerPage();
    home = playerHome("hym-e2e-marks-");
    // Long enough that a slow poll on a busy machine still sees the mark well before the end: the
    // silent test device plays faster than real time, so a late look lands far past 70 %.
    toneFile(path.join(home.audioDir, "m1.mp3"), SONG_SECONDS, 440);
    ({ s } = await startPlayerPage({ ...home, songFiles: ["m1.mp3"], overApp: true }));
  });

  after(async () => {
    await s?.close();
  });

  it("marks the song at 70 % and finds the mark after the program starts again", async () => {
    await s.executeAsync(
      "const d = arguments[arguments.length - 1]; window.hymPlayer.playQueue(arguments[0], 0, false).then(() => d(true));",
      [[{ id: "m1", title: "Aleluia", artist: "Coral", duration_seconds: SONG_SECONDS }]],
    );
    const marked = await s.waitFor(
      async () => {
        const v = await s.execute("return window.hymPlayer.view()");
        return v.played["e2e-service"]?.includes("m1") ? v : null;
      },
      { what: "the played mark", timeout: 2 * SONG_SECONDS * 1000 },
    );
    // The bar marked it at 70 %, not the end of the song: seen while the song still plays.
    assert.ok(
      marked.isPlaying && marked.position >= 0.7 * SONG_SECONDS - 1 && marked.position < SONG_SECONDS - 1.5,
      `marked and seen at ${marked.position} s`,
    );
    assert.deepEqual(JSON.parse(await s.execute(`return localStorage.getItem("${MARKS_KEY}")`)), {
      "e2e-service": ["m1"],
    });

    await s.close();
    s = await startProgram({ env: home.env });
    await s.waitFor(() => s.execute("return document.readyState === 'complete' && !!window.__HYM_IPC__"), {
      what: "the start page",
    });
    assert.deepEqual(JSON.parse(await s.execute(`return localStorage.getItem("${MARKS_KEY}")`)), {
      "e2e-service": ["m1"],
    });
  });
});
