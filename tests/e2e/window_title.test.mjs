// The X window's title follows the page's document title, read from outside the program
// the way a window manager or task bar sees it.
import { execFileSync } from "node:child_process";
import { after, before, test } from "node:test";

import { startProgram } from "./harness.mjs";

/** The program's top-level X window, found by the process the driver started. */
function programWindow(driverPid) {
  const pids = execFileSync("pgrep", ["-P", String(driverPid)], { encoding: "utf8" })
    .trim()
    .split("\n");
  for (const pid of pids) {
    try {
      const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", pid], { encoding: "utf8" }).trim();
      if (ids) return ids.split("\n")[0];
    } catch {
      // xdotool exits 1 when the process has no window (yet)
    }
  }
  return null;
}

/** The window's UTF-8 title, as window managers read it (_NET_WM_NAME). */
function windowTitle(id) {
  const out = execFileSync("xprop", ["-id", id, "_NET_WM_NAME"], { encoding: "utf8" });
  const m = /= "(.*)"\s*$/.exec(out);
  return m ? m[1] : null;
}

let s;
let windowId;
before(async () => {
  s = await startProgram();
  windowId = await s.waitFor(() => programWindow(s.driver.pid), { what: "the program's X window" });
});
after(async () => {
  await s?.close();
});

const titleBecomes = (expected) =>
  s.waitFor(() => windowTitle(windowId) === expected, {
    what: `the window title "${expected}" (now "${windowTitle(windowId)}")`,
    timeout: 5000,
  });

test("the window opens titled Hymnarion and then carries every title the page sets", async () => {
  await titleBecomes("Hymnarion");
  // The titles are set once the app has booted: a script run while the page still loads can fail,
  // and the app's own start could set a title over them.
  await s.splashGone();
  for (const [pageTitle, windowName] of [
    ["Aleluia — Coral", "Aleluia — Coral"],
    ["", "Hymnarion"], // a page without a title leaves the window its own name
    ["Hino 42 — Ministério de Louvor", "Hino 42 — Ministério de Louvor"],
    ["Hymnarion", "Hymnarion"],
  ]) {
    await s.execute("document.title = arguments[0]", [pageTitle]);
    await titleBecomes(windowName);
  }
});
