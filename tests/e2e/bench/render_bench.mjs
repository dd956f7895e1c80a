// What each way of painting costs: the program painting on the GPU (WebKit's Skia GPU painting;
// without a graphics card that is Mesa's software rasteriser) next to painting on the CPU, for
// an organisation of 2,000 songs on its second start. Figures, per mode, median of runs taken in
// turns: process start to the page's first paint, a scroll of the library from top to bottom
// (time per frame and the longest frame), the CPU time of the web process while the library
// sits idle, and how many web processes ended on their own. The reference is the GPU mode, the
// ratio is CPU / GPU. Beside them, the longest task of the page's main thread during the start
// (the program's own probe, in its debug log) and while the library opens (click to rows
// painted): a timer due every 10 ms that fires late was held up that long; and how many of the
// start's tasks took over 50 ms. HYM_BENCH_LOAD=N runs N busy loops beside the program
// meanwhile, a loaded machine. Needs a display and the stand-in's default port:
//   flock /tmp/hym-e2e.lock scripts/headless.sh node tests/e2e/bench/render_bench.mjs
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";

import { click, navLink } from "../cloudFlow.mjs";
import { freshHome, processName, processStartMs, programProcessTree, startBackend, startProgram } from "../harness.mjs";
import { sized } from "./smoke.mjs";

const SONGS = sized(2000, 20);
const RUNS = Number(process.env.HYM_BENCH_RUNS ?? sized(5, 1));
const IDLE_MS = sized(10_000, 500);
const MODES = { gpu: "0", cpu: "1" }; // WebKit's WEBKIT_SKIA_ENABLE_CPU_RENDERING
const CLOCK_TICKS = 100; // per second, in /proc/<pid>/stat
const LOAD = Number(process.env.HYM_BENCH_LOAD ?? 0);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function webProcesses(home) {
  return programProcessTree(home).filter((pid) => processName(pid)?.startsWith("WebKitWebProces"));
}

/** User and system CPU time of a process, in milliseconds. */
function cpuMs(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / CLOCK_TICKS;
}

/** Scrolls the library's list from top to bottom, a screen at a time, one step per frame. */
const SCROLL = `const done = arguments[arguments.length - 1];
  let box = document.querySelector("[data-library-list]");
  while (box && !(box.scrollHeight > box.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(box).overflowY))) box = box.parentElement;
  box = box || document.scrollingElement;
  box.scrollTop = 0;
  const frames = [];
  let last = performance.now();
  const t0 = last;
  const step = () => {
    const now = performance.now();
    frames.push(now - last);
    last = now;
    if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) return done({ total: now - t0, frames });
    box.scrollTop += box.clientHeight;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);`;

// In the page: the longest lateness of a timer due every 10 ms, from now until __hymTasksStop().
const TASKS_START = `let last = performance.now(), longest = 0, stop = false;
  const loop = () => { const now = performance.now(); longest = Math.max(longest, now - last - 10); last = now; if (!stop) setTimeout(loop, 10); };
  setTimeout(loop, 10);
  window.__hymTasksStop = () => { stop = true; return longest; };`;

async function once(env) {
  const s = await startProgram({ env });
  try {
    await s.cmd("POST", "/timeouts", { script: 3_600_000 });
    const started = processStartMs(env.HOME);
    const marks = await s.startupMarks();
    if (marks.path === "/login") throw new Error("the second start was not signed in");
    const probe = await s.waitFor(() => /start tasks (\{.*\})/.exec(s.log())?.[1], { what: "the start's task probe" });
    await s.execute(TASKS_START);
    await click(s, navLink("Biblioteca"));
    await s.waitFor(
      async () =>
        (await s.execute(`return document.querySelector("[data-library-list]")?.dataset.count`)) === String(SONGS),
      { what: "the library's rows" },
    );
    const libraryTask = await s.executeAsync(
      "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(window.__hymTasksStop())));",
    );
    const scroll = await s.executeAsync(SCROLL);
    const frames = scroll.frames.slice(1);
    const [pid] = webProcesses(env.HOME);
    const before = cpuMs(pid);
    await new Promise((resolve) => setTimeout(resolve, IDLE_MS)); // the idle window being measured
    const idle = ((cpuMs(pid) - before) * 1000) / IDLE_MS;
    return {
      paint: marks.origin + marks.paint - started,
      frame: scroll.total / Math.max(frames.length, 1),
      longest: Math.max(...frames),
      idle,
      startTask: JSON.parse(probe).longest,
      startLong: JSON.parse(probe).over50,
      libraryTask,
      crashes: (s.log().match(/the web process ended: it crashed/g) ?? []).length,
    };
  } finally {
    await s.close();
  }
}

const backend = await startBackend();
const load = Array.from({ length: LOAD }, () => spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }));
try {
  const owner = await backend.signUp(`bench-render-${Date.now()}@example.com`, "segredo123", "Banco de Provas");
  const orgId = await backend.createOrg(owner, "Igreja do Benchmark");
  for (let i = 0; i < SONGS; i += 500) {
    const batch = Array.from({ length: Math.min(500, SONGS - i) }, (_, k) => ({
      title: `Hino número ${i + k + 1}`,
      artist: `Coral ${(i + k) % 40}`,
      duration_seconds: 120 + ((i + k) % 300),
      youtube_url: `https://youtu.be/render${String(i + k).padStart(5, "0")}`,
    }));
    await backend.createSongs(owner, orgId, batch);
  }

  // One home per mode, mirrored on its first start.
  const homes = {};
  for (const [mode, value] of Object.entries(MODES)) {
    const env = {
      ...freshHome(`hym-bench-render-${mode}-`),
      WEBKIT_SKIA_ENABLE_CPU_RENDERING: value,
      HYM_LOG: "debug",
    };
    const s = await startProgram({ env });
    try {
      await s.signInTo(owner.email, owner.password, orgId);
      await s.waitForMirroredSongs(SONGS);
    } finally {
      await s.close();
    }
    homes[mode] = env;
  }

  const results = { gpu: [], cpu: [] };
  for (let run = 0; run < RUNS; run++)
    for (const mode of Object.keys(MODES)) results[mode].push(await once(homes[mode]));

  const figure = (key) =>
    Object.fromEntries(Object.entries(results).map(([mode, rs]) => [mode, median(rs.map((r) => r[key]))]));
  console.log(
    `painting on the GPU and on the CPU, ${SONGS} songs, second start, median of ${RUNS} runs in turns, ${LOAD} busy loops beside:`,
  );
  for (const [key, label, unit] of [
    ["paint", "process start -> first paint", "ms"],
    ["frame", "library scroll, time per frame", "ms"],
    ["longest", "library scroll, longest frame", "ms"],
    ["idle", "web process CPU while idle", "ms/s"],
    ["startTask", "longest task of the start", "ms"],
    ["startLong", "tasks of the start over 50 ms", "  "],
    ["libraryTask", "longest task opening the library", "ms"],
  ]) {
    const f = figure(key);
    console.log(
      `  ${label.padEnd(32)} gpu ${f.gpu.toFixed(1).padStart(7)} ${unit}, cpu ${f.cpu.toFixed(1).padStart(7)} ${unit}, ratio cpu/gpu ${(f.cpu / f.gpu).toFixed(2)}`,
    );
  }
  const crashes = (mode) => results[mode].reduce((n, r) => n + r.crashes, 0);
  console.log(`  web processes that crashed: gpu ${crashes("gpu")}, cpu ${crashes("cpu")} (of ${RUNS} starts each)`);
} finally {
  for (const child of load) child.kill();
  await backend.dispose();
}
