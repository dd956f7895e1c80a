// Updates as a signed-in user meets them: the feed over https on loopback (a throw-away CA that
// the program trusts through its environment), an update signed with a throw-away key found at
// boot, downloaded, installed over the program file and relaunched with its window focused; and
// an update with a forged signature refused. The program runs from a copy in a temp folder.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { copyFileSync, mkdtempSync, readFileSync, readlinkSync, rmSync, statSync, writeFileSync } from "node:fs";
import https from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { buildDir, freshHome, startBackend, startProgram } from "./harness.mjs";

// A build of the program that takes its update feed and signing key from the environment.
const testProgram = path.join(buildDir, "test-programs", "hymnarion_updater_from_env");
const CURRENT = "0.20.2";
const OFFERED = "0.20.3";

const work = mkdtempSync(path.join(tmpdir(), "hym-e2e-update-"));

/** A CA and a certificate for 127.0.0.1 that it signed; answers the files' paths. */
function makeCertificates() {
  const file = (name) => path.join(work, name);
  const openssl = (...args) => execFileSync("openssl", args, { stdio: "pipe" });
  openssl(
    "req",
    "-x509",
    "-newkey",
    "ec",
    "-pkeyopt",
    "ec_paramgen_curve:P-256",
    "-nodes",
    "-days",
    "2",
    "-subj",
    "/CN=Hymnarion test CA",
    "-keyout",
    file("ca.key"),
    "-out",
    file("ca.pem"),
  );
  openssl(
    "req",
    "-newkey",
    "ec",
    "-pkeyopt",
    "ec_paramgen_curve:P-256",
    "-nodes",
    "-subj",
    "/CN=127.0.0.1",
    "-keyout",
    file("server.key"),
    "-out",
    file("server.csr"),
  );
  writeFileSync(
    file("server.ext"),
    "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n",
  );
  openssl(
    "x509",
    "-req",
    "-in",
    file("server.csr"),
    "-CA",
    file("ca.pem"),
    "-CAkey",
    file("ca.key"),
    "-CAcreateserial",
    "-days",
    "2",
    "-extfile",
    file("server.ext"),
    "-out",
    file("server.pem"),
  );
  return { ca: file("ca.pem"), key: file("server.key"), cert: file("server.pem") };
}

/** A throw-away minisign key: its public-key file as Base64 (the program's setting) and a signer. */
function makeSigningKey(keyId = randomBytes(8)) {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const keyLine = Buffer.concat([Buffer.from("Ed"), keyId, raw]).toString("base64");
  const keyFile = `untrusted comment: minisign public key ${keyId.toString("hex").toUpperCase()}\n${keyLine}\n`;
  /** The Base64 of a signature file over `data` (prehashed with BLAKE2b-512, as minisign does by default). */
  const signFile = (data, fileName) => {
    const signature = sign(null, createHash("blake2b512").update(data).digest(), privateKey);
    const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${fileName}\thashed`;
    const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), privateKey);
    const text = [
      "untrusted comment: signature from minisign secret key",
      Buffer.concat([Buffer.from("ED"), keyId, signature]).toString("base64"),
      `trusted comment: ${trusted}`,
      global.toString("base64"),
      "",
    ].join("\n");
    return Buffer.from(text).toString("base64");
  };
  return { keyId, pubkey: Buffer.from(keyFile).toString("base64"), signFile };
}

/**
 * The update feed: `offer` is what latest.json announces next (null: the current version, so no
 * update). The file is sent in slices, as a real download takes a moment, once the test has let
 * it go (`feed.hold()` keeps the next download waiting until the function it answers is called).
 */
function startFeed(certs) {
  const feed = { offer: null, downloads: 0, checks: 0, held: Promise.resolve() };
  feed.hold = () => {
    let release;
    feed.held = new Promise((resolve) => (release = resolve));
    return release;
  };
  const send = (offer, res) => {
    res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": offer.bytes.length });
    const slices = 20;
    const size = Math.ceil(offer.bytes.length / slices);
    let sent = 0;
    const timer = setInterval(() => {
      res.write(offer.bytes.subarray(sent, sent + size));
      sent += size;
      if (sent >= offer.bytes.length) {
        clearInterval(timer);
        res.end();
      }
    }, 100);
  };
  const server = https.createServer({ key: readFileSync(certs.key), cert: readFileSync(certs.cert) }, (req, res) => {
    if (req.url === "/app-releases/latest.json") {
      feed.checks++;
      const offer = feed.offer;
      const body = offer
        ? {
            version: offer.version,
            notes: "Correções",
            pub_date: new Date().toISOString(),
            platforms: {
              "linux-x86_64": { url: `${feed.base}/files/hymnarion-${offer.version}`, signature: offer.signature },
            },
          }
        : { version: CURRENT, platforms: {} };
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify(body));
      return;
    }
    const offer = feed.offer;
    if (offer && req.url === `/files/hymnarion-${offer.version}`) {
      feed.downloads++;
      // Once fetched, the feed announces the current version again, so the relaunched program stays.
      feed.offer = null;
      void feed.held.then(() => send(offer, res));
      return;
    }
    res.writeHead(404).end();
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      feed.base = `https://127.0.0.1:${server.address().port}`;
      feed.close = () => new Promise((r) => server.close(r));
      resolve(feed);
    });
  });
}

let backend;
let feed;
let certs;
let key;
before(async () => {
  certs = makeCertificates();
  key = makeSigningKey();
  feed = await startFeed(certs);
  backend = await startBackend();
});
after(async () => {
  await feed?.close();
  await backend?.dispose();
  rmSync(work, { recursive: true, force: true });
});

const email = (prefix) => `${prefix}-${randomBytes(4).toString("hex")}@example.com`;

/** A copy of the program in a folder of its own; the build's program is never replaced. */
function programCopy(name) {
  const dir = mkdtempSync(path.join(work, `${name}-`));
  const file = path.join(dir, "hymnarion");
  copyFileSync(testProgram, file);
  execFileSync("chmod", ["755", file]);
  return file;
}

const RELAUNCH_FOCUS_KEY = "hymnarion_relaunch_focus_pending";
const RELAUNCH_FLAG_RECORD_KEY = "hym_test_relaunch_flag_record";

/**
 * Runs at the start of every page of the programs under test, the relaunched ones too:
 * - until the page is ready, its boot's limits (the update check's 3 s, the splash's 5-s fallback)
 *   run 20 times longer: a busy machine must not make the boot give up the check that the test is
 *   about, nor take the splash's status away before the test has seen it;
 * - every store and removal of the relaunch flag is recorded beside it (`relaunchFlagRecord`).
 */
const TEST_PAGE_SCRIPT = `(() => {
  const plain = window.setTimeout;
  let booting = true;
  window.addEventListener("hymnarion-ready", () => { booting = false; });
  window.setTimeout = function (fn, ms, ...rest) {
    return plain.call(window, fn, booting && (ms === 3000 || ms === 5000) ? ms * 20 : ms, ...rest);
  };
  const flag = ${JSON.stringify(RELAUNCH_FOCUS_KEY)}, record = ${JSON.stringify(RELAUNCH_FLAG_RECORD_KEY)};
  const { setItem, removeItem, getItem } = Storage.prototype;
  const note = (storage, entry) => setItem.call(storage, record, (getItem.call(storage, record) ?? "") + entry);
  Storage.prototype.setItem = function (key, value) {
    if (key === flag) note(this, "set " + value + ";");
    return setItem.call(this, key, value);
  };
  Storage.prototype.removeItem = function (key) {
    if (key === flag && getItem.call(this, flag) !== null) note(this, "removed;");
    return removeItem.call(this, key);
  };
})();`;
const testPageScriptFile = path.join(work, "test-page.js");
writeFileSync(testPageScriptFile, TEST_PAGE_SCRIPT);

function programEnv() {
  return {
    ...freshHome("hym-e2e-update-home-"),
    HYM_TEST_PAGE_SCRIPT: testPageScriptFile,
    HYM_TEST_UPDATER_ENDPOINT: `${feed.base}/app-releases/latest.json`,
    HYM_TEST_UPDATER_PUBKEY: key.pubkey,
    SSL_CERT_FILE: certs.ca,
    CURL_CA_BUNDLE: certs.ca,
  };
}

/** Signs the user in on a first start, so that the next start boots a session. */
async function signInOnce(binary, env, address) {
  const s = await startProgram({ binary, env });
  try {
    await s.waitFor(async () => (await s.path()) === "/login", { what: "/login", timeout: 15000 });
    await s.type(await s.find('input[name="email"]'), address);
    await s.type(await s.find('input[name="password"]'), "segredo123");
    await s.click(await s.findByText("button[type=submit]", "Entrar"));
    await s.waitFor(async () => (await s.path()) === "/org", { what: "/org after sign-in" });
  } finally {
    await s.close();
  }
}

/** A new user signed in on a copy of the program (with its own home); the feed's count starts afresh. */
async function signedInCopy(name) {
  const owner = await backend.signUp(email(name), "segredo123", "Dono da Igreja");
  const binary = programCopy(name);
  const env = programEnv();
  await signInOnce(binary, env, owner.email);
  feed.downloads = 0;
  return { owner, binary, env };
}

/** The program's pid: the child of the driver that runs the given program file. */
function programPid(driverPid, binary) {
  const out = execFileSync("pgrep", ["-P", String(driverPid)], { encoding: "utf8" }).trim();
  return out.split("\n").find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0] === binary;
    } catch {
      return false;
    }
  });
}

function visibleWindow(pid) {
  try {
    return (
      execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], { encoding: "utf8" })
        .trim()
        .split("\n")[0] || null
    );
  } catch {
    return null; // no window (yet)
  }
}

/** A local-storage item of the program's page as stored on disk (WebKit writes it within a second), or null. */
function storedItem(env, key) {
  const file = path.join(
    env.XDG_DATA_HOME,
    "com.hymnarion.app",
    "webview",
    "data",
    "localstorage",
    "app_localhost_0.localstorage",
  );
  const hex = execFileSync("sqlite3", ["-readonly", file, `SELECT hex(value) FROM ItemTable WHERE key = '${key}'`], {
    encoding: "utf8",
  }).trim();
  return hex ? Buffer.from(hex, "hex").toString("utf16le") : null;
}

/**
 * What the test page script recorded of the relaunch flag, in order: "set 1;" when a page stored
 * it, "removed;" when a page took it away. It is kept in the page's own storage, so it lasts as
 * long as the flag would and no look at the disk can come too late for it.
 */
function relaunchFlagRecord(env) {
  try {
    return storedItem(env, RELAUNCH_FLAG_RECORD_KEY) ?? "";
  } catch {
    return ""; // no storage file yet, or WebKit is writing it
  }
}

/** Waits until the old program stored the relaunch flag and the relaunched one took it away. */
function relaunchFlagConsumed(s, env) {
  return s.waitFor(
    () => {
      const record = relaunchFlagRecord(env);
      if (record !== "set 1;removed;") throw new Error(`recorded so far: "${record}"`);
      return true;
    },
    { what: "the relaunch flag to be stored and then consumed" },
  );
}

function endProgram(pid) {
  try {
    process.kill(Number(pid), "SIGTERM");
  } catch (error) {
    if (error.code !== "ESRCH") throw error;
  }
}

const focusedWindow = () => execFileSync("xdotool", ["getwindowfocus"], { encoding: "utf8" }).trim();

const splashStatus = (s) =>
  s.execute(`const st = document.getElementById("boot-status");
    return st && st.classList.contains("show")
      ? { text: document.getElementById("boot-status-text").textContent, version: document.getElementById("boot-status-version").textContent }
      : null;`);

test("a signed update found at boot is downloaded, installed over the program file and relaunched with its window focused", async () => {
  const { binary, env } = await signedInCopy("atualiza");

  // The update is a program of its own: the same build with a mark at its end.
  const bytes = Buffer.concat([readFileSync(binary), Buffer.from(`\nhymnarion-update-${OFFERED}\n`)]);
  feed.offer = { version: OFFERED, bytes, signature: key.signFile(bytes, `hymnarion-${OFFERED}`) };
  const before = statSync(binary).ino;

  // The download waits until the splash's status has been seen: it ends with a relaunch.
  const release = feed.hold();
  const s = await startProgram({ binary, env });
  let pid;
  try {
    pid = programPid(s.driver.pid, binary);
    const status = await s.waitFor(() => splashStatus(s), { what: "the splash's update status" });
    assert.deepEqual(status, { text: "Instalando atualização", version: `versão ${OFFERED}` });
    await s.screenshot("update-boot-installing");
    release();

    await s.waitFor(() => statSync(binary).ino !== before, {
      what: "the program file to be replaced",
      timeout: 60000,
      interval: 200,
    });
    assert.ok(readFileSync(binary).equals(bytes), "the program file holds the update's bytes");
    assert.equal(statSync(binary).mode & 0o777, 0o755);
    // The relaunch starts the new file in the same process: its image is no longer the deleted one.
    await s.waitFor(() => readlinkSync(`/proc/${pid}/exe`) === binary, {
      what: "the relaunch into the new program file",
      timeout: 20000,
    });
    const win = await s.waitFor(() => visibleWindow(pid), { what: "the relaunched program's window", timeout: 20000 });
    // Without a window manager a new window takes the focus when it opens; that the relaunched
    // page asked for it shows in the flag it consumes first.
    await s.waitFor(() => focusedWindow() === win, {
      what: `the focus on the relaunched window (now ${focusedWindow()})`,
      timeout: 20000,
    });
    await relaunchFlagConsumed(s, env);
    assert.equal(feed.downloads, 1);
  } finally {
    release();
    // The program may have ended already; that must not hide why the test failed.
    if (pid) endProgram(pid);
    await s.close();
  }
});

test("an update with a forged signature is refused: the program file stays and the failure is reported", async () => {
  const { binary, env } = await signedInCopy("forjada");

  // Signed by another key that claims the configured key's id.
  const forger = makeSigningKey(key.keyId);
  const bytes = Buffer.concat([readFileSync(binary), Buffer.from("\nforged\n")]);
  feed.offer = { version: OFFERED, bytes, signature: forger.signFile(bytes, `hymnarion-${OFFERED}`) };
  const original = readFileSync(binary);
  const before = statSync(binary).ino;

  const release = feed.hold();
  const s = await startProgram({ binary, env });
  try {
    await s.waitFor(() => splashStatus(s), { what: "the splash's update status" });
    release();
    await s.splashGone();
    await s.waitFor(
      () =>
        /\[update-notification:boot-install-falhou\].*update signature rejected: the signature does not match the file/.test(
          s.log(),
        ),
      {
        what: "the reported refusal",
        timeout: 10000,
      },
    );
    assert.equal(statSync(binary).ino, before);
    assert.ok(readFileSync(binary).equals(original), "the program file is untouched");
    assert.notEqual(await s.path(), "/login");
    await s.screenshot("update-refused-signed-in");
  } finally {
    release();
    await s.close();
  }
  assert.equal(feed.downloads, 1);
});

test("the background notice: found after the hour, skipped, offered again, and installed by Reiniciar agora", async () => {
  const { owner, binary, env } = await signedInCopy("aviso");
  const orgId = await backend.createOrg(owner, "Igreja do Aviso");

  const checksAtStart = feed.checks;
  const s = await startProgram({ binary, env });
  let pid;
  try {
    pid = programPid(s.driver.pid, binary);
    await s.splashGone({ timeout: 15000 });
    // The hour between checks and the hour after "Pular" pass in three seconds; the signed-in
    // root mounts again (through the organisation choice) so the notice arms its timers anew.
    await s.execute(
      `const plain = window.setTimeout;
      window.setTimeout = (fn, ms, ...rest) => plain(fn, ms === 3600000 ? 3000 : ms, ...rest);
      localStorage.setItem("hymnarion_org_id", arguments[0]);
      history.pushState({}, "", "/org"); window.dispatchEvent(new PopStateEvent("popstate"));`,
      [orgId],
    );
    await s.waitFor(async () => (await s.path()) === "/org", { what: "/org" });
    // The first mount asks the feed once, at its boot (a slow answer may reach the feed after the
    // splash went), and nothing asks while the root is away: the new mount's boot check is the
    // next to ask, and the update is offered only once that check has been told there is none.
    await s.waitFor(() => feed.checks > checksAtStart, { what: "the boot check of the first mount" });
    const checksBefore = feed.checks;
    await s.execute(`history.pushState({}, "", "/"); window.dispatchEvent(new PopStateEvent("popstate"));`);
    await s.waitFor(async () => (await s.path()) === "/services", { what: "/services" });
    await s.waitFor(() => feed.checks > checksBefore, { what: "the boot check of the new mount" });

    const bytes = Buffer.concat([readFileSync(binary), Buffer.from(`\nhymnarion-notice-${OFFERED}\n`)]);
    feed.offer = { version: OFFERED, bytes, signature: key.signFile(bytes, `hymnarion-${OFFERED}`) };
    await s.findByText("div", "Há uma nova atualização disponível", { timeout: 20000 });
    await s.screenshot("update-notice-ready"); // also lets its entry animation end
    const card =
      await s.execute(`const title = [...document.querySelectorAll("div")].find((d) => d.textContent === "Há uma nova atualização disponível");
      let el = title; while (el && getComputedStyle(el).position !== "fixed") el = el.parentElement;
      const r = el.getBoundingClientRect();
      const view = document.documentElement;
      return { text: el.textContent, width: r.width, right: view.clientWidth - r.right, bottom: view.clientHeight - r.bottom };`);
    assert.deepEqual(card, {
      text:
        "Há uma nova atualização disponívelJá baixada. Reinicie pra aplicar, ou pule pra depois.Reiniciar agoraPular" +
        "Sem resposta em 2h, aplicada automaticamente (nunca durante um culto).",
      width: 320,
      right: 16,
      bottom: 16,
    });

    await s.click(await s.findByText("button", "Pular"));
    await s.waitFor(
      () => s.execute(`return !document.body.textContent.includes("Há uma nova atualização disponível")`),
      { what: "the notice to go" },
    );
    await s.findByText("div", "Há uma nova atualização disponível", { timeout: 10000 });
    assert.equal(feed.downloads, 1, "the skipped update is offered again without a new download");

    const before = statSync(binary).ino;
    // The click's answer can be lost in the relaunch that it starts; the program file and the
    // relaunch below show whether it took effect.
    const restart = await s.findByText("button", "Reiniciar agora");
    let clickFailure = "";
    await s.click(restart).catch((error) => (clickFailure = ` (the click answered: ${error.message})`));
    await s.screenshot("update-notice-installing", { settle: false }).catch(() => {});
    await s.waitFor(() => readFileSync(binary).equals(bytes), {
      what: `the program file to be replaced${clickFailure}`,
      timeout: 30000,
      interval: 200,
    });
    assert.notEqual(statSync(binary).ino, before);
    await s.waitFor(() => readlinkSync(`/proc/${pid}/exe`) === binary, {
      what: "the relaunch into the new program file",
      timeout: 20000,
    });
    await s.waitFor(() => visibleWindow(pid), { what: "the relaunched program's window", timeout: 20000 });
    await relaunchFlagConsumed(s, env);
  } finally {
    if (pid) endProgram(pid);
    await s.close();
  }
});
