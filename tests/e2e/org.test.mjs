// Organisation management with two users on two computers (two data folders) and one backend:
// sign-up, a new organisation and its invite code, joining, a role with a permission and a
// ministry that reach the second user through the realtime feed, leaving, handing the
// organisation over and deleting it. Every tab is photographed into out/.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import {
  bodyText,
  button,
  click,
  createOrganisation,
  find,
  literal,
  openManage,
  requireSignInScreen,
  signUp,
  tokenOf as tokenWith,
  type,
  waitText,
} from "./cloudFlow.mjs";
import { freshHome, startBackend, startProgram } from "./harness.mjs";

const PASSWORD = "senha-segura-1";
const stamp = Date.now().toString(36);
const ana = { name: "Ana Souza", email: `ana-${stamp}@igreja.test` };
const bruno = { name: "Bruno Lima", email: `bruno-${stamp}@igreja.test` };
const ORG_NAME = `Igreja Esperança ${stamp}`;
const ROLE_NAME = "Músicos";
const MINISTRY_NAME = "Louvor da manhã";

let backend;
let a;
let b;

before(async () => {
  backend = await startBackend();
  a = await startProgram({ env: freshHome("hym-org-a-") });
  b = await startProgram({ env: freshHome("hym-org-b-") });
  // Every test starts from the sign-in screen: without it nothing here can run, which is a failure.
  await requireSignInScreen(a);
});

after(async () => {
  await a?.close();
  await b?.close();
  await backend?.dispose();
});

// ---- driving the page ----

const byText = (tag, text) => `//${tag}[normalize-space(.)=${literal(text)}]`;

const tokenOf = (user) => tokenWith(user, PASSWORD);

// ---- the story ----

let code;
let orgId;

test("the first user signs up, creates the organisation and an invite code", async () => {
  await find(a, button("Criar conta"), "the sign-in screen");
  await signUp(a, ana, PASSWORD);
  await a.screenshot("org-select");
  orgId = await createOrganisation(a, ORG_NAME);

  await openManage(a, "Convites");
  await waitText(a, "Nenhum código criado ainda");
  await click(a, button("Novo código"));
  await find(a, byText("h2", "Novo código de convite"));
  await a.screenshot("org-invite-dialog");
  await click(a, button("Gerar código"));
  await waitText(a, "Ativo");
  code = await a.execute(`return document.querySelector("[data-tab='invites'] li .font-mono")?.textContent ?? ""`);
  assert.match(code, /^[A-Z0-9]{8}$/);
  await waitText(a, "expira em 7 dias");
  await a.screenshot("org-tab-invites");
});

test("the second user signs up and joins with the code", async () => {
  await find(b, button("Criar conta"), "the sign-in screen");
  await signUp(b, bruno, PASSWORD);
  await click(b, button("Entrar com código"));
  await type(b, "//input[@placeholder='Código de convite']", code.toLowerCase());
  assert.equal(
    await b.execute("return document.querySelector(\"input[placeholder='Código de convite']\").value"),
    code,
  );
  await b.screenshot("org-join");
  await click(b, button("Entrar"));
  await b.waitPath("/library");
  assert.equal(await b.execute("return localStorage.getItem('hymnarion_org_id')"), orgId);
});

test("a role with a permission and a ministry reach the second user's screens through the realtime feed", async () => {
  // Ministries are made on their own pages; here one comes straight from the backend.
  await backend.request("/rest/v1/groups", {
    method: "POST",
    token: await tokenOf(ana),
    body: { org_id: orgId, name: MINISTRY_NAME },
  });

  await openManage(b, "Membros");
  await waitText(b, ana.name);
  assert.ok(!(await bodyText(b)).includes("Convites"), "no invites tab before the role");

  await openManage(a, "Papéis");
  await waitText(a, "Dono tem todas as permissões e não pode ser editado.");
  await click(a, button("Novo papel"));
  await type(a, "//input[@placeholder='Nome do papel']", ROLE_NAME);
  await click(a, button("Criar"));
  await waitText(a, "0 membros com este papel");
  await click(a, "//button[@role='switch'][@aria-label='Gerenciar membros']");
  await a.waitFor(
    async () =>
      (await a.execute(
        "return document.querySelector(\"[aria-label='Gerenciar membros']\").getAttribute('aria-checked')",
      )) === "true",
  );
  await a.screenshot("org-tab-roles");

  await openManage(a, "Membros");
  await waitText(a, bruno.name);
  const menuOf = (name) => `//tr[.//text()[normalize-space(.)=${literal(name)}]]//button[@aria-label='Mais ações']`;
  await click(a, menuOf(bruno.name));
  await a.screenshot("org-member-menu");
  await click(a, byText("button", "Alterar papel…"));
  await click(a, `//button[@role='radio'][normalize-space(.)=${literal(ROLE_NAME)}]`);
  await click(a, button("Salvar"));
  await waitText(a, "Papel atualizado");
  await click(a, menuOf(bruno.name));
  await click(a, byText("button", "Gerenciar ministérios…"));
  await click(a, `//label[normalize-space(.)=${literal(MINISTRY_NAME)}]//input`);
  await a.screenshot("org-ministries-dialog");
  await click(a, button("Salvar"));
  await waitText(a, "Ministérios atualizados");
  await a.screenshot("org-tab-members");

  // The second user's page follows by itself: the invites tab and the invite link appear.
  await find(
    b,
    `//button[@role='tab'][contains(normalize-space(.), 'Convites')]`,
    "the invites tab on the second computer",
  );
  await find(b, "//a[normalize-space(.)='Convidar']", "the invite link on the second computer");
  await waitText(b, ROLE_NAME);
  await waitText(b, MINISTRY_NAME);
  await b.screenshot("org-tab-members-second-user");
});

test("the owner's other tabs", async () => {
  await openManage(a, "Informações");
  await waitText(a, "Cultos cadastrados");
  await a.screenshot("org-tab-info");
  await openManage(a, "Integrações");
  await a.screenshot("org-tab-integrations");
  await openManage(a, "Configurações");
  await waitText(a, "Transferir propriedade");
  await a.screenshot("org-tab-danger-owner");
});

test("the second user leaves and lands on the organisation choice", async () => {
  await openManage(b, "Configurações");
  await waitText(b, "Você perderá acesso à biblioteca, ministérios e cultos.");
  await b.screenshot("org-tab-danger-member");
  // The sidebar has a "Sair" of its own (signing out): this one is the tab's.
  await click(b, `//div[@data-tab='danger']${button("Sair")}`);
  await find(b, byText("h2", "Sair da organização?"));
  await b.screenshot("org-leave-dialog");
  await click(b, `//div[@role='dialog']//button[normalize-space(.)='Sair']`);
  await b.waitPath("/org");
  await waitText(b, "Selecionar organização");
  assert.equal(await b.execute("return localStorage.getItem('hymnarion_org_id')"), null);
});

test("the owner hands the organisation to the second user, who deletes it", async () => {
  // Back in with the same code, so there is someone to hand it to.
  await click(b, button("Entrar com código"));
  await type(b, "//input[@placeholder='Código de convite']", code);
  await click(b, button("Entrar"));
  await b.waitPath("/library");

  await openManage(a, "Configurações");
  await click(a, button("Transferir…"));
  await click(a, `//li[@role='option']//button[.//text()[normalize-space(.)=${literal(bruno.name)}]]`);
  await a.screenshot("org-transfer-choose");
  await click(a, button("Continuar"));
  await waitText(a, "Você está prestes a transferir a propriedade de");
  await click(a, `//div[@role='dialog']//button[normalize-space(.)='Transferir']`);
  await waitText(a, `${bruno.name} é o novo dono.`);

  await openManage(b, "Configurações");
  await waitText(b, "Deletar organização");
  await click(b, button("Deletar…"));
  const confirm = `//div[@role='dialog']//button[normalize-space(.)='Deletar']`;
  await type(b, "//div[@role='dialog']//input[@placeholder='Nome da organização']", ORG_NAME.toUpperCase());
  assert.equal(
    await b.execute(
      `return document.evaluate(${JSON.stringify(confirm)}, document, null, 9, null).singleNodeValue.disabled`,
    ),
    true,
  );
  await type(b, "//div[@role='dialog']//input[@placeholder='Nome da organização']", `  ${ORG_NAME} `);
  await b.screenshot("org-delete-dialog");
  await click(b, confirm);
  await b.waitPath("/org");
  await waitText(b, "Selecionar organização");
  assert.ok(!(await bodyText(b)).includes(ORG_NAME), "the deleted organisation is no longer offered");
  const rows = await backend.request(`/rest/v1/organizations?id=eq.${orgId}&select=id`);
  assert.deepEqual(rows, []);
});
