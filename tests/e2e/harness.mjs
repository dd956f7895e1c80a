// Drives the real program as a user would: WebKitGTK's WebDriver starts it with the
// automation flag under the current X display, and the test talks W3C WebDriver to it.
import { execFile, execFileSync, spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import net from "node:net";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../..");
export const buildDir = process.env.HYM_BUILD_DIR ?? path.join(repoRoot, "build");
export const program = process.env.HYM_PROGRAM ?? path.join(buildDir, "hymnarion");
export const outDir = path.join(here, "out");

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on("error", reject);
  });
}

// A wait is for a state; its limit only ends a wait that would hang, so it is far above what a
// busy machine takes: a shorter limit that a caller names is raised to it.
const HANG_LIMIT_MS = 60000;

async function waitFor(check, { timeout = HANG_LIMIT_MS, interval = 100, what = "condition" } = {}) {
  const end = Date.now() + Math.max(timeout, HANG_LIMIT_MS);
  let last;
  while (Date.now() < end) {
    try {
      const v = await check();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, interval));
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
}

/** A fresh home with its own XDG folders, so every run starts like a new installation. */
export function freshHome(name = "hym-e2e-") {
  const home = mkdtempSync(path.join(tmpdir(), name));
  const dirs = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_STATE_HOME: path.join(home, "state"),
    TMPDIR: path.join(home, "tmp"),
  };
  for (const [k, v] of Object.entries(dirs)) if (k !== "HOME") mkdirSync(v, { recursive: true });
  return dirs;
}

/**
 * Installs the fake yt-dlp and a copy of Debian's ffmpeg where the tool installers keep them,
 * so the media pipeline runs with no download; answers the application's local data folder.
 */
export function installFakeTools(env) {
  const appData = path.join(env.XDG_DATA_HOME, "com.hymnarion.app");
  execFileSync("bash", [path.join(repoRoot, "tests/fakes/install.sh"), appData]);
  return appData;
}

/**
 * Sends the web view's sound nowhere, in real time, so songs play and end on a machine without a
 * sound card. The web view's sound goes out through OpenAL here, whose ALSA output cannot open
 * ALSA's null device: the sink then spins and a song runs at a fraction of its speed. OpenAL's
 * own null output keeps time; ALSA's null device stays for whatever else plays.
 */
export function silenceAudio(env) {
  const alsa = path.join(env.HOME, "asound.conf");
  writeFileSync(alsa, "pcm.!default { type null }\n");
  env.ALSA_CONFIG_PATH = alsa;
  env.ALSOFT_DRIVERS = "null";
  return env;
}

export class Session {
  constructor(base, id, driver, env) {
    this.base = base;
    this.id = id;
    this.driver = driver;
    this.env = env;
  }

  async cmd(method, route, body) {
    const res = await fetch(`${this.base}/session/${this.id}${route}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) {
      const error = `${method} ${route}: ${json.value?.error}: ${json.value?.message}`;
      // The driver drops a session when the program's connection to it closes; what the program
      // and the driver printed last, and which of the program's processes still run, say why.
      if (json.value?.error === "invalid session id" && !this.lostReported) {
        this.lostReported = true;
        console.error(
          `${error}\n--- ${programState(this.env?.HOME)}; last output of the driver and the program ---\n${this.log?.().slice(-4000) ?? ""}`,
        );
      }
      throw new Error(error);
    }
    return json.value;
  }

  execute(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }

  /** Runs an async function body; `done(value)` is the last argument (W3C executeAsync). */
  executeAsync(script, args = []) {
    return this.cmd("POST", "/execute/async", { script, args });
  }

  /** Calls a command through the page's own invoke; resolves {ok, value} or {ok:false, error}. */
  invoke(cmd, args = {}) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__HYM_IPC__.invoke(arguments[0], arguments[1])
         .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
      [cmd, args],
    );
  }

  waitFor(check, opts) {
    return waitFor(check, opts);
  }

  /** The id of the first element matching a CSS selector (waits for it to appear). */
  async find(selector, opts = {}) {
    const found = await waitFor(() => this.cmd("POST", "/element", { using: "css selector", value: selector }), {
      what: selector,
      ...opts,
    });
    return Object.values(found)[0];
  }

  /** The first element of `selector` whose text contains `text` (buttons, links), found through the page. */
  async findByText(selector, text, opts = {}) {
    const found = await waitFor(
      () =>
        this.execute(
          `return [...document.querySelectorAll(arguments[0])].find((el) => el.textContent.includes(arguments[1])) || null;`,
          [selector, text],
        ),
      { what: `${selector} with "${text}"`, ...opts },
    );
    return Object.values(found)[0];
  }

  async click(elementId) {
    await this.cmd("POST", `/element/${elementId}/click`, {});
  }

  /** Types into an input as a user would (real key events). */
  async type(elementId, text) {
    await this.cmd("POST", `/element/${elementId}/value`, { text });
  }

  /** Waits until the boot splash has left the program's page (not the blank one before it loads). */
  splashGone({ timeout } = {}) {
    return waitFor(
      () => this.execute(`return location.protocol !== "about:" && !document.getElementById("boot-splash")`),
      {
        what: "the splash to leave",
        timeout,
      },
    );
  }

  /**
   * Waits until the start screen is up and drawn. Its first drawing is start-up work (slow under
   * a software renderer, which compiles its shaders then) that would otherwise land inside a
   * measurement taken right after the page loads.
   */
  async startScreenDrawn() {
    await this.splashGone();
    await waitFor(() => this.execute("return document.readyState === 'complete'"), { what: "the start page's load" });
    await this.executeAsync(
      "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
    );
  }

  /**
   * Waits until the address (path and query) starts with `expected`, or, given a RegExp, until
   * the path matches it. On a timeout the error says where the page stayed and what it shows
   * (an error in a dialog, a spinner's label), which is usually why.
   */
  async waitPath(expected, { timeout } = {}) {
    const address = () => this.execute("return location.pathname + location.search");
    const arrived =
      expected instanceof RegExp
        ? async () => expected.test(await this.path())
        : async () => (await address()).startsWith(expected);
    try {
      await waitFor(arrived, { what: `the address ${expected}`, timeout });
    } catch (error) {
      const [where, text] = await Promise.all([address(), this.execute("return document.body.innerText")]).catch(() => [
        "?",
        "?",
      ]);
      error.message += `; the page is at ${where} and shows: ${text.replace(/\s+/g, " ").slice(0, 600)}`;
      throw error;
    }
  }

  /**
   * Signs in on the sign-in screen and makes `orgId` the current organisation, as if chosen on
   * "/org"; the page then boots into it.
   */
  async signInTo(email, password, orgId) {
    await this.splashGone();
    await this.type(await this.find('input[name="email"]'), email);
    await this.type(await this.find('input[name="password"]'), password);
    await this.click(await this.findByText("button[type=submit]", "Entrar"));
    await waitFor(async () => (await this.path()) === "/org", { what: "/org after sign-in" });
    await this.execute(`localStorage.setItem("hymnarion_org_id", arguments[0]); location.assign("/")`, [orgId]);
  }

  /** Waits for "hymnarion-ready"; answers its time and the start page's first paint, in page time, and the path. */
  startupMarks({ timeout } = {}) {
    return waitFor(
      () =>
        this.execute(`const r = performance.getEntriesByName("hymnarion-ready")[0];
          const p = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint")
            || performance.getEntriesByType("paint")[0];
          return r && { origin: performance.timeOrigin, ready: r.startTime, paint: p ? p.startTime : null,
                        path: location.pathname };`),
      { timeout, what: "hymnarion-ready" },
    );
  }

  /** Waits until the local mirror holds `count` songs (a synchronisation pass has landed them). */
  waitForMirroredSongs(count, { timeout = 180000 } = {}) {
    return waitFor(
      async () => {
        const r = await this.invoke("plugin:sql|select", {
          db: "sqlite:hymnarion.db",
          query: "SELECT COUNT(*) AS n FROM songs",
          values: [],
        });
        return r.ok && r.value[0].n === count;
      },
      { timeout, what: `${count} songs in the mirror` },
    );
  }

  /** The page's path, for example "/login". */
  path() {
    return this.execute("return location.pathname");
  }

  /**
   * A picture of the window once the page's animations and transitions that end have ended and
   * its latest state is painted; `settle: false` takes it as it is (a state caught mid-way).
   */
  async screenshot(name, { settle = true } = {}) {
    await this.executeAsync(
      `const done = arguments[arguments.length - 1];
       const ending = arguments[0]
         ? document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
         : [];
       Promise.allSettled(ending.map((a) => a.finished))
         .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`,
      [settle],
    ).catch(() => {});
    const png = await this.cmd("GET", "/screenshot");
    mkdirSync(outDir, { recursive: true });
    const file = path.join(outDir, `${name}.png`);
    writeFileSync(file, Buffer.from(png, "base64"));
    return file;
  }

  async close() {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: "DELETE" });
    } catch {
      // the driver may already be gone
    }
    this.driver.kill("SIGTERM");
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once("exit", r)));
    await endProcessGroup(this.driver.pid);
  }
}

/**
 * Ends what is left of the driver's process group: the program it started outlives it when the
 * session was lost (a crashed web process), and its inherited pipes would keep this process
 * waiting. A program that is still closing gets a few seconds first.
 */
async function endProcessGroup(pgid) {
  const alive = () => {
    try {
      process.kill(-pgid, 0);
      return true;
    } catch {
      return false;
    }
  };
  for (let waited = 0; waited < 5000 && alive(); waited += 100) await sleep(100);
  if (alive()) {
    try {
      process.kill(-pgid, "SIGKILL");
    } catch {
      // gone meanwhile
    }
  }
}

/** Starts WebKitWebDriver and a session that runs the program, once its own start page is loading. */
export async function startProgram({
  env = freshHome(),
  args = [],
  binary = program,
  timeout = 120000,
  firstPage = /^app:/,
} = {}) {
  const port = await freePort();
  // A test's own network namespace has only loopback, which the platform's network monitor reads
  // as offline (navigator.onLine false); its plain form counts the network as there, so the
  // program's own probe of the backend decides.
  const driverEnv = { GIO_USE_NETWORK_MONITOR: "base", ...process.env, ...env };
  // In a process group of its own, with the program it starts, so close() can end them together.
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: driverEnv,
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  let log = "";
  driver.stdout.on("data", (d) => (log += d));
  driver.stderr.on("data", (d) => (log += d));
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, { what: "WebKitWebDriver" });
  const res = await fetch(`${base}/session`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] } },
      },
    }),
    signal: AbortSignal.timeout(timeout),
  }).catch(async (e) => {
    driver.kill("SIGTERM");
    await endProcessGroup(driver.pid);
    throw new Error(`session: ${e.message}\n${log}`);
  });
  const json = await res.json().catch(() => ({}));
  if (!res.ok) {
    driver.kill("SIGTERM");
    await endProcessGroup(driver.pid);
    throw new Error(`session: ${json.value?.message}\n${log}`);
  }
  const session = new Session(base, json.value.sessionId, driver, env);
  session.log = () => log;
  // The window shows about:blank until the program loads its start page: a script sent then runs
  // in the wrong document, or meets the navigation that replaces it and waits for the driver's
  // page-load limit. So the first page is awaited through the driver's own address, which waits
  // for a navigation without running a script.
  if (firstPage) {
    let lost = null;
    await waitFor(
      async () => {
        try {
          return firstPage.test(await session.cmd("GET", "/url"));
        } catch (error) {
          // A session the driver has ended never comes back: that is the finding, said at once.
          if (!/invalid session id/.test(error.message)) throw error;
          lost = error;
          return true;
        }
      },
      { what: "the program's first page" },
    );
    if (lost) {
      await session.close();
      throw new Error(`the driver lost the program's session before its first page loaded: ${lost.message}\n${log}`);
    }
  }
  return session;
}

// ---- the program's processes (benchmarks) ----

/** The process id of the program running in `home` (not its crash reporter). */
export function programPid(home) {
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (!cmd.startsWith(program) || cmd.includes("--crash-reporter-server")) continue;
      if (readFileSync(`/proc/${pid}/environ`, "utf8").includes(`HOME=${home}\0`)) return Number(pid);
    } catch {
      // the process ended meanwhile
    }
  }
  throw new Error("program process not found");
}

const statFields = (pid) => readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");

/** Wall-clock start of the program running in `home` (from /proc, in milliseconds, 10 ms resolution). */
export function processStartMs(home) {
  const ticksPerSecond = 100;
  const bootSeconds = Number(/btime (\d+)/.exec(readFileSync("/proc/stat", "utf8"))[1]);
  return bootSeconds * 1000 + (Number(statFields(programPid(home))[19]) / ticksPerSecond) * 1000;
}

/** The program of `home` and every process below it (crash reporter, web and network processes). */
export function programProcessTree(home) {
  const children = new Map();
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const parent = Number(statFields(pid)[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(pid));
    } catch {
      // the process ended meanwhile
    }
  }
  const tree = [programPid(home)];
  for (let i = 0; i < tree.length; i++) tree.push(...(children.get(tree[i]) ?? []));
  return tree;
}

/** Whether the program running in `home` is still there, with the name and id of each of its processes. */
function programState(home) {
  if (!home) return "no program home";
  let tree;
  try {
    tree = programProcessTree(home);
  } catch {
    return "the program has ended";
  }
  return `the program still runs: ${tree.map((pid) => `${processName(pid) ?? "(ended)"} ${pid}`).join(", ")}`;
}

/** A process's short name (as `ps` shows it), or null once it has ended. */
export function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return null;
  }
}

/** The proportional set size of the processes, in KiB, with each process's share. */
export function pssKiB(pids) {
  const each = pids.map((pid) => {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      return { pid, name, pss: Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0) };
    } catch {
      return { pid, name: "?", pss: 0 };
    }
  });
  return { total: each.reduce((sum, p) => sum + p.pss, 0), each };
}

// ---- the backend stand-in ----

const backendScripts = path.join(repoRoot, "backend", "scripts");
/** The program's default build talks to this address; tests that use it hold the e2e lock. */
export const BACKEND_URL = "http://127.0.0.1:54321";
// Keys of the stand-in's default secret (backend/README.md); local settings, not secrets.
export const ANON_KEY =
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJoeW1uYXJpb24tbG9jYWwiLCJyb2xlIjoiYW5vbiIsImlhdCI6MTc4MDAwMDAwMCwiZXhwIjoyMTAwMDAwMDAwfQ.nR1VrY8bp39StJI_kYFVmSw7a_W-4tLGr8G-jztGgA0";
export const SERVICE_KEY =
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJoeW1uYXJpb24tbG9jYWwiLCJyb2xlIjoic2VydmljZV9yb2xlIiwiaWF0IjoxNzgwMDAwMDAwLCJleHAiOjIxMDAwMDAwMDB9.-trauhWhbJcPlHtsX7GeqaNpJhNB-1spKEPxa65F0cY";

function runScript(name, env) {
  return new Promise((resolve, reject) => {
    execFile(
      "bash",
      [path.join(backendScripts, name)],
      { env: { ...process.env, ...env } },
      (error, stdout, stderr) => {
        if (error) reject(new Error(`${name}: ${stderr || stdout || error.message}`));
        else resolve(stdout);
      },
    );
  });
}

/**
 * A throw-away backend stand-in on the default port, with its own data folder and database
 * socket. `stop()` takes it away (the program then finds itself offline), `start()` brings it
 * back with the same data, `dispose()` stops it and removes its data.
 */
export async function startBackend() {
  const data = mkdtempSync(path.join(tmpdir(), "hym-e2e-backend-"));
  const env = { HYM_BACKEND_DATA: data, HYM_BACKEND_PORT: "54321", HYM_PG_PORT: String(await freePort()) };
  const backend = {
    url: BACKEND_URL,
    data,
    storageDir: path.join(data, "storage"),
    /** The fake storage provider's files, each named after its file id. */
    providerFilesDir: path.join(data, "provider", "files"),
    start: () => runScript("start.sh", env),
    stop: () => runScript("stop.sh", env),
    async dispose() {
      await backend.stop().catch(() => {});
      rmSync(data, { recursive: true, force: true });
    },
    /** A request to the gateway with the anon key and, when given, a user's access token (else the service key). */
    async request(route, { method = "GET", body, token, headers = {} } = {}) {
      const res = await fetch(`${BACKEND_URL}${route}`, {
        method,
        headers: {
          apikey: ANON_KEY,
          Authorization: `Bearer ${token ?? SERVICE_KEY}`,
          "Content-Type": "application/json",
          Prefer: "return=representation",
          ...headers,
        },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await res.text();
      const json = text ? JSON.parse(text) : null;
      if (!res.ok) throw new Error(`${method} ${route}: ${res.status} ${text}`);
      return json;
    },
    /** A new confirmed user; answers {user, session, email, password}. */
    async signUp(email, password, name = "Usuário de Teste") {
      const res = await fetch(`${BACKEND_URL}/auth/v1/signup`, {
        method: "POST",
        headers: { apikey: ANON_KEY, "Content-Type": "application/json" },
        body: JSON.stringify({ email, password, data: { name } }),
      });
      const json = await res.json();
      if (!res.ok || !json.access_token) throw new Error(`sign-up: ${res.status} ${JSON.stringify(json)}`);
      return { user: json.user, session: json, email, password };
    },
    /** An organisation owned by `owner` (from signUp), who is also its first member; answers its id. */
    async createOrg(owner, name) {
      const token = owner.session.access_token;
      const [org] = await backend.request("/rest/v1/organizations", {
        method: "POST",
        token,
        body: { name, owner_id: owner.user.id },
      });
      await backend.request("/rest/v1/organization_members", {
        method: "POST",
        token,
        body: { user_id: owner.user.id, org_id: org.id },
      });
      return org.id;
    },
    /** Songs of an organisation, inserted by its owner; answers their ids. */
    async createSongs(owner, orgId, songs) {
      const token = owner.session.access_token;
      const rows = songs.map((song, index) => ({
        org_id: orgId,
        youtube_url: `https://youtu.be/e2eVideo${String(index).padStart(3, "0")}`,
        artist: "Artista",
        added_by: owner.user.id,
        ...song,
      }));
      const created = await backend.request("/rest/v1/songs", { method: "POST", token, body: rows });
      return created.map((row) => row.id);
    },
  };
  await backend.start();
  return backend;
}
