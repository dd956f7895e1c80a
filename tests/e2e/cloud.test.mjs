// Cloud backup in the real program against the backend stand-in and its fake provider. An
// administrator presses "Conectar Google Drive": the shell's opener is a small program that
// records the consent address, the test follows the consent as a browser would and hands the
// deep link back by a second start of the program. The songs then back up in the background and
// the library shows it; a member on a second computer (another data folder) restores a song with
// its digest checked, and one whose stored bytes were changed is refused. The provider's side then
// revokes the grant and fills the drive, as a user's own Drive would. Every state of the
// integrations tab is photographed into out/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import {
  audioDir,
  bodyText,
  button,
  click,
  createOrganisation,
  followConsent,
  navLink,
  openAddress,
  recordingOpener,
  requireSignInScreen,
  signIn,
  signUp,
  tokenOf as tokenWith,
  type,
  waitText,
} from "./cloudFlow.mjs";
import { freshHome, startBackend, startProgram } from "./harness.mjs";

const PASSWORD = "senha-segura-1";
const stamp = Date.now().toString(36);
const ana = { name: "Ana Souza", email: `ana-cloud-${stamp}@igreja.test` };
const bruno = { name: "Bruno Lima", email: `bruno-cloud-${stamp}@igreja.test` };
const ORG_NAME = `Igreja Nuvem ${stamp}`;
const SONGS = [
  { title: "Hino da Manhã", frequency: 440 },
  { title: "Canção da Tarde", frequency: 660 },
  { title: "Louvor da Noite", frequency: 880 },
];

let backend;
let a; // the administrator's computer
let b; // a member's computer
let opener;

before(async () => {
  backend = await startBackend();
  const homeA = freshHome("hym-cloud-a-");
  opener = recordingOpener(homeA.HOME);
  a = await startProgram({ env: { ...homeA, ...opener.env }, binary: opener.binary });
  b = await startProgram({ env: freshHome("hym-cloud-b-") });
  for (const s of [a, b]) await requireSignInScreen(s);
});

after(async () => {
  await a?.close();
  await b?.close();
  await backend?.dispose();
});

/** The integrations tab, mounted afresh (so it reads the account and asks for the quota again). */
async function openIntegrations(s) {
  await click(s, navLink("Biblioteca"));
  await s.waitFor(async () => (await s.path()) === "/library", { what: "the library" });
  await click(s, navLink("Organização"));
  await click(s, `//button[@role='tab'][contains(normalize-space(.), 'Integrações')]`);
}

async function openLibrary(s) {
  await click(s, navLink("Biblioteca"));
  await s.waitFor(async () => (await s.path()) === "/library", { what: "the library" });
  for (const song of SONGS) await waitText(s, song.title);
}

const tokenOf = (user) => tokenWith(user, PASSWORD);

const songRows = () =>
  backend.request(
    `/rest/v1/songs?org_id=eq.${orgId}&select=id,title,backup_status,cloud_file_id,cloud_file_hash&order=title`,
  );

async function waitAllUploaded(what, previous = new Map()) {
  return a.waitFor(
    async () => {
      const rows = await songRows();
      const done =
        rows.length === SONGS.length &&
        rows.every((r) => r.backup_status === "uploaded" && r.cloud_file_id && r.cloud_file_id !== previous.get(r.id));
      return done && rows;
    },
    { what, timeout: 60000, interval: 250 },
  );
}

/** The n-th consent address the program opened, followed as a browser would, and its deep link handed back. */
async function connectThroughBrowser(nth) {
  const deepLink = await followConsent(await opener.opened(a, nth));
  assert.equal(deepLink, `hymnarion://oauth-success?org_id=${orgId}`);
  await openAddress(a, deepLink);
}

/** A statement on the stand-in's database, for what happens on the provider's side of the drive. */
function providerSql(sql) {
  const port = readFileSync(path.join(backend.data, "pg", "postmaster.pid"), "utf8")
    .split("\n")[3]
    .trim();
  const psql = [
    "psql",
    "-X",
    "-q",
    "-v",
    "ON_ERROR_STOP=1",
    "-h",
    path.join(backend.data, "run"),
    "-p",
    port,
    "-U",
    "postgres",
    "-d",
    "postgres",
    "-c",
    sql,
  ];
  if (process.getuid() === 0) execFileSync("runuser", ["-u", "postgres", "--", ...psql]);
  else execFileSync(psql[0], psql.slice(1));
}

const folderOf = () => `(SELECT app_folder_id FROM public.cloud_storage_accounts WHERE org_id = '${orgId}')`;
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

function mp3(frequency) {
  return execFileSync("ffmpeg", [
    "-v",
    "error",
    "-f",
    "lavfi",
    "-i",
    `sine=frequency=${frequency}:duration=3`,
    "-q:a",
    "9",
    "-f",
    "mp3",
    "-",
  ]);
}

// ---- the story ----

let orgId;
const files = new Map(); // song id → the bytes of its file on the administrator's computer

test("an administrator's songs wait for a backup while no Drive is connected", async () => {
  await signUp(a, ana, PASSWORD);
  orgId = await createOrganisation(a, ORG_NAME);

  // Songs downloaded earlier on this computer: rows on the backend, files in the song folder.
  const ownerId = JSON.parse(Buffer.from((await tokenOf(ana)).split(".")[1], "base64url")).sub;
  const created = await backend.createSongs(
    { user: { id: ownerId }, session: { access_token: await tokenOf(ana) } },
    orgId,
    SONGS.map((song) => ({ title: song.title, duration_seconds: 3, original_format: "mp3" })),
  );
  await openLibrary(a);
  mkdirSync(audioDir(a), { recursive: true });
  created.forEach((id, i) => {
    const bytes = mp3(SONGS[i].frequency);
    files.set(id, bytes);
    writeFileSync(path.join(audioDir(a), `${id}.mp3`), bytes);
  });
  // Each song carries the dot of a song without a backup.
  await a.waitFor(
    async () => (await a.execute("return document.querySelectorAll('[data-backup-badge]').length")) === SONGS.length,
    {
      what: "a backup dot on every song",
    },
  );
  await waitText(a, "Sem backup configurado");
  await a.screenshot("cloud-library-no-backup");

  await openIntegrations(a);
  await waitText(a, "Drive ainda não configurado");
  await waitText(a, "Atenção na tela do Google");
  await a.screenshot("cloud-tab-disconnected");
});

test("connecting goes through the browser and the deep link, and the songs back up by themselves", async () => {
  // A backend that is slow to answer keeps the card in its connecting state long enough to see it.
  const gateway = Number(readFileSync(path.join(backend.data, "gateway.pid"), "utf8"));
  process.kill(-gateway, "SIGSTOP"); // the gateway's process group
  try {
    await click(a, button("Conectar Google Drive"));
    await waitText(a, "Abrindo navegador… autorize no Google e volte pro app.");
    await a.screenshot("cloud-tab-connecting");
  } finally {
    process.kill(-gateway, "SIGCONT");
  }
  await connectThroughBrowser(1);
  await waitText(a, "Conectado");
  await waitText(a, 'pasta "Hymnarion"');
  await waitText(a, "usados");

  const rows = await waitAllUploaded("every song backed up in the background");
  for (const row of rows)
    assert.equal(row.cloud_file_hash, sha256(files.get(row.id)), `the digest recorded for ${row.title}`);
  await openIntegrations(a);
  await waitText(a, `${SONGS.length} músicas`);
  await a.screenshot("cloud-tab-connected");

  await openLibrary(a);
  await a.waitFor(
    async () => (await a.execute("return document.querySelectorAll('[data-backup-badge]').length")) === 0,
    {
      what: "no backup dot left in the library",
    },
  );
  assert.ok(!(await bodyText(a)).includes("Sem backup configurado"));
  await a.screenshot("cloud-library-backed-up");
});

test("a member on another computer restores a song with its digest checked", async () => {
  // Bruno joins with an invite code; he may not manage the integration.
  const brunoUp = await backend.signUp(bruno.email, PASSWORD, bruno.name);
  const invite = await backend.request("/rest/v1/rpc/create_invite_code", {
    method: "POST",
    token: await tokenOf(ana),
    body: { p_org_id: orgId, p_label: null, p_expires_at: null },
  });
  const joined = await backend.request("/rest/v1/rpc/redeem_invite_code", {
    method: "POST",
    token: brunoUp.session.access_token,
    body: { p_code: invite.code },
  });
  assert.equal(joined.ok, true, JSON.stringify(joined));

  await signIn(b, bruno, PASSWORD, ORG_NAME);
  await openLibrary(b);

  const rows = await songRows();
  const [good, tampered] = rows;
  // Someone changed the stored bytes of one song at the provider, keeping its size.
  const stored = path.join(backend.data, "provider", "files", tampered.cloud_file_id);
  writeFileSync(stored, randomBytes(readFileSync(stored).length));

  const downloadButton = (id) => `//div[@data-song-id='${id}']//button[@aria-label='Baixar pro dispositivo']`;
  await click(b, downloadButton(tampered.id));
  await waitText(b, "Não foi possível baixar do Drive. Tente novamente.");
  const leftovers = () => (existsSync(audioDir(b)) ? readdirSync(audioDir(b)) : []);
  assert.deepEqual(
    leftovers().filter((name) => name.startsWith(tampered.id)),
    [],
    "nothing of the refused download stays",
  );

  await click(b, downloadButton(good.id));
  await waitText(b, "Música baixada");
  const restored = path.join(audioDir(b), `${good.id}.mp3`);
  await b.waitFor(() => existsSync(restored), { what: "the restored song file" });
  assert.equal(sha256(readFileSync(restored)), good.cloud_file_hash);
  assert.equal(sha256(readFileSync(restored)), sha256(files.get(good.id)));
  assert.deepEqual(leftovers().sort(), [`${good.id}.mp3`]);
  await b.screenshot("cloud-library-restored");

  await openIntegrations(b);
  await waitText(b, "Conectado");
  // The list's title is set in capitals by its style, so the tab's text is read as written.
  const tabText = () => b.execute(`return document.querySelector("[data-tab='integrations']")?.textContent ?? ""`);
  await b.waitFor(async () => /Admins desta organização.*Ana Souza.*· Dono/.test(await tabText()), {
    what: "the admin list",
  });
  assert.ok(!(await bodyText(b)).includes("Trocar conta"), "a member sees no swap button");
  await b.screenshot("cloud-tab-connected-member");
});

test("a grant revoked at the provider shows the expired card, and reconnecting backs up again", async () => {
  const before = new Map((await songRows()).map((r) => [r.id, r.cloud_file_id]));
  providerSql(`UPDATE gateway.provider_accounts SET revoked = true WHERE folder_id = ${folderOf()}`);
  await openIntegrations(a);
  await waitText(a, "Conexão expirou");
  await waitText(a, "token revogado ou expirado no Google");
  await a.screenshot("cloud-tab-expired");

  await click(a, button("Reconectar Google Drive"));
  await connectThroughBrowser(2);
  await waitText(a, "Conectado");
  // Another account: the backend sets the songs back to pending and they go up to the new drive.
  await waitAllUploaded("every song backed up to the new account", before);
  await waitText(a, "usados");
});

test("a full drive shows the full card until there is room again", async () => {
  // Other files fill the drive to its limit.
  providerSql(
    `INSERT INTO gateway.provider_files (id, folder_id, name, size) SELECT 'e2e-other-files', ${folderOf()}, 'outros.bin', 16106127360`,
  );
  await openIntegrations(a);
  await waitText(a, "Drive cheio — backup pausado automaticamente");
  await waitText(a, "sem espaço");
  await a.screenshot("cloud-tab-full");

  providerSql("DELETE FROM gateway.provider_files WHERE id = 'e2e-other-files'");
  await openIntegrations(a);
  await waitText(a, "Conectado");
  await waitText(a, "livres");
});

test("swapping and disconnecting ask first, and disconnecting leaves the connect card", async () => {
  await click(a, button("Trocar conta"));
  await waitText(a, "Trocar a conta do Drive");
  await a.screenshot("cloud-swap-dialog");
  await click(a, button("Cancelar"));

  await click(a, button("Desconectar"));
  await waitText(a, "Desconectar o Drive?");
  await type(a, "//input[@placeholder='digite \"desconectar\" pra confirmar']", "desconectar");
  await a.screenshot("cloud-disconnect-dialog");
  const confirm = `(//div[@role='dialog']//button[normalize-space(.)='Desconectar'])[last()]`;
  await click(a, confirm);
  await waitText(a, "Drive desconectado");
  await waitText(a, "Drive ainda não configurado");
});
