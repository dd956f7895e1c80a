// The player in the real program's web view: song files in the audio folder play through the
// host's asset server, end, autoplay moves on and stops before a missing file; the keyboard and the
// desktop's media keys (X11 grabs, sent with xdotool) drive it; the window's document title
// follows the song. The player bar runs on a page of its own (web/player/testing/e2ePage.tsx,
// with the data core and the song-file store stood in), loaded into the program's window.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { buildPlayerPage, playerHome, startPlayerPage, toneFile } from "./playerPage.mjs";

const KEY = { Escape: "\uE00C", ArrowLeft: "\uE012", ArrowUp: "\uE013", ArrowRight: "\uE014", ArrowDown: "\uE015" };

describe("player in the program", () => {
  let s;
  let audioDir;
  let assetBase;
  const view = () => s.execute("return window.hymPlayer.view()");
  const until = (check, what, timeout = 20000) =>
    s.waitFor(
      async () => {
        const v = await view();
        return check(v) ? v : null;
      },
      { what, timeout, interval: 100 },
    );
  const press = (value) =>
    s.cmd("POST", "/actions", {
      actions: [
        {
          type: "key",
          id: "keyboard",
          actions: [
            { type: "keyDown", value },
            { type: "keyUp", value },
          ],
        },
      ],
    });
  const mediaKey = (name) => execFileSync("xdotool", ["key", name], { env: process.env });
  const playQueue = (entries, index, autoplay) =>
    s.executeAsync(
      "const d = arguments[arguments.length - 1]; window.hymPlayer.playQueue(arguments[0], arguments[1], arguments[2]).then(() => d(true), (e) => d(String(e)));",
      [entries, index, autoplay],
    );
  const expandedShown = () => s.execute("return !!document.querySelector('[data-expanded-player]')");

  before(async () => {
    buildPlayerPage();
    const home = playerHome("hym-e2e-player-");
    audioDir = home.audioDir;
    toneFile(path.join(audioDir, "a.mp3"), 4, 440);
    toneFile(path.join(audioDir, "c.m4a"), 3, 660);
    toneFile(path.join(audioDir, "long1.mp3"), 90, 330);
    toneFile(path.join(audioDir, "long2.mp3"), 90, 550);
    ({ s, assetBase } = await startPlayerPage({
      env: home.env,
      audioDir,
      songFiles: ["a.mp3", "c.m4a", "long1.mp3", "long2.mp3"],
    }));
  });

  after(async () => {
    await s?.close();
  });

  it("the asset server answers a range of a song file with 206", async () => {
    const res = await fetch(`${assetBase}${audioDir}/a.mp3`, { headers: { Range: "bytes=100-199" } });
    assert.equal(res.status, 206);
    assert.match(res.headers.get("Content-Range"), /^bytes 100-199\/\d+$/);
    assert.equal((await res.arrayBuffer()).byteLength, 100);
  });

  it("plays a song through the asset server, ends it, autoplay starts the next (an M4A), and stops before a missing file", async () => {
    const queue = [
      { id: "a", title: "Aleluia", artist: "Coral", duration_seconds: 4 },
      { id: "c", title: "Santo", artist: "Ministério", duration_seconds: 3 },
      { id: "b", title: "Sem arquivo", artist: "Ninguém", duration_seconds: 4 },
    ];
    assert.equal(await playQueue(queue, 0, true), true);
    // On the silent device a short song may play through between two polls of the bar, so its
    // moving time is looked at on a long song (below); here the order of what happens counts.
    // The window's title follows the song in an effect of its own, a moment after it.
    const first = await until((v) => v.song === "a" && v.title !== "", "the first song and its title");
    assert.equal(first.title, "Aleluia — Coral");
    const second = await until(
      (v) => v.song === "c" && v.title !== first.title,
      "autoplay to start the second song, and its title",
    );
    assert.equal(second.queuePosition, 1);
    assert.equal(second.title, "Santo — Ministério");
    // The next entry has no file: the player stops on the song that ended.
    const stopped = await until((v) => v.song === "c" && !v.isPlaying, "the second song to end");
    assert.equal(stopped.queuePosition, 1);
    assert.deepEqual(stopped.played, { "e2e-service": ["a", "c"] });
    const record = await s.execute("return window.hymRecord");
    const types = record.events.map((e) => `${e.type}:${e.details.songId}`);
    assert.deepEqual(types, ["song_played:a", "song_completed:a", "song_played:c", "song_completed:c"]);
    assert.deepEqual(record.errors, []);
  });

  it("keys act as the table says: F, Space, the arrows, M and Escape", async () => {
    const queue = [
      { id: "long1", title: "Grande é o Senhor", artist: "Coral", duration_seconds: 90 },
      { id: "long2", title: "Porque Ele vive", artist: "Coral", duration_seconds: 90 },
    ];
    await playQueue(queue, 0, false);
    await until((v) => v.song === "long1" && v.position > 0.4, "the long song to play");
    await until((v) => v.position > 1.2, "the bar to show a moving time");
    await s.screenshot("player-bar");
    // Closed: Space does nothing. Keys are handled in order, so once F has opened the player,
    // Space has had its turn.
    await press(" ");
    await press("f");
    await s.waitFor(expandedShown, { what: "the expanded player" });
    assert.equal((await view()).isPlaying, true);
    await s.screenshot("player-expanded");
    await press(" ");
    await until((v) => !v.isPlaying, "Space to pause");
    await press(" ");
    await until((v) => v.isPlaying, "Space to play on");
    const before = (await view()).position;
    await press(KEY.ArrowRight);
    await until((v) => v.position >= before + 4.5, "ArrowRight to seek 5 s on");
    await press(KEY.ArrowDown);
    await until((v) => Math.abs(v.volume - 0.9) < 1e-9, "ArrowDown to lower the volume");
    await press(KEY.ArrowUp);
    await until((v) => Math.abs(v.volume - 1) < 1e-9, "ArrowUp to raise it");
    await press("m");
    await until((v) => v.volume === 0, "M to mute");
    await press("m");
    await until((v) => v.volume === 1, "M to unmute");
    await press(KEY.Escape);
    await s.waitFor(async () => !(await expandedShown()), { what: "Escape to close" });
  });

  it("XF86AudioPlay and XF86AudioNext act once each", async () => {
    const queue = ["long1", "long2", "a"].map((id) => ({ id, title: id, artist: "Coral", duration_seconds: null }));
    await playQueue(queue, 0, false);
    await until((v) => v.song === "long1" && v.isPlaying && v.position > 0.4, "the song to play");
    // A press is over once the page has the event of a later press: the host sends them in order.
    const { hostKeys: before } = await view();
    const heard = async (keys) => {
      const v = await until((v) => v.hostKeys.length >= before.length + keys.length, keys.at(-1));
      assert.deepEqual(v.hostKeys.slice(before.length), keys, "one event per press");
      return v;
    };
    mediaKey("XF86AudioPlay");
    await until((v) => !v.isPlaying, "the play key to pause");
    // On the first song there is none before it, so the previous key changes nothing.
    mediaKey("XF86AudioPrev");
    const paused = await heard(["media-play-pause", "media-prev"]);
    assert.equal(paused.isPlaying, false, "one press pauses once");
    assert.equal(paused.song, "long1");
    mediaKey("XF86AudioPlay");
    await until((v) => v.isPlaying, "the play key to play on");
    mediaKey("XF86AudioNext");
    await until((v) => v.song === "long2", "the next key to skip");
    mediaKey("XF86AudioPlay");
    const v = await heard(["media-play-pause", "media-prev", "media-play-pause", "media-next", "media-play-pause"]);
    assert.equal(v.queuePosition, 1, "one press skips once");
    assert.equal(v.title, "long2 — Coral");
    assert.equal(v.isPlaying, false);
  });
});
