// Benchmarks of the host next to the smallest WebKitGTK program of its kind
// (native/bench/webview_reference: one window, a custom scheme, a script-message handler that
// answers at once), which serves the same start page (web/dist). Printed as figures: ours, the
// reference and the ratio. Run under a display, in a network namespace of its own:
//   scripts/headless.sh node tests/e2e/bench/host_bench.mjs
//  - process start to the window mapped and to the page's first paint (median of runs, taken
//    in turns)
//  - round trip of a command that does next to nothing (the app's version) against the raw
//    script-message reply, against the same request as a bare script message to our host, and
//    against the reference's reply taken through the one promise step that unwraps an answer
//  - memory of all processes (PSS of the program and its children) after 20 s idle
//  - a 100 MB fs read_file through the host against a plain fetch() of the same file from the
//    asset server in the same page
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { buildDir, freshHome, program, repoRoot, startProgram } from "../harness.mjs";
import { sized } from "./smoke.mjs";

const reference = path.join(buildDir, "native", "bench", "webview_reference");
const dist = path.join(repoRoot, "web", "dist");
const runs = Number(process.env.HYM_BENCH_RUNS ?? sized(7, 1));
const idleMs = sized(20000, 1000);
const bodyMB = sized(100, 1);
// Round trips: blocks of calls per sample, samples per round and rounds in new processes.
const [blockCalls, blocks, rounds] = sized([500, 30, 7], [10, 2, 1]);
// HYM_BENCH_PARTS=start,ipc,memory,bodies picks parts (all by default).
const parts = new Set((process.env.HYM_BENCH_PARTS ?? "start,ipc,memory,bodies").split(","));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const wallMs = () => performance.timeOrigin + performance.now();
const row = (what, ours, ref, unit, digits = 0) =>
  console.log(
    `${what}: ours ${ours.toFixed(digits)} ${unit}, reference ${ref.toFixed(digits)} ${unit}, ratio ${(ours / ref).toFixed(2)}`,
  );

function launch(binary, args, env) {
  return spawn(binary, args, {
    env: { ...process.env, ...env, HYM_LOG: "debug" },
    stdio: ["ignore", "ignore", "pipe"],
  });
}

/** Milliseconds from spawn to "window mapped at" and "first paint at" (wall clock, printed by both). */
async function startOnce(binary, args) {
  const started = wallMs();
  const child = launch(binary, args, freshHome("hym-bench-"));
  try {
    return await new Promise((resolve, reject) => {
      let err = "";
      child.once("exit", (code) => reject(new Error(`${binary} ended (${code}) before its first paint:\n${err}`)));
      child.stderr.on("data", (d) => {
        err += d;
        const mapped = /window mapped at ([\d.]+) ms/.exec(err);
        const paint = /first paint at ([\d.]+) ms/.exec(err);
        if (mapped && paint) {
          resolve({ mapped: Number(mapped[1]) - started, paint: Number(paint[1]) - started });
        }
      });
    });
  } finally {
    child.kill("SIGTERM");
    await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
  }
}

/** The PSS of a process and all its descendants, in MiB. */
function treePss(root) {
  const parents = new Map();
  for (const p of readdirSync("/proc").filter((x) => /^\d+$/.test(x))) {
    try {
      const ppid = Number(readFileSync(`/proc/${p}/stat`, "utf8").split(") ")[1].split(" ")[1]);
      parents.set(Number(p), ppid);
    } catch {
      // gone meanwhile
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++) for (const [pid, ppid] of parents) if (ppid === tree[i]) tree.push(pid);
  let kib = 0;
  for (const pid of tree) {
    try {
      kib += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
    } catch {
      // gone meanwhile
    }
  }
  return { mib: kib / 1024, processes: tree.length };
}

async function idleMemory(binary, args) {
  const child = launch(binary, args, freshHome("hym-bench-"));
  try {
    await sleep(idleMs);
    return treePss(child.pid);
  } finally {
    child.kill("SIGTERM");
    await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
  }
}

// The same loop for both: blocks of calls, since the page clock counts whole milliseconds
// (a block of 500 calls resolves a round trip to 2 us). With a second call, its blocks take
// turns with the first one's, so that both see the same moments of the machine.
const roundTrip = (...calls) => `const done = arguments[arguments.length - 1];
  (async () => {
    const calls = [${calls.join(", ")}];
    for (const call of calls) for (let i = 0; i < 300; i++) await call();  // warm-up
    const times = calls.map(() => []);
    for (let b = 0; b < ${blocks}; b++) {
      for (let c = 0; c < calls.length; c++) {
        const call = calls[c];
        const a = performance.now();
        for (let i = 0; i < ${blockCalls}; i++) await call();
        times[c].push((performance.now() - a) / ${blockCalls});
      }
    }
    return times.map((t) => { t.sort((a, b) => a - b); return t[t.length >> 1]; });
  })().then(done, (e) => done({ error: String(e) }));`;

async function ipcMedianUs(session, ...calls) {
  // Both pages boot the same app; its start screen's first drawing is no part of a round trip.
  await session.startScreenDrawn();
  // Thousands of round trips in one script: a busy machine may take longer than the driver's 30 s.
  await session.cmd("POST", "/timeouts", { script: 3_600_000 });
  // With the host to talk to, the app's start-up goes on for about a second after that
  // drawing (session, settings, the mirror); the calls are timed once both pages are at rest.
  await sleep(3000);
  const figures = await session.executeAsync(roundTrip(...calls));
  if (figures.error) throw new Error(figures.error);
  return figures.map((median) => median * 1000);
}

// ---- start-up ----
if (parts.has("start")) {
  const ours = { mapped: [], paint: [] };
  const ref = { mapped: [], paint: [] };
  for (let i = 0; i < runs; i++) {
    for (const [binary, args, into] of [
      [program, [], ours],
      [reference, ["--root", dist], ref],
    ]) {
      const t = await startOnce(binary, args);
      into.mapped.push(t.mapped);
      into.paint.push(t.paint);
    }
  }
  row("start to window mapped (median)", median(ours.mapped), median(ref.mapped), "ms");
  row("start to first paint (median)", median(ours.paint), median(ref.paint), "ms");
}

// ---- IPC round trip ----
if (parts.has("ipc")) {
  const ourSamples = [];
  const refSamples = [];
  const bareSamples = [];
  const refUnwrappedSamples = [];
  // Rounds in new processes: a round trip differs from one process pair to the next on a VM.
  for (let round = 0; round < rounds; round++) {
    const s = await startProgram();
    try {
      await s.waitFor(() => s.execute("return !!window.__HYM_IPC__"));
      // Beside it, the same request as a bare script message to our own host: what the page's
      // unwrapping of each answer costs, apart from the host's native side.
      const [command, bare] = await ipcMedianUs(
        s,
        `() => window.__HYM_IPC__.invoke("plugin:app|version", {})`,
        `() => window.webkit.messageHandlers.hym.postMessage('{"cmd":"plugin:app|version","args":{}}')`,
      );
      ourSamples.push(command);
      bareSamples.push(bare);
    } finally {
      await s.close();
    }
    const r = await startProgram({ binary: reference, args: ["--root", dist], firstPage: /^ref:/ });
    try {
      // Beside the raw reply, the same reply taken through the one promise step that the bridge
      // needs to reject with a plain message: WebKit itself rejects with an Error of its own.
      const [reply, unwrapped] = await ipcMedianUs(
        r,
        `() => window.webkit.messageHandlers.ref.postMessage('{"cmd":"plugin:app|version","args":{}}')`,
        `() => window.webkit.messageHandlers.ref.postMessage('{"cmd":"plugin:app|version","args":{}}')
         .then((text) => { const answer = JSON.parse(text); if (answer.ok === false) throw answer.v; return answer.args; })`,
      );
      refSamples.push(reply);
      refUnwrappedSamples.push(unwrapped);
    } finally {
      await r.close();
    }
  }
  row(
    "no-op command round trip against the raw script-message reply (median)",
    median(ourSamples),
    median(refSamples),
    "us",
  );
  row(
    "the same command against a bare script message to our own host (median)",
    median(ourSamples),
    median(bareSamples),
    "us",
  );
  row(
    "the same command against the reference's reply taken through one promise step (median)",
    median(ourSamples),
    median(refUnwrappedSamples),
    "us",
  );
}

// ---- memory after 20 s idle ----
if (parts.has("memory")) {
  const ourMemory = await idleMemory(program, []);
  const refMemory = await idleMemory(reference, ["--root", dist]);
  row(
    `memory after 20 s idle, PSS of all processes (${ourMemory.processes} and ${refMemory.processes})`,
    ourMemory.mib,
    refMemory.mib,
    "MiB",
    1,
  );
}

// ---- large bodies ----
if (parts.has("bodies")) {
  const MB = 1024 * 1024;
  const env = freshHome("hym-bench-");
  const local = path.join(env.XDG_DATA_HOME, "com.hymnarion.app");
  mkdirSync(local, { recursive: true });
  const file = path.join(local, "bench-100mb.bin");
  writeFileSync(file, randomBytes(bodyMB * MB));
  const s = await startProgram({ env });
  try {
    await s.startScreenDrawn();
    // A slow machine may take longer than the driver's 30 s for one transfer.
    await s.cmd("POST", "/timeouts", { script: 3_600_000 });
    // One transfer per script.
    const transfer = (how) =>
      s.executeAsync(
        `const done = arguments[arguments.length - 1];
       (async () => {
         const ipc = window.__HYM_IPC__;
         const [file, how] = [arguments[0], arguments[1]];
         const address = ipc.config.assetBase + file.split("/").map(encodeURIComponent).join("/");
         const t = performance.now();
         const bytes = how === "host"
           ? (await ipc.invoke("plugin:fs|read_file", { path: file, options: {} }, { binary: true })).byteLength
           : (await (await fetch(address)).arrayBuffer()).byteLength;
         if (bytes !== ${bodyMB * MB}) throw new Error("short read: " + bytes);
         return (performance.now() - t) / 1000;
       })().then(done, (e) => done({ error: String(e) }));`,
        [file, how],
      );
    const hostSeconds = [];
    const fetchSeconds = [];
    for (let i = 0; i < 3; i++) {
      for (const [how, into] of [
        ["host", hostSeconds],
        ["fetch", fetchSeconds],
      ]) {
        const seconds = await transfer(how);
        if (seconds.error) throw new Error(seconds.error);
        into.push(seconds);
      }
    }
    const figures = { host: median(hostSeconds), fetch: median(fetchSeconds) };
    const rate = (seconds) => bodyMB / seconds;
    console.log(
      `${bodyMB} MB fs read_file: through the host ${figures.host.toFixed(2)} s (${rate(figures.host).toFixed(0)} MB/s), ` +
        `plain fetch from the asset server ${figures.fetch.toFixed(2)} s (${rate(figures.fetch).toFixed(0)} MB/s), ` +
        `speed ratio ${(figures.fetch / figures.host).toFixed(2)}`,
    );
  } finally {
    await s.close();
    rmSync(file, { force: true });
  }
}
