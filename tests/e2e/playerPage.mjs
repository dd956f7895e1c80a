// The end-to-end player page (web/player/testing/e2ePage.tsx) in the real program's window:
// built once, loaded over about:blank with the page side of the host that the player uses.
// The host's events (the media keys) arrive through deliver(), as on the app's own pages.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";

import { freshHome, outDir, repoRoot, silenceAudio, startProgram } from "./harness.mjs";

const pageDir = path.join(outDir, "player-page");

export function buildPlayerPage() {
  execFileSync("npx", ["vite", "build", "--logLevel", "error", "-c", "player/testing/e2e.vite.config.ts"], {
    cwd: path.join(repoRoot, "web"),
    env: { ...process.env, HYM_PLAYER_PAGE_OUT: pageDir },
  });
}

/** A fresh home whose sound goes nowhere, with its audio folder made. */
export function playerHome(prefix) {
  const env = silenceAudio(freshHome(prefix));
  const audioDir = path.join(env.XDG_DATA_HOME, "com.hymnarion.app", "audio");
  mkdirSync(audioDir, { recursive: true });
  return { env, audioDir };
}

/** A sine tone of `seconds` as a song file, encoded by its extension (MP3, or AAC for .m4a). */
export function toneFile(file, seconds, frequency = 440) {
  execFileSync("ffmpeg", [
    "-v",
    "error",
    "-f",
    "lavfi",
    "-i",
    `sine=frequency=${frequency}:duration=${seconds}`,
    "-b:a",
    "128k",
    "-y",
    file,
  ]);
}

/**
 * Starts the program on `env` and loads the player page; `songFiles` are the names of the files
 * the test made in `audioDir` ("<song id>.mp3"). Answers the session and the asset server's base address.
 * By default the page replaces the app's (over about:blank, whose script has no storage); with
 * `overApp` it runs beside the app's start page, on the app's origin, its storage and the host's
 * own page side.
 */
export async function startPlayerPage({ env, audioDir, songFiles, overApp = false }) {
  const s = await startProgram({ env });
  await s.waitFor(() => s.execute("return document.readyState === 'complete' && !!window.__HYM_IPC__"), {
    what: "the start page",
  });
  const { assetBase, assetOrigin, windowLabel } = await s.execute("return window.__HYM_IPC__.config");
  const css = readFileSync(path.join(pageDir, "player-page.css"), "utf8");
  if (overApp) {
    await s.execute(
      `const [dir, files, css] = arguments;
       window.hymAudioDir = dir;
       window.hymSongFiles = files;
       const style = document.createElement("style");
       style.textContent = css;
       document.head.append(style);`,
      [audioDir, songFiles, css],
    );
    await s.execute(readFileSync(path.join(pageDir, "player-page.js"), "utf8"));
    return { s, assetBase };
  }
  await s.cmd("POST", "/url", { url: "about:blank" });
  await s.execute(
    `const [config, dir, files, css] = arguments;
     const listeners = new Map();
     let next = 1;
     window.__HYM_IPC__ = {
       config,
       invoke: async (cmd) => {
         if (cmd === "plugin:event|listen") return next++;
         if (cmd === "plugin:event|unlisten") return null;
         throw "Command " + cmd + " not found";
       },
       transformCallback: () => next++,
       unregisterCallback: () => {},
       addListener: (event, h) => { if (!listeners.has(event)) listeners.set(event, new Set()); listeners.get(event).add(h); },
       removeListener: (event, h) => listeners.get(event)?.delete(h),
       deliver: (batch) => { for (const m of batch) if (m.k === "e") for (const h of [...(listeners.get(m.ev) ?? [])]) h({ event: m.ev, id: 0, payload: m.v }); },
     };
     window.hymAudioDir = dir;
     window.hymSongFiles = files;
     const style = document.createElement("style");
     style.textContent = css;
     document.head.append(style);`,
    [{ assetBase, assetOrigin, windowLabel }, audioDir, songFiles, css],
  );
  await s.execute(readFileSync(path.join(pageDir, "player-page.js"), "utf8"));
  return { s, assetBase };
}
