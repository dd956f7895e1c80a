// Upload and restore of a 50 MB song file through the program against the backend stand-in's
// fake provider, next to curl moving the same file to and from the same provider. Figures are
// printed; run under a display with the stand-in's port free:
//   flock /tmp/hym-e2e.lock scripts/headless.sh node tests/e2e/bench/cloud_bench.mjs
// Each of HYM_BENCH_RUNS runs (5 by default) has a user, organisation and song of its own; the
// medians are printed. Ours, upload: from the deep link that completes the sign-in until the
// song's row says "uploaded" (a synchronisation pass, the account refresh, the file's digest and
// size, the upload session, 8 MiB chunks, the status write). Ours, restore: from the press of the song's
// download button, as the page receives it, until the verified file stands in the song folder
// (the download address, the download, its digest and the rename). curl: one PUT of the whole
// file to an upload session of the same edge function, and one GET of the stored file with the
// provider token. Both reads of the stored file come after an untimed one.
import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";

import { audioDir, followConsent, openAddress, signIn, waitText } from "../cloudFlow.mjs";
import { BACKEND_URL, freshHome, startBackend, startProgram } from "../harness.mjs";
import { sized } from "./smoke.mjs";

const MB = 1024 * 1024;
const SIZE = sized(50, 1) * MB;
const PASSWORD = "senha-do-bench-1";
const ORG_NAME = "Igreja do Bench";
const TITLE = "Canção Longa";
const RUNS = Number(process.env.HYM_BENCH_RUNS ?? sized(5, 1));

const rate = (seconds) => `${(SIZE / MB / seconds).toFixed(0)} MB/s (${(seconds * 1000).toFixed(0)} ms)`;
const since = (start) => Number(process.hrtime.bigint() - start) / 1e9;
// Milliseconds since the epoch, on the same clock as the page's performance.timeOrigin.
const wallClock = () => performance.timeOrigin + performance.now();
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const median = (xs) => {
  const sorted = [...xs].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (seconds) => `${(seconds * 1000).toFixed(0)} ms`;

async function edge(token, operation, body) {
  const res = await fetch(`${BACKEND_URL}/functions/v1/cloud-storage-proxy/${operation}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${operation}: ${res.status} ${JSON.stringify(json)}`);
  return json;
}

function curl(args, output = "/dev/null") {
  const start = process.hrtime.bigint();
  const status = execFileSync("curl", ["-s", "-o", output, "-w", "%{http_code}", ...args], { encoding: "utf8" });
  const seconds = since(start);
  if (!status.startsWith("2")) throw new Error(`curl answered ${status}`);
  return seconds;
}

const backend = await startBackend();
const homes = [];
const sessions = [];
const bytes = randomBytes(SIZE);

async function run(index) {
  const user = await backend.signUp(`bench-${randomBytes(4).toString("hex")}@igreja.test`, PASSWORD, "Ana Bench");
  const token = user.session.access_token;
  const orgId = await backend.createOrg(user, ORG_NAME);
  const [songId] = await backend.createSongs(user, orgId, [
    { title: TITLE, duration_seconds: 300, original_format: "mp3" },
  ]);
  const songRow = async () =>
    (await backend.request(`/rest/v1/songs?id=eq.${songId}&select=backup_status,cloud_file_id,cloud_file_hash`))[0];

  const start = async () => {
    const env = freshHome("hym-cloud-bench-");
    homes.push(env.HOME);
    const s = await startProgram({ env });
    sessions.push(s);
    await signIn(s, user, PASSWORD, ORG_NAME);
    await waitText(s, TITLE);
    return s;
  };
  const close = async (s) => {
    sessions.splice(sessions.indexOf(s), 1);
    await s.close();
  };

  // Upload: the song's file on the first computer, then the Drive connected by the deep link.
  const a = await start();
  mkdirSync(audioDir(a), { recursive: true });
  const songFile = path.join(audioDir(a), `${songId}.mp3`);
  writeFileSync(songFile, bytes);
  const { authUrl } = await edge(token, "oauth-init", { org_id: orgId, provider: "google_drive" });
  const deepLink = await followConsent(authUrl);
  // Where the time goes: the provider's folders show when the first chunk and the whole file were stored.
  const provider = path.join(backend.data, "provider");
  const seen = (dir) => new Set(existsSync(path.join(provider, dir)) ? readdirSync(path.join(provider, dir)) : []);
  const before = { uploads: seen("uploads"), files: seen("files") };
  const marks = {};
  const watch = setInterval(() => {
    const now = process.hrtime.bigint();
    const grew = (dir) => [...seen(dir)].some((name) => !before[dir].has(name));
    if (!marks.firstChunk && grew("uploads")) marks.firstChunk = now;
    if (!marks.stored && grew("files")) marks.stored = now;
  }, 5);
  const uploadStart = process.hrtime.bigint();
  await openAddress(a, deepLink);
  await a.waitFor(async () => (await songRow()).backup_status === "uploaded", {
    what: "the song backed up",
    timeout: 300000,
    interval: 5,
  });
  const upload = since(uploadStart);
  clearInterval(watch);
  const phases =
    marks.firstChunk && marks.stored
      ? {
          firstChunk: Number(marks.firstChunk - uploadStart) / 1e9,
          restOfChunks: Number(marks.stored - marks.firstChunk) / 1e9,
        }
      : null;
  const { cloud_file_id: fileId, cloud_file_hash: hash } = await songRow();
  if (hash !== sha256(bytes)) throw new Error("the recorded digest is not the file's");

  const { sessionUrl } = await edge(token, "upload-session", {
    org_id: orgId,
    filename: "curl-reference.mp3",
    size: SIZE,
    mime_type: "audio/mpeg",
  });
  const curlUpload = curl([
    "-X",
    "PUT",
    "-H",
    `Content-Range: bytes 0-${SIZE - 1}/${SIZE}`,
    "--data-binary",
    `@${songFile}`,
    sessionUrl,
  ]);
  await close(a);

  // The provider's first read of a file it has just stored is slower than the reads after it
  // (some 240 ms against 150 for curl here), and the restore used to take that first read while
  // curl took a later one. One untimed GET first puts both on the same footing.
  const warm = await edge(token, "download-url", { org_id: orgId, file_id: fileId });
  const warmTarget = path.join(homes.at(-1), "warm-up.bin");
  curl(["-H", `Authorization: Bearer ${warm.accessToken}`, warm.url], warmTarget);
  rmSync(warmTarget);

  // Restore: a second computer without the file presses the song's download button. curl's GET
  // goes before it in every other run, so that neither read always comes second.
  const curlGet = async () => {
    const { url, accessToken } = await edge(token, "download-url", { org_id: orgId, file_id: fileId });
    const target = path.join(homes.at(-1), "curl-restore.bin");
    const seconds = curl(["-H", `Authorization: Bearer ${accessToken}`, url], target);
    rmSync(target);
    return seconds;
  };
  const b = await start();
  const curlFirst = index % 2 === 1;
  let curlRestore = curlFirst ? await curlGet() : 0;
  const restored = path.join(audioDir(b), `${songId}.mp3`);
  const downloadButton = await b.find(`[data-song-id="${songId}"] button[aria-label="Baixar pro dispositivo"]`);
  // The press is timed from when the page receives it: WebDriver takes some 7 to 14 ms here to
  // deliver a click, which a user's click does not; that delay is printed on its own.
  await b.execute(`document.addEventListener("pointerdown", (event) => {
    window.__benchPress ??= performance.timeOrigin + event.timeStamp;
  }, { capture: true, once: true }); return true`);
  const clickSent = wallClock();
  await b.click(downloadButton);
  await b.waitFor(() => existsSync(restored) && statSync(restored).size === SIZE, {
    what: "the restored file",
    timeout: 300000,
    interval: 2,
  });
  const restoredAt = wallClock();
  const pressed = await b.execute("return window.__benchPress ?? null");
  if (typeof pressed !== "number") throw new Error("the page saw no press of the download button");
  const restore = (restoredAt - pressed) / 1000;
  const clickDelivery = (pressed - clickSent) / 1000;
  if (sha256(readFileSync(restored)) !== hash) throw new Error("the restored file differs");

  if (!curlFirst) curlRestore = await curlGet();
  await close(b);
  return { upload, curlUpload, phases, restore, curlRestore, clickDelivery };
}

try {
  const results = [];
  for (let i = 0; i < RUNS; i += 1) {
    const r = await run(i);
    results.push(r);
    console.log(
      `run ${i + 1}/${RUNS}: upload ${ms(r.upload)} (curl ${ms(r.curlUpload)}), restore ${ms(r.restore)} (curl ${ms(r.curlRestore)})`,
    );
  }
  const of = (key) => median(results.map((r) => r[key]));
  const upload = of("upload");
  const curlUpload = of("curlUpload");
  const restore = of("restore");
  const curlRestore = of("curlRestore");
  const split = results.filter((r) => r.phases).map((r) => r.phases);
  const runs = `median of ${RUNS} run${RUNS === 1 ? "" : "s"}`;
  console.log(`upload of ${SIZE / MB} MB through the program: ${rate(upload)} (${runs})`);
  console.log(`curl PUT of the same file:           ${rate(curlUpload)}`);
  // The machine is shared: each run's own ratio, taken a moment apart, varies less than the times.
  const ratio = (ours, theirs) => median(results.map((r) => r[ours] / r[theirs])).toFixed(2);
  console.log(`ratio (program time / curl time):    ${(upload / curlUpload).toFixed(2)}`);
  console.log(`median of the runs' own ratios:      ${ratio("upload", "curlUpload")}`);
  if (split.length > 0) {
    console.log(
      `  of which: until the first chunk was stored ${ms(median(split.map((p) => p.firstChunk)))}, the rest of the chunks ${ms(median(split.map((p) => p.restOfChunks)))}`,
    );
  }
  console.log(`restore of ${SIZE / MB} MB through the program: ${rate(restore)} (${runs})`);
  console.log(`curl GET of the same file:            ${rate(curlRestore)}`);
  console.log(`ratio (program time / curl time):     ${(restore / curlRestore).toFixed(2)}`);
  console.log(`median of the runs' own ratios:       ${ratio("restore", "curlRestore")}`);
  console.log(`  WebDriver's delivery of the click, not counted: ${ms(of("clickDelivery"))}`);
} finally {
  for (const s of sessions) await s.close();
  for (const home of homes) rmSync(home, { recursive: true, force: true });
  await backend.dispose();
}
