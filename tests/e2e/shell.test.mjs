// The application shell as a user meets it: the splash, sign-up and sign-in, the signed-in
// layout with its sidebar and toasts, and the offline badge, against a throw-away backend.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { after, before, test } from "node:test";

import { freshHome, startBackend, startProgram } from "./harness.mjs";

let backend;
before(async () => {
  backend = await startBackend();
});
after(async () => {
  await backend?.dispose();
});

const email = (prefix) => `${prefix}-${randomBytes(4).toString("hex")}@example.com`;

async function signIn(s, address, password) {
  await s.type(await s.find('input[name="email"]'), address);
  await s.type(await s.find('input[name="password"]'), password);
  await s.click(await s.findByText("button[type=submit]", "Entrar"));
}

/** A route change inside the page, as a link does (no reload). */
function goTo(s, path) {
  return s.execute(`history.pushState({}, "", arguments[0]); window.dispatchEvent(new PopStateEvent("popstate"));`, [
    path,
  ]);
}

test("a new user: the splash leaves for sign-in, signs up, lands on /org, signs out and signs in again", async () => {
  const s = await startProgram({ env: freshHome() });
  try {
    await s.splashGone({ timeout: 15000 });
    assert.equal(await s.path(), "/login");
    await s.findByText("div", "BEM-VINDO");
    await s.screenshot("shell-login");

    await s.click(await s.findByText("button", "Criar conta"));
    await s.findByText("div", "CRIAR CONTA");
    const address = email("nova");
    await s.type(await s.find('input[name="name"]'), "  maria  DA silva ");
    await s.type(await s.find('input[name="email"]'), address);
    await s.type(await s.find('input[name="password"]'), "segredo123");
    await s.screenshot("shell-signup");
    await s.click(await s.findByText("button[type=submit]", "Criar conta"));
    await s.waitFor(async () => (await s.path()) === "/org", { what: "/org after sign-up" });
    const [profile] = await backend.request(
      `/rest/v1/user_profiles?select=full_name&email=eq.${encodeURIComponent(address)}`,
    );
    assert.equal(profile?.full_name, "Maria da Silva");

    // Without an organisation the signed-in screens open with an empty organisation.
    await goTo(s, "/services");
    await s.click(await s.findByText("aside button", "Sair"));
    await s.findByText("h2", "O que você quer fazer?");
    await s.screenshot("shell-logout-modal");
    await s.click(await s.findByText("button", "Sair da conta"));
    await s.waitFor(async () => (await s.path()) === "/login", { what: "/login after sign-out" });

    await signIn(s, address, "errada1");
    await s.findByText("[role=alert]", "E-mail ou senha incorretos.");
    await s.screenshot("shell-login-refused");
    const password = await s.find('input[name="password"]');
    await s.cmd("POST", `/element/${password}/clear`, {});
    await s.type(password, "segredo123");
    await s.click(await s.findByText("button[type=submit]", "Entrar"));
    await s.waitFor(async () => (await s.path()) === "/org", { what: "/org after sign-in" });
  } finally {
    await s.close();
  }
});

test("a member of an organisation: the sidebar names it, toasts show, and the offline badge follows the backend", async () => {
  const address = email("dono");
  const owner = await backend.signUp(address, "segredo123", "Dono da Igreja");
  const orgId = await backend.createOrg(owner, "Igreja da Esperança");
  await backend.createSongs(owner, orgId, [
    { title: "Grande é o Senhor" },
    { title: "Rendido estou" },
    { title: "Oceanos" },
  ]);

  const s = await startProgram({ env: freshHome() });
  try {
    await s.splashGone({ timeout: 15000 });
    await signIn(s, address, "segredo123");
    await s.waitFor(async () => (await s.path()) === "/org", { what: "/org after sign-in" });
    // The organisation choice stores the current organisation and leads back under "/".
    await s.execute(`localStorage.setItem("hymnarion_org_id", arguments[0])`, [orgId]);
    // An installation first used ten days ago, with this month's donation prompt not yet handled.
    await s.execute(
      `localStorage.setItem("hymnarion_donate_first_seen", new Date(Date.now() - 10 * 86400000).toISOString())`,
    );
    await goTo(s, "/");
    await s.waitFor(async () => (await s.path()) === "/services", { what: "/ to open /services" });
    await s.findByText("[data-testid=sidebar-org-name]", "Igreja da Esperança", { timeout: 15000 });
    await s.findByText("aside div", "v0.20.2");
    const nav = await s.execute(`return [...document.querySelectorAll("aside nav a")].map((a) => a.textContent)`);
    assert.deepEqual(nav, ["Cultos", "Biblioteca", "Ministérios", "Organização"]);
    const sidebar = await s.execute(
      `const r = document.querySelector("aside").getBoundingClientRect(); return { w: r.width, h: r.height }`,
    );
    assert.equal(sidebar.w, 208);
    // The boot's pass mirrors the organisation's songs.
    await s.waitFor(
      async () => {
        const mirrored = await s.invoke("plugin:sql|select", {
          db: "sqlite:hymnarion.db",
          query: "SELECT COUNT(*) AS n FROM songs WHERE org_id = $1",
          values: [orgId],
        });
        return mirrored.ok && mirrored.value[0].n === 3;
      },
      { what: "the three songs in the local mirror" },
    );
    await s.screenshot("shell-layout");
    await s.findByText("div", "O Hymnarion é gratuito — e segue assim.");
    await s.findByText("div", "Se ele tem abençoado sua equipe, considere apoiar o projeto este mês.");
    await s.click(await s.find('button[aria-label="Dispensar"]'));
    await s.waitFor(() => s.execute(`return !document.body.textContent.includes("O Hymnarion é gratuito")`), {
      what: "the prompt to go",
    });
    assert.match(await s.execute(`return localStorage.getItem("hymnarion_donate_handled_month")`), /^\d{4}-\d{2}$/);

    // Leaving the organisation raises a toast; choosing one again within its 4 s shows it.
    await s.click(await s.findByText("aside button", "Sair"));
    await s.click(await s.findByText("button", "Trocar de organização"));
    await s.waitFor(async () => (await s.path()) === "/org", { what: "/org after leaving" });
    assert.equal(await s.execute(`return localStorage.getItem("hymnarion_org_id")`), null);
    await s.execute(`localStorage.setItem("hymnarion_org_id", arguments[0])`, [orgId]);
    await goTo(s, "/services");
    await s.findByText("[role=status]", "Organização desconectada");
    await s.screenshot("shell-toast");

    await backend.stop();
    await s.findByText("[role=status]", "Offline", { timeout: 45000 });
    await s.screenshot("shell-offline");
    await backend.start();
    await s.waitFor(
      () =>
        s.execute(`return ![...document.querySelectorAll("[role=status]")].some((el) => el.textContent === "Offline")`),
      {
        what: "the offline badge to clear",
        timeout: 45000,
      },
    );
  } finally {
    await s.close();
  }
});

test("the developers' preview page: the badge in its states on six made-up songs, and the simulated queue", async () => {
  const s = await startProgram({ env: freshHome() });
  try {
    // Typed into the address, with no session: none of the signed-in frame.
    await s.execute(`location.assign("/preview/download")`);
    await s.waitFor(async () => (await s.path()) === "/preview/download", { what: "/preview/download" });
    await s.splashGone({ timeout: 15000 });
    await s.findByText("h1", "Download badge — sempre visível");
    const page = await s.execute(`return {
      caps: document.querySelector("h1").previousElementSibling.textContent,
      text: document.querySelector("h1").nextElementSibling.textContent,
      bold: [...document.querySelectorAll("p b")].map((b) => b.textContent),
      buttons: [...document.querySelectorAll("button")].filter((b) => !b.closest("[data-row-id]")).map((b) => b.textContent),
      rows: [...document.querySelectorAll("[data-row-id]")].map((r) => [r.dataset.rowId, r.dataset.state]),
      pills: [...document.querySelectorAll("[data-row-id]")].map((r) => r.textContent.includes("NORMAL·") && r.textContent.endsWith("3:42")),
      frame: Boolean(document.querySelector("aside")),
      play: document.querySelectorAll('[data-row-id="5"] [aria-label="Tocar agora"]').length,
    }`);
    assert.deepEqual(page, {
      caps: "EXPLORAÇÃO",
      text:
        "Os 4 estados, de cima pra baixo: não baixada (azul, clicável) · na fila (cinza com relógio) · " +
        "baixando (anel com %) · baixada (sem badge).",
      bold: ["não baixada", "na fila", "baixando", "baixada"],
      buttons: ["▶ Simular downloads", "Resetar"],
      rows: [
        ["1", "not_downloaded"],
        ["2", "queued"],
        ["3", "downloading"],
        ["4", "downloading"],
        ["5", "downloaded"],
        ["6", "not_downloaded"],
      ],
      pills: [true, true, true, true, true, true],
      frame: false,
      play: 1,
    });
    await s.screenshot("shell-preview");

    const states = () =>
      s.execute(`return [...document.querySelectorAll("[data-row-id]")].map((r) => r.dataset.state)`);
    await s.click(await s.findByText("button", "▶ Simular downloads"));
    await s.waitFor(async () => (await states())[3] === "downloaded", { what: "row 4 downloaded", timeout: 10000 });
    await s.screenshot("shell-preview-running", { settle: false });
    await s.waitFor(async () => (await states()).slice(1, 4).every((state) => state === "downloaded"), {
      what: "rows 2 to 4 downloaded",
      timeout: 20000,
    });
    await s.click(await s.findByText("button", "Resetar"));
    assert.deepEqual(await states(), [
      "not_downloaded",
      "queued",
      "downloading",
      "downloading",
      "downloaded",
      "not_downloaded",
    ]);
  } finally {
    await s.close();
  }
});
