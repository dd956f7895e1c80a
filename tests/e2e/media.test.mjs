// The media pipeline in the real program: the yt-dlp stand-in and a padded copy of Debian's
// ffmpeg are installed where the tool installers keep them, the backend stand-in serves the
// accounts, songs and video pages. One part runs the pipeline and the downloads dock inside
// the program's own page (web/media/testing/e2eBundle.tsx), so every call crosses the real
// host; another signs in through the application and checks its boot-time duration pass.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { randomBytes } from "node:crypto";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { freshHome, installFakeTools, outDir, repoRoot, startBackend, startProgram } from "./harness.mjs";

const bundleDir = path.join(outDir, "media-page");
const email = (prefix) => `${prefix}-${randomBytes(4).toString("hex")}@example.com`;

function installTools(env) {
  const appData = installFakeTools(env);
  const audio = path.join(appData, "audio");
  return { appData, audio, fixture: path.join(appData, "bin", "yt-dlp-fixture.m4a") };
}

let backend;
before(async () => {
  backend = await startBackend();
});
after(async () => {
  await backend?.dispose();
});

describe("downloads, the dock and the tools inside the program's page", () => {
  let s;
  let audio;
  let toolDir;
  let home;
  let songs;
  const entries = () => s.execute("return window.hymMedia.entries()");
  const songFiles = (id) =>
    existsSync(audio)
      ? readdirSync(audio)
          .filter((f) => f.startsWith(id))
          .sort()
      : [];
  const summary = () =>
    s.execute(`return document.querySelector("#media-e2e [aria-live=polite]")?.textContent ?? null`);
  const row = (id) => `#media-e2e [data-song-id="${id}"]`;
  const call = (name, ...args) =>
    s.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.hymMedia[arguments[0]](...arguments[1]).then((value) => done({ value }), (e) => done({ error: String(e?.message ?? e) }));`,
      [name, args],
    );
  const dockShot = (name) => s.screenshot(name);

  before(async () => {
    execFileSync("npx", ["vite", "build", "--logLevel", "error", "-c", "media/testing/e2e.vite.config.ts"], {
      cwd: path.join(repoRoot, "web"),
      env: { ...process.env, HYM_MEDIA_PAGE_OUT: bundleDir, VITE_VIDEO_SITE_BASE: `${backend.url}/videosite` },
    });
    const address = email("media");
    const owner = await backend.signUp(address, "segredo123", "Dona da Mídia");
    const orgId = await backend.createOrg(owner, "Igreja da Mídia");
    const [slow, quick, failing, hanging] = await backend.createSongs(owner, orgId, [
      { title: "Grande é o Senhor", youtube_url: "https://www.youtube.com/watch?v=slowVideo01" },
      { title: "Santo", youtube_url: "https://youtu.be/okVideo0002" },
      { title: "Digno", youtube_url: "https://www.youtube.com/watch?v=failVideo01" },
      { title: "Oceanos", youtube_url: "https://youtu.be/hangVideo01" },
    ]);
    songs = { slow, quick, failing, hanging };

    const env = freshHome("hym-e2e-media-");
    home = env.HOME;
    mkdirSync(path.join(home, "Downloads"), { recursive: true });
    let appData;
    ({ appData, audio } = installTools(env));
    toolDir = path.join(appData, "bin");
    s = await startProgram({ env });
    await s.waitFor(() => s.execute("return document.readyState === 'complete' && !!window.__HYM_IPC__"), {
      what: "the start page",
    });
    await s.cmd("POST", "/timeouts", { script: 120_000 });
    await s.execute(`${readFileSync(path.join(bundleDir, "media-page.js"), "utf8")}\nreturn true;`);
    const signedIn = await call("signIn", address, "segredo123", orgId);
    assert.equal(signedIn.error, undefined);
  });
  after(async () => {
    await s?.close();
  });

  test("songs download one at a time with their progress in the dock, land in the audio folder and get their duration", async () => {
    await s.execute(
      `window.hymMedia.enqueue(arguments[0], "https://www.youtube.com/watch?v=slowVideo01", "Grande é o Senhor");
                     window.hymMedia.enqueue(arguments[1], "https://youtu.be/okVideo0002", "Santo");`,
      [songs.slow, songs.quick],
    );
    await s.waitFor(async () => (await summary()) === "1 baixando · 1 na fila", { what: "the dock's summary" });
    await s.waitFor(async () => (await entries())[0]?.progress > 0.3, { what: "progress" });
    await dockShot("media-dock-downloading");
    await s.click(await s.find("#media-e2e section > button"));
    await s.find(`${row(songs.slow)}`);
    const badge = await s.execute(`return document.querySelector(arguments[0]).textContent`, [row(songs.quick)]);
    assert.equal(badge, "♪Santona fila");
    await dockShot("media-dock-expanded");
    // The slow download waits halfway until it is let go.
    writeFileSync(path.join(toolDir, "slowVideo01.go"), "");
    await s.waitFor(async () => (await s.execute("return window.hymMedia.completed")).length === 2, {
      what: "both downloads",
      timeout: 30000,
    });
    assert.deepEqual(await s.execute("return window.hymMedia.completed"), [songs.slow, songs.quick]);
    assert.deepEqual(songFiles(songs.slow), [`${songs.slow}.m4a`]);
    assert.deepEqual(songFiles(songs.quick), [`${songs.quick}.m4a`]);
    await s.waitFor(async () => (await summary()) === null, { what: "the dock to leave" });

    // Debian's ffmpeg measured the 6-second file; the length is stored locally and on the backend.
    await s.waitFor(async () => (await call("localDuration", songs.slow)).value === 6, { what: "the local duration" });
    await s.waitFor(
      async () =>
        (await backend.request(`/rest/v1/songs?select=duration_seconds&id=eq.${songs.slow}`))[0]?.duration_seconds ===
        6,
      { what: "the backend duration" },
    );
  });

  test("a failing download retries after 2 s and 8 s, then stays as a failure with Tentar de novo", async () => {
    await s.execute(`window.hymMedia.enqueue(arguments[0], "https://www.youtube.com/watch?v=failVideo01", "Digno")`, [
      songs.failing,
    ]);
    await s.waitFor(async () => (await entries())[0]?.state === "retrying", { what: "the first retry" });
    assert.equal(await summary(), "1 tentando");
    const retryRow = await s.execute(`return document.querySelector(arguments[0])?.textContent`, [row(songs.failing)]);
    assert.equal(retryRow, "♪Digno" + "retry 1/3" + "Falha ao baixar o áudio. Tente novamente.");
    await dockShot("media-dock-retrying");
    await s.waitFor(async () => (await entries())[0]?.state === "error", { what: "the final failure", timeout: 30000 });
    const [failed] = await entries();
    assert.equal(failed.retryCount, 2);
    assert.equal(failed.error, "Falha ao baixar o áudio. Tente novamente.");
    assert.equal(await summary(), "1 falhou");
    assert.equal(
      await s.execute(`return document.querySelector("#media-e2e section").style.borderColor`),
      "rgba(239, 68, 68, 0.3)",
    );
    await s.find(`${row(songs.failing)} button[aria-label="Tentar de novo"]`);
    await dockShot("media-dock-failed");
    assert.deepEqual(songFiles(songs.failing), []);

    await s.click(await s.find(`${row(songs.failing)} button[aria-label="Tentar de novo"]`));
    // The new series starts again from its first attempt; its first failure waits 2 s for a retry.
    await s.waitFor(async () => (await entries())[0]?.state === "retrying", { what: "the new series' first retry" });
    assert.equal((await entries())[0].retryCount, 1);
    await s.click(await s.find(`${row(songs.failing)} button[aria-label="Cancelar"]`));
    await s.waitFor(async () => (await entries()).length === 0, { what: "the dismissed row" });
  });

  test("cancelling a running download removes its row and its partial file", async () => {
    await s.execute(`window.hymMedia.enqueue(arguments[0], "https://youtu.be/hangVideo01", "Oceanos")`, [
      songs.hanging,
    ]);
    await s.waitFor(() => songFiles(songs.hanging).includes(`${songs.hanging}.m4a.part`), { what: "the partial file" });
    await dockShot("media-dock-hanging");
    await s.click(await s.find(`${row(songs.hanging)} button[aria-label="Cancelar"]`));
    await s.waitFor(async () => (await entries()).length === 0, { what: "the row to go" });
    assert.deepEqual(await s.execute("return window.hymMedia.canceled.slice(-1)"), [songs.hanging]);
    await s.waitFor(() => songFiles(songs.hanging).length === 0, { what: "the partial file to go", timeout: 10000 });
  });

  test("an MP3 export lands in the download folder, and a second one beside it", async () => {
    const first = await call("exportSongToMp3", songs.slow, "Grande é o Senhor: ao vivo");
    assert.deepEqual(first, { value: path.join(home, "Downloads", "Grande é o Senhor_ ao vivo.mp3") });
    const second = await call("exportSongToMp3", songs.slow, "Grande é o Senhor: ao vivo");
    assert.deepEqual(second, { value: path.join(home, "Downloads", "Grande é o Senhor_ ao vivo (2).mp3") });
    const probe = execFileSync("ffprobe", [
      "-v",
      "error",
      "-show_entries",
      "stream=codec_name",
      "-of",
      "csv=p=0",
      first.value,
    ])
      .toString()
      .trim();
    assert.equal(probe, "mp3");
    assert.deepEqual(await call("exportSongToMp3", songs.failing, "Digno"), {
      error: "Arquivo de áudio não encontrado. Baixe a música primeiro.",
    });
  });

  test("links, searches and previews go to the stand-in's video pages through the host's HTTP client", async () => {
    const meta = await call("fetchYoutubeMetadata", "youtu.be/GrandeSenh1");
    assert.deepEqual(meta.value, {
      title: "Grande é o Senhor (ao vivo)",
      artist: "Ministério Fonte",
      thumbnail_url: "https://i.ytimg.com/vi/GrandeSenh1/mqdefault.jpg",
      duration_seconds: 0,
      normalizedUrl: "https://youtu.be/GrandeSenh1",
    });
    const fallback = await call("fetchYoutubeMetadata", "https://www.youtube.com/watch?v=NaoExiste01");
    assert.equal(fallback.value.title, "Título de NaoExiste01");
    const found = await call("searchYoutube", "louvor");
    assert.deepEqual(
      found.value.map((r) => r.id),
      ["GrandeSenh1", "SantoSanto1", "Aleluia_-01", "Digno-E-o01", "ComoEBom001"],
    );
    const viaYtDlp = await call("searchYoutube", "sem videos");
    assert.deepEqual(
      viaYtDlp.value.map((r) => r.id),
      ["BuscaUm0001", "BuscaDois01", "BuscaTres01"],
    );
    const preview = await call("getPreviewUrl", "GrandeSenh1");
    assert.equal(preview.value, `${backend.url}/videosite/media/GrandeSenh1.m4a`);
    const ranged = await fetch(preview.value, { headers: { Range: "bytes=0-99" } });
    assert.equal(ranged.status, 206);
  });
});

describe("the application's boot-time duration pass", () => {
  test("measures the downloaded songs, corrects stored lengths off by more than 5 % and removes orphaned files", async () => {
    const address = email("boot");
    const owner = await backend.signUp(address, "segredo123", "Dono do Boot");
    const orgId = await backend.createOrg(owner, "Igreja do Boot");
    const [missing, wrong, close, absent] = await backend.createSongs(owner, orgId, [
      { title: "Sem duração" },
      { title: "Duração errada", duration_seconds: 100 },
      { title: "Quase certa", duration_seconds: 6 },
      { title: "Sem arquivo" },
    ]);
    const env = freshHome("hym-e2e-media-boot-");
    const { audio, fixture } = installTools(env);
    mkdirSync(audio, { recursive: true });
    for (const id of [missing, wrong, close]) copyFileSync(fixture, path.join(audio, `${id}.m4a`));
    const orphan = "7f6e5d4c-3b2a-4190-8f7e-6d5c4b3a2910.m4a";
    writeFileSync(path.join(audio, orphan), "old");
    writeFileSync(path.join(audio, "leia-me.txt"), "do usuário");

    const s = await startProgram({ env });
    try {
      await s.signInTo(address, "segredo123", orgId);

      const durations = async () =>
        Object.fromEntries(
          (await backend.request(`/rest/v1/songs?select=id,duration_seconds&org_id=eq.${orgId}`)).map((r) => [
            r.id,
            r.duration_seconds,
          ]),
        );
      await s.waitFor(
        async () => {
          const d = await durations();
          return d[missing] === 6 && d[wrong] === 6;
        },
        { what: "the durations on the backend", timeout: 30000 },
      );
      const d = await durations();
      assert.equal(d[close], 6);
      assert.equal(d[absent], null);
      // The local rows are written first; a synchronisation pass that a realtime change starts may
      // briefly copy an older backend row over one, and the next pass brings the new one.
      const local = async () => {
        const rows = await s.invoke("plugin:sql|select", {
          db: "sqlite:hymnarion.db",
          query: "SELECT id, duration_seconds FROM songs WHERE org_id = $1",
          values: [orgId],
        });
        const byId = Object.fromEntries(rows.value.map((r) => [r.id, r.duration_seconds]));
        return [byId[missing], byId[wrong], byId[close], byId[absent]];
      };
      await s.waitFor(async () => JSON.stringify(await local()) === JSON.stringify([6, 6, 6, null]), {
        what: "the local durations",
      });
      await s.waitFor(() => s.execute(`return localStorage.getItem("hymnarion_duration_reconciled_v2") !== null`), {
        what: "the reconcile flag",
      });
      assert.deepEqual(
        readdirSync(audio).sort(),
        [`${close}.m4a`, `${missing}.m4a`, `${wrong}.m4a`, "leia-me.txt"].sort(),
      );
      await s.screenshot("media-boot-durations");
    } finally {
      await s.close();
    }
  });
});
