// The library page of an organisation of 2,000 songs in the real program: the time from a click
// on "Biblioteca" in the sidebar to the painted list of 2,000 songs (all its rows, with the cards
// in sight drawn), and the time from a key press in its search field to the painted, narrowed
// list. Each is printed next to a bare reference in the same web view (2,000 plain rows inserted
// at once; a plain field that hides the rows that do not match) and the ratio. Needs a display
// and the stand-in's default port:
//   unshare -n bash -c 'ip link set lo up && xvfb-run -a -s "-screen 0 1600x1000x24" node tests/e2e/bench/library_bench.mjs'
import { freshHome, startBackend, startProgram } from "../harness.mjs";
import { sized } from "./smoke.mjs";

const SONGS = sized(2000, 20);
const RUNS = sized(7, 1);
const KEYS = "aleluia";
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `median ${median(xs).toFixed(1).padStart(6)} ms (${xs.map((x) => x.toFixed(0)).join(", ")})`;

// In the page: marks the time of the next click or key press, and the first frame painted after
// the page stands ready (checked on every frame), into window.__benchDone. Ready is either
// {selector, count} (that many elements), {selector, count, card} (that many rows, and every row
// in sight holding its card: the page draws a row's card once it comes near sight) or
// {selector, value} (a field holding that text); the page's content-security policy allows no
// code built from text.
const ARM = `
  const [kind, ready] = arguments;
  const cardsInSight = (rows) => {
    for (const row of rows) {
      const box = row.getBoundingClientRect();
      if (box.top >= window.innerHeight) break;
      if (box.bottom > 0 && !row.querySelector(ready.card)) return false;
    }
    return true;
  };
  const isReady = () => {
    if (ready.count === undefined) return document.querySelector(ready.selector)?.value === ready.value;
    const found = document.querySelectorAll(ready.selector);
    return found.length === ready.count && (ready.card === undefined || cardsInSight(found));
  };
  window.__benchDone = null;
  const start = () => {
    const t0 = performance.now();
    const poll = () => {
      if (!isReady()) return requestAnimationFrame(poll);
      // The frame after the one in which the page stood ready has been painted.
      requestAnimationFrame(() => requestAnimationFrame(() => (window.__benchDone = performance.now() - t0)));
    };
    requestAnimationFrame(poll);
  };
  window.addEventListener(kind, start, { capture: true, once: true });`;

async function measure(s, kind, ready, act) {
  await s.execute(ARM, [kind, ready]);
  await act();
  return s.waitFor(() => s.execute("return window.__benchDone"), {
    timeout: 60000,
    what: "the painted frame",
    interval: 20,
  });
}

const BACKSPACE = "\uE003";

/** Types KEYS into a field and takes them away again with Backspace, timing every key press. */
async function typeAndErase(s, fieldId, fieldSelector, runs) {
  const times = [];
  await s.cmd("POST", `/element/${fieldId}/click`, {});
  for (let run = 0; run < runs; run++) {
    for (let i = 1; i <= 2 * KEYS.length; i++) {
      const typing = i <= KEYS.length;
      const value = typing ? KEYS.slice(0, i) : KEYS.slice(0, 2 * KEYS.length - i);
      const key = typing ? KEYS[i - 1] : BACKSPACE;
      times.push(await measure(s, "keydown", { selector: fieldSelector, value }, () => pressKey(s, key)));
    }
  }
  return times;
}

const pressKey = (s, key) =>
  s.cmd("POST", "/actions", {
    actions: [
      {
        type: "key",
        id: "keyboard",
        actions: [
          { type: "keyDown", value: key },
          { type: "keyUp", value: key },
        ],
      },
    ],
  });

/** A real click, waiting while a toast or a prompt of the start still covers the element. */
async function click(s, id) {
  await s.waitFor(
    () =>
      s.cmd("POST", `/element/${id}/click`, {}).then(
        () => true,
        (e) => (/intercepted/.test(e.message) ? false : Promise.reject(e)),
      ),
    { what: "the element uncovered", timeout: 30000, interval: 250 },
  );
}

async function findXpath(s, xpath) {
  const found = await s.waitFor(() => s.cmd("POST", "/element", { using: "xpath", value: xpath }), {
    what: xpath,
    timeout: 30000,
  });
  return found[ELEMENT];
}

const backend = await startBackend();
let s;
try {
  const owner = await backend.signUp(`bench-lib-${Date.now()}@example.com`, "segredo123", "Banco de Provas");
  const orgId = await backend.createOrg(owner, "Igreja do Benchmark");
  for (let i = 0; i < SONGS; i += 500) {
    const batch = Array.from({ length: Math.min(500, SONGS - i) }, (_, k) => {
      const n = i + k;
      return {
        title: `Hino número ${n + 1} ${n % 7 === 0 ? "Aleluia" : "Santo"}`,
        artist: `Coral ${n % 40}`,
        duration_seconds: 120 + (n % 300),
        song_type: ["normal", "playback", "vs", "fundo", "instrumental"][n % 5],
        youtube_url: `https://youtu.be/libbench${String(n).padStart(3, "0")}`,
      };
    });
    await backend.createSongs(owner, orgId, batch);
  }

  s = await startProgram({ env: freshHome("hym-bench-library-") });
  await s.splashGone({ timeout: 30000 });
  await s.type(await s.find('input[name="email"]'), owner.email);
  await s.type(await s.find('input[name="password"]'), owner.password);
  await s.click(await s.findByText("button[type=submit]", "Entrar"));
  await s.waitFor(async () => (await s.path()) === "/org", { timeout: 30000, what: "/org" });
  await s.execute(`localStorage.setItem("hymnarion_org_id", arguments[0]); location.assign("/services")`, [orgId]);
  await s.waitForMirroredSongs(SONGS);

  const ROWS = "[data-library-list] > *";
  const rows = `return document.querySelectorAll("${ROWS}").length`;
  const libraryLink = await findXpath(s, "//a[normalize-space(.)='Biblioteca']");
  const servicesLink = await findXpath(s, "//a[normalize-space(.)='Cultos']");

  // Ours: the route change, the page's three reads of the mirror, the list of 2,000 rows and the
  // cards in sight drawn.
  const show = [];
  for (let run = 0; run <= RUNS; run++) {
    await click(s, servicesLink);
    await s.waitFor(async () => (await s.path()) === "/services", { what: "/services" });
    const ms = await measure(s, "click", { selector: ROWS, count: SONGS, card: "[data-song-id]" }, () =>
      click(s, libraryLink),
    );
    if (run > 0) show.push(ms); // the first run warms the code paths
  }

  // Ours: key presses in the search field, each narrowing (or widening) the 2,000 songs.
  // React draws a typed key's update before the next frame, so the field's value marks it.
  const field = await findXpath(s, "//input[@type='search']");
  const keystroke = await typeAndErase(s, field, "input[type=search]", sized(3, 1));
  await s.waitFor(async () => (await s.execute(rows)) === SONGS, { what: "the whole list again" });

  // The reference: the same numbers of rows and key presses with plain elements in the same view.
  await s.execute(
    `const [n] = arguments;
     const box = document.createElement("div");
     box.id = "bench-reference";
     box.style.cssText = "position:fixed;inset:0;z-index:99999;overflow:auto;background:#0b0f17;color:#eee;padding:20px";
     box.innerHTML = '<input id="bench-ref-field" type="search" style="width:300px"><div id="bench-ref-list"></div>';
     document.body.append(box);
     window.__benchRows = Array.from({ length: n }, (_, i) => ({
       title: "Hino número " + (i + 1) + (i % 7 === 0 ? " Aleluia" : " Santo"),
       artist: "Coral " + (i % 40),
     }));
     const field = document.getElementById("bench-ref-field");
     field.addEventListener("input", () => {
       const needle = field.value.toLowerCase();
       for (const row of document.getElementById("bench-ref-list").children) {
         row.hidden = !row.textContent.toLowerCase().includes(needle);
       }
     });
     document.getElementById("bench-ref-list").addEventListener("bench-fill", () => {
       document.getElementById("bench-ref-list").innerHTML = window.__benchRows
         .map((r) => '<div style="padding:10px 12px"><div>' + r.title + '</div><div>' + r.artist + '</div></div>').join("");
     });`,
    [SONGS],
  );
  const refShow = [];
  for (let run = 0; run <= RUNS; run++) {
    await s.execute(`document.getElementById("bench-ref-list").innerHTML = ""`);
    const ms = await measure(s, "bench-fill", { selector: "#bench-ref-list > div", count: SONGS }, () =>
      s.execute(`document.getElementById("bench-ref-list").dispatchEvent(new Event("bench-fill", { bubbles: true }))`),
    );
    if (run > 0) refShow.push(ms);
  }
  const refField = await findXpath(s, "//input[@id='bench-ref-field']");
  const refKeystroke = await typeAndErase(s, refField, "#bench-ref-field", sized(3, 1));

  const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
  console.log(
    `library page of ${SONGS} songs in the program (${RUNS} runs; key presses: "${KEYS}" typed and erased 3 times):`,
  );
  console.log(`  click on Biblioteca -> 2,000 rows, cards in sight painted: ${fmt(show)}`);
  console.log(`  reference, 2,000 plain rows painted:                      ${fmt(refShow)}`);
  console.log(`  ratio: ${ratio(show, refShow)}x`);
  console.log(
    `  key press -> narrowed list painted:          median ${median(keystroke).toFixed(1).padStart(6)} ms (max ${Math.max(...keystroke).toFixed(0)})`,
  );
  console.log(
    `  reference, plain field hiding plain rows:    median ${median(refKeystroke).toFixed(1).padStart(6)} ms (max ${Math.max(...refKeystroke).toFixed(0)})`,
  );
  console.log(`  ratio: ${ratio(keystroke, refKeystroke)}x`);
} catch (error) {
  await s?.screenshot("library-bench-failure").catch(() => {});
  throw error;
} finally {
  await s?.close();
  await backend.dispose();
}
