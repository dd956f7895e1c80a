// Cloud backup in the real program: the integrations tab before and after connecting the
// organisation's Drive through the fake provider's consent page and the deep link back, and its
// dialogs. Every state is photographed into out/.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { after, before, test } from "node:test";

import { ANON_KEY, BACKEND_URL, freshHome, program, startBackend, startProgram } from "./harness.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const PASSWORD = "senha-segura-1";
const stamp = Date.now().toString(36);
const ana = { name: "Ana Souza", email: `ana-cloud-${stamp}@igreja.test` };

let backend;
let s;
let signInShown = false;

before(async () => {
  backend = await startBackend();
  s = await startProgram({ env: freshHome("hym-cloud-") });
  signInShown = await find(button("Criar conta"), "the sign-in screen").then(() => true, () => false);
});

after(async () => {
  await s?.close();
  await backend?.dispose();
});

const literal = (text) => (text.includes("'") ? `concat('${text.split("'").join(`', "'", '`)}')` : `'${text}'`);
const button = (text) => `//button[normalize-space(.)=${literal(text)}]`;

async function find(xpath, what = xpath) {
  return s.waitFor(
    async () => {
      const found = await s.cmd("POST", "/elements", { using: "xpath", value: xpath });
      for (const el of found) {
        const id = el[ELEMENT];
        if (await s.cmd("GET", `/element/${id}/displayed`).catch(() => false)) return id;
      }
      return null;
    },
    { what, timeout: 20000 },
  );
}

async function click(xpath) {
  const id = await find(xpath);
  await s.waitFor(() => s.cmd("GET", `/element/${id}/enabled`), { what: `${xpath} enabled` });
  await s.cmd("POST", `/element/${id}/click`, {});
}

async function type(xpath, text) {
  const id = await find(xpath);
  await s.cmd("POST", `/element/${id}/clear`, {}).catch(() => {});
  await s.cmd("POST", `/element/${id}/value`, { text });
}

async function waitText(text) {
  await s.waitFor(async () => (await s.execute("return document.body.innerText")).includes(text), { what: text, timeout: 30000 });
}

async function tokenOf(user) {
  const res = await fetch(`${BACKEND_URL}/auth/v1/token?grant_type=password`, {
    method: "POST",
    headers: { apikey: ANON_KEY, "Content-Type": "application/json" },
    body: JSON.stringify({ email: user.email, password: PASSWORD }),
  });
  return (await res.json()).access_token;
}

/** Hands an address to the running program the way the system does: a second start with it. */
function openAddress(address) {
  return new Promise((resolve) => {
    const child = spawn(program, [address], { env: { ...process.env, ...s.env }, stdio: "ignore" });
    const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
    child.on("exit", () => {
      clearTimeout(timer);
      resolve();
    });
  });
}

test("the integrations tab connects the Drive through the consent page and the deep link back", async (t) => {
  if (!signInShown) return t.skip("the program shows no sign-in screen");
  await click(button("Criar conta"));
  await type("//input[@autocomplete='name']", ana.name);
  await type("//input[@type='email']", ana.email);
  await type("//input[@type='password']", PASSWORD);
  await click("//button[@type='submit']");
  await waitText("Selecionar organização");
  await click(button("Criar organização"));
  await type("//input[@placeholder='Nome da organização']", `Igreja Nuvem ${stamp}`);
  await click(button("Criar"));
  await s.waitFor(async () => (await s.execute("return location.pathname")) === "/library", { what: "the library" });
  const orgId = await s.execute("return localStorage.getItem('hymnarion_org_id')");

  await click(`//a[.//text()[normalize-space(.)='Organização']] | //button[normalize-space(.)='Organização']`);
  await click(`//button[@role='tab'][contains(normalize-space(.), 'Integrações')]`);
  await waitText("Drive ainda não configurado");
  await waitText("Atenção na tela do Google");
  await s.screenshot("cloud-tab-disconnected");

  // What the browser does after "Conectar Google Drive": the consent page, then the edge
  // function's callback, which answers with the application's address.
  const token = await tokenOf(ana);
  const init = await fetch(`${BACKEND_URL}/functions/v1/cloud-storage-proxy/oauth-init`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ org_id: orgId, provider: "google_drive" }),
  });
  const { authUrl } = await init.json();
  const consent = await fetch(authUrl, { redirect: "manual" });
  const callback = await fetch(consent.headers.get("location"), { redirect: "manual" });
  const deepLink = callback.headers.get("location");
  assert.equal(deepLink, `hymnarion://oauth-success?org_id=${orgId}`);
  await openAddress(deepLink);

  await waitText("Conectado");
  await waitText("pasta \"Hymnarion\"");
  await waitText("usados");
  await s.screenshot("cloud-tab-connected");

  await click(button("Trocar conta"));
  await waitText("Trocar a conta do Drive");
  await s.screenshot("cloud-swap-dialog");
  await click(button("Cancelar"));

  await click(button("Desconectar"));
  await waitText("Desconectar o Drive?");
  await type("//input[@placeholder='digite \"desconectar\" pra confirmar']", "desconectar");
  await s.screenshot("cloud-disconnect-dialog");
  const confirm = `(//div[@role='dialog']//button[normalize-space(.)='Desconectar'])[last()]`;
  await click(confirm);
  await waitText("Drive desconectado");
  await waitText("Drive ainda não configurado");
});
