// The program starts, shows its start page from the embedded assets and answers commands.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, writeFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { processName, programProcessTree, startProgram } from "./harness.mjs";

let s;
before(async () => {
  s = await startProgram();
});
after(async () => {
  await s?.close();
});

test("the start page loads from the app scheme with its title and mount point", async () => {
  const page = await s.waitFor(
    () =>
      s.execute(`return document.readyState === "complete" && location.href !== "about:blank" && {
        url: location.href, title: document.title, lang: document.documentElement.lang,
        root: !!document.getElementById("root"), bridge: typeof window.__HYM_IPC__ }`),
    { what: "the start page" },
  );
  assert.equal(page.url, "app://localhost/index.html");
  assert.equal(page.title, "Hymnarion");
  assert.equal(page.lang, "pt-BR");
  assert.equal(page.root, true);
  assert.equal(page.bridge, "object");
  await s.screenshot("start-page");
});

test("a command answers through the page's invoke, and bad calls get the host's messages", async () => {
  const file = path.join(s.env.XDG_DATA_HOME, "com.hymnarion.app", "audio", "song.mp3");
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, Buffer.alloc(1234));
  assert.deepEqual(await s.invoke("cloud_storage_file_size", { path: file }), { ok: true, value: 1234 });
  assert.deepEqual(await s.invoke("ensure_ffmpeg ", {}), { ok: false, error: "Command ensure_ffmpeg  not found" });
  assert.deepEqual(await s.invoke("cloud_storage_hash_file", {}), {
    ok: false,
    error:
      "invalid args `path` for command `cloud_storage_hash_file`: command cloud_storage_hash_file missing required key path",
  });
  const refused = await s.invoke("plugin:window|hide", {});
  assert.deepEqual(refused, { ok: false, error: "Command plugin:window|hide not allowed by ACL" });
});

test("the window opens at 1280 x 800 and keeps its minimum of 900 x 600", async () => {
  const rect = await s.cmd("GET", "/window/rect");
  assert.equal(rect.width, 1280);
  assert.equal(rect.height, 800);
  const small = await s.cmd("POST", "/window/rect", { width: 500, height: 400 });
  assert.ok(small.width >= 900 && small.height >= 600, `window shrank to ${small.width} x ${small.height}`);
});

test("a web process that dies is named in the program's log, and the page is loaded again", async () => {
  const other = await startProgram();
  try {
    await other.waitFor(() => other.execute("return !!window.__HYM_IPC__"));
    // Stored by the page before its process dies, and still there for the page loaded again.
    await other.execute(`localStorage.setItem("hym-e2e-before-crash", "kept")`);
    const isWebProcess = (pid) => processName(pid)?.startsWith("WebKitWebProces") ?? false;
    const web = programProcessTree(other.env.HOME).filter(isWebProcess);
    assert.ok(web.length > 0, "the program has a web process");
    for (const pid of web) process.kill(pid, "SIGKILL");
    await other.waitFor(() => other.log().includes("the web process ended: it crashed; the page is loaded again"), {
      what: "the log line",
    });
    const fresh = () => programProcessTree(other.env.HOME).filter((pid) => isWebProcess(pid) && !web.includes(pid));
    await other.waitFor(() => fresh().length > 0, { what: "a new web process for the page" });
  } finally {
    await other.close();
  }
  // The driver drops its session with the crashed page; a new start in the same home reads
  // what the page had stored.
  const again = await startProgram({ env: other.env });
  try {
    await again.waitFor(() => again.execute("return !!window.__HYM_IPC__"));
    assert.equal(await again.execute(`return localStorage.getItem("hym-e2e-before-crash")`), "kept");
  } finally {
    await again.close();
  }
});

test("closing the last window ends the program", async () => {
  const running = () =>
    readdirSync("/proc").filter((pid) => {
      if (!/^\d+$/.test(pid)) return false;
      try {
        const cmd = readFileSync(`/proc/${pid}/cmdline`, "utf8");
        const env = readFileSync(`/proc/${pid}/environ`, "utf8");
        return (
          cmd.includes("hymnarion") && !cmd.includes("--crash-reporter-server") && env.includes(`HOME=${s.env.HOME}\0`)
        );
      } catch {
        return false;
      }
    });
  assert.equal(running().length, 1);
  await s.cmd("DELETE", "/window");
  await s.waitFor(() => running().length === 0, { what: "the program to end", timeout: 10000 });
});
