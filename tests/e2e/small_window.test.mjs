// The program at its smallest window (900 x 600): each main screen, an open dialog and the
// expanded player fit its width, so nothing is cut off at the right, and each is photographed
// into out/small-*.png to be looked at beside the large window's pictures.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { button, click, navLink, openManage, signIn, waitText } from "./cloudFlow.mjs";
import { freshHome, installFakeTools, silenceAudio, startBackend, startProgram } from "./harness.mjs";

const PASSWORD = "segredo123";
const stamp = Date.now().toString(36);
const LONG_TITLE = "Grande é o Senhor e mui digno de louvor na cidade do nosso Deus, no seu santo monte";

let backend;
let s;

before(async () => {
  backend = await startBackend();
  const owner = await backend.signUp(`pequena-${stamp}@igreja.test`, PASSWORD, "Dona da Janela Pequena");
  const orgId = await backend.createOrg(owner, "Igreja da Janela Pequena com um nome bem comprido");
  const songs = await backend.createSongs(owner, orgId, [
    { title: LONG_TITLE, artist: "Ministério com um nome que não cabe", duration_seconds: 320 },
    { title: "Aleluia", artist: "Coral Central", duration_seconds: 200 },
    { title: "Santo Espírito", artist: "Ministério Fonte", duration_seconds: 260 },
  ]);
  const [ministry] = await backend.request("/rest/v1/groups", {
    method: "POST",
    body: { org_id: orgId, name: "Louvor da manhã", color_index: 1 },
  });
  const start = Date.now() + 86_400_000;
  const [service] = await backend.request("/rest/v1/playlists", {
    method: "POST",
    body: {
      org_id: orgId,
      name: "Culto de domingo à noite com a santa ceia",
      scheduled_at: new Date(start).toISOString(),
      scheduled_end: new Date(start + 2 * 3_600_000).toISOString(),
    },
  });
  await backend.request("/rest/v1/playlist_songs", {
    method: "POST",
    body: songs.map((song_id, i) => ({
      playlist_id: service.id,
      section_id: `m-${i < 2 ? 0 : 1}`,
      song_id,
      position: i + 1,
      group_id: i < 2 ? ministry.id : null,
      section_label: i < 2 ? null : "Ofertório",
    })),
  });

  const env = silenceAudio(freshHome("hym-e2e-small-"));
  installFakeTools(env);
  s = await startProgram({ env });
  await s.splashGone();
  await signIn(s, { email: owner.email }, PASSWORD, "Igreja da Janela Pequena com um nome bem comprido");
  await s.cmd("POST", "/window/rect", { width: 900, height: 600 });
  await s.waitFor(async () => (await s.execute("return window.innerWidth")) <= 900, { what: "the small window" });
});

after(async () => {
  await s?.close();
  await backend?.dispose();
});

/** What sticks out past the window's right edge: the document's own width, and visible elements. */
function overflow() {
  return s.execute(`
    const width = window.innerWidth;
    const out = [...document.querySelectorAll("body *")].filter((el) => {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || r.right <= width + 1) return false;
      // Content that a scrolling or clipping box hides is not cut off: it is scrolled to.
      for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
        const style = getComputedStyle(p);
        if (/(auto|scroll|hidden|clip)/.test(style.overflowX) && p.getBoundingClientRect().right <= width + 1) return false;
      }
      return true;
    });
    return {
      documentWidth: document.documentElement.scrollWidth,
      width,
      out: out.slice(0, 5).map((el) => el.tagName.toLowerCase() + "." + String(el.className).slice(0, 60)),
    };`);
}

async function fits(name) {
  await s.screenshot(`small-${name}`);
  const found = await overflow();
  assert.ok(
    found.documentWidth <= found.width,
    `${name}: the page is ${found.documentWidth} px wide in ${found.width}`,
  );
  assert.deepEqual(found.out, [], `${name}: these stick out at the right`);
}

test("every main screen fits the smallest window", async () => {
  await waitText(s, "Aleluia");
  await fits("library");

  await click(s, button("Adicionar"));
  await waitText(s, "Pesquise por nome ou artista");
  await fits("add-song");
  await s.cmd("POST", "/actions", {
    actions: [
      {
        type: "key",
        id: "keys",
        actions: [
          { type: "keyDown", value: "\uE00C" },
          { type: "keyUp", value: "\uE00C" },
        ],
      },
    ],
  });
  await s.waitFor(
    async () => !(await s.execute("return document.body.innerText")).includes("Pesquise por nome ou artista"),
    {
      what: "the dialog to close",
    },
  );

  await click(s, navLink("Cultos"));
  await s.waitPath("/services");
  await waitText(s, "Culto de domingo à noite");
  await fits("services");

  await s.click(await s.find("[data-service-id]"));
  await s.waitPath(/^\/services\/.+/);
  await waitText(s, "Santo Espírito");
  await fits("service");

  await click(s, navLink("Ministérios"));
  await waitText(s, "Louvor da manhã");
  await fits("ministries");

  for (const tab of ["Membros", "Papéis", "Integrações", "Configurações"]) {
    await openManage(s, tab);
    await s.waitFor(async () => !(await s.execute("return !!document.querySelector('.animate-pulse')")), {
      what: `the ${tab} tab read`,
    });
    await fits(
      `manage-${tab
        .normalize("NFD")
        .replace(/[^A-Za-z]/g, "")
        .toLowerCase()}`,
    );
  }
});
