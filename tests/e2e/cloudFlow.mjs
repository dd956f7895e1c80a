// What the cloud backup's test and benchmark do to the real program: drive its page, play the
// system browser during the provider's sign-in, and hand deep links back to it.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

import { ANON_KEY, BACKEND_URL, buildDir, program } from "./harness.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
export const APP_ID = "com.hymnarion.app";

export const literal = (text) => (text.includes("'") ? `concat('${text.split("'").join(`', "'", '`)}')` : `'${text}'`);
export const button = (text) => `//button[normalize-space(.)=${literal(text)}]`;
export const navLink = (label) =>
  `//a[.//text()[normalize-space(.)=${literal(label)}]] | //button[normalize-space(.)=${literal(label)}]`;

/** The first displayed element of an XPath, waited for. */
export async function find(s, xpath, what = xpath, timeout = 20000) {
  return s.waitFor(
    async () => {
      const found = await s.cmd("POST", "/elements", { using: "xpath", value: xpath });
      for (const el of found) {
        const id = el[ELEMENT];
        if (await s.cmd("GET", `/element/${id}/displayed`).catch(() => false)) return id;
      }
      return null;
    },
    { what, timeout },
  );
}

export async function click(s, xpath) {
  // Found again on each try: a panel that renders once more replaces its nodes, and a reference
  // to the old node would go stale.
  await s.waitFor(
    async () => {
      const id = await find(s, xpath);
      if (!(await s.cmd("GET", `/element/${id}/enabled`))) return false;
      await s.cmd("POST", `/element/${id}/click`, {});
      return true;
    },
    { what: `${xpath} enabled` },
  );
}

export async function type(s, xpath, text) {
  const id = await find(s, xpath);
  await s.cmd("POST", `/element/${id}/clear`, {}).catch(() => {});
  await s.cmd("POST", `/element/${id}/value`, { text });
}

export const bodyText = (s) => s.execute("return document.body.innerText");

export async function waitText(s, text, timeout = 30000) {
  await s.waitFor(async () => (await bodyText(s)).includes(text), { what: text, timeout });
}

/** Fails with a clear message when the program shows no sign-in screen, where every story starts. */
export async function requireSignInScreen(s) {
  await find(s, button("Criar conta"), "the sign-in screen").catch((e) => {
    throw new Error(`the program shows no sign-in screen, so no test of this file can run: ${e.message}`);
  });
}

/** Signs a new user up on the sign-in screen; ends on the organisation choice. */
export async function signUp(s, user, password) {
  await click(s, button("Criar conta"));
  await type(s, "//input[@autocomplete='name']", user.name);
  await type(s, "//input[@type='email']", user.email);
  await type(s, "//input[@type='password']", password);
  await click(s, "//button[@type='submit']");
  await waitText(s, "Selecionar organização");
}

/** Signs an existing user in and chooses the organisation; ends in the library. */
export async function signIn(s, user, password, orgName) {
  await type(s, "//input[@type='email']", user.email);
  await type(s, "//input[@type='password']", password);
  await click(s, "//button[@type='submit']");
  await waitText(s, "Selecionar organização");
  await s.click(await s.findByText("button", orgName));
  await s.waitFor(async () => (await s.path()) === "/library", { what: "the library" });
}

/**
 * Creates an organisation from the organisation choice, as its first user does; ends in its
 * library and answers its id.
 */
export async function createOrganisation(s, name) {
  await click(s, button("Criar organização"));
  await type(s, "//input[@placeholder='Nome da organização']", name);
  await click(s, button("Criar"));
  await s.waitPath("/library");
  const orgId = await s.execute("return localStorage.getItem('hymnarion_org_id')");
  assert.match(orgId, /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
  return orgId;
}

/** Opens a tab of the organisation's page ("Convites", "Membros"...), going there first when elsewhere. */
export async function openManage(s, tabLabel) {
  if ((await s.path()) !== "/manage") {
    await click(s, navLink("Organização"));
    await s.waitPath("/manage");
  }
  await click(s, `//button[@role='tab'][contains(normalize-space(.), ${literal(tabLabel)})]`);
}

export async function tokenOf(user, password) {
  const res = await fetch(`${BACKEND_URL}/auth/v1/token?grant_type=password`, {
    method: "POST",
    headers: { apikey: ANON_KEY, "Content-Type": "application/json" },
    body: JSON.stringify({ email: user.email, password }),
  });
  const json = await res.json();
  assert.ok(json.access_token, `sign-in of ${user.email}: ${JSON.stringify(json)}`);
  return json.access_token;
}

/**
 * The system browser, as far as the program can tell: a program that the shell's opener runs
 * with the address and that only writes it down. Answers the environment that makes it the
 * opener, the test build of the program that reads it (the shipped one does not), and a
 * function that waits for the n-th address it was handed.
 */
export function recordingOpener(home) {
  const log = path.join(home, "opened.txt");
  const opener = path.join(home, "opener.sh");
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(opener, 0o755);
  const opened = (s, nth) =>
    s.waitFor(() => existsSync(log) && readFileSync(log, "utf8").split("\n").filter(Boolean)[nth - 1], {
      what: `address number ${nth} handed to the opener`,
    });
  const binary = path.join(buildDir, "test-programs", "hymnarion_tools_from_env");
  return { env: { HYM_SHELL_OPENER: opener }, binary, opened };
}

/** What the browser does with the provider's consent address: consent, callback, deep link. */
export async function followConsent(authUrl) {
  assert.ok(authUrl.startsWith(`${BACKEND_URL}/provider/oauth/authorize?`), authUrl);
  const consent = await fetch(authUrl, { redirect: "manual" });
  assert.equal(consent.status, 302);
  const callback = await fetch(consent.headers.get("location"), { redirect: "manual" });
  assert.equal(callback.status, 302);
  return callback.headers.get("location");
}

/** Hands an address to the running program the way the system does: a second start with it. */
export function openAddress(s, address) {
  return new Promise((resolve) => {
    const child = spawn(program, [address], { env: { ...process.env, ...s.env }, stdio: "ignore" });
    const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
    child.on("exit", () => {
      clearTimeout(timer);
      resolve();
    });
  });
}

/** The program's song folder. */
export const audioDir = (s) => path.join(s.env.XDG_DATA_HOME, APP_ID, "audio");
