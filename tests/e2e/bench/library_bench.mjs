// The library page of organisations of 2,000 and of 5,000 songs in the real program: the time
// from a click on "Biblioteca" in the sidebar to the painted list (every song laid out, the cards
// in sight drawn), and the time from a key press in its search field to the painted, narrowed
// list. Each is printed next to a bare reference in the same web view (as many plain rows
// inserted at once; a plain field that hides the rows that do not match) and the ratio. Then the
// memory (PSS of all the program's processes) on the library page of 2,000 songs next to the
// same page of 100 songs. Needs a display and the stand-in's default port (hold the e2e lock):
//   flock /tmp/hym-e2e.lock scripts/headless.sh node tests/e2e/bench/library_bench.mjs
// In smoke mode (HYM_BENCH_SMOKE=1): one short run at 20 songs and no memory reading.
import { freshHome, pssKiB, programProcessTree, startBackend, startProgram } from "../harness.mjs";
import { pageSettled } from "./settled.mjs";
import { smoke, sized } from "./smoke.mjs";

const SIZES = sized([2000, 5000], [20]);
const MEMORY_SIZES = sized([100, 2000], []);
const RUNS = sized(7, 1);
const KEY_ROUNDS = sized(3, 1);
// Before the memory is read, the page settles: images decoded, the collector has run.
const SETTLE_MS = 15000;
const KEYS = "aleluia";
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `median ${median(xs).toFixed(1).padStart(6)} ms (${xs.map((x) => x.toFixed(0)).join(", ")})`;

// In the page: marks the time of the next click or key press, and the first frame painted after
// the page stands ready (checked on every frame), into window.__benchDone. Ready is either
// {selector, count} (that many elements), {list, count, card} (the library's list laid out for
// that many songs, and the part of the window below its top filled with cards: the page mounts
// only the cards near sight) or {selector, value} (a field holding that text); the page's
// content-security policy allows no code built from text.
const ARM = `
  const [kind, ready] = arguments;
  const cardsInSight = (list) => {
    const cards = list.querySelectorAll(ready.card);
    const top = list.getBoundingClientRect().top;
    if (top >= window.innerHeight) return true;
    const last = cards[cards.length - 1];
    return !!last && last.getBoundingClientRect().bottom >= Math.min(window.innerHeight, list.getBoundingClientRect().bottom);
  };
  const isReady = () => {
    if (ready.list !== undefined) {
      const list = document.querySelector(ready.list);
      return !!list && list.dataset.count === String(ready.count) && cardsInSight(list);
    }
    if (ready.count === undefined) return document.querySelector(ready.selector)?.value === ready.value;
    return document.querySelectorAll(ready.selector).length === ready.count;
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
async function typeAndErase(s, fieldId, fieldSelector, rounds) {
  const times = [];
  await s.cmd("POST", `/element/${fieldId}/click`, {});
  for (let run = 0; run < rounds; run++) {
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

/** An organisation of `songs` songs, its owner signed in to a fresh program on its services page. */
async function openOrg(backend, songs) {
  const owner = await backend.signUp(`bench-lib-${songs}-${Date.now()}@example.com`, "segredo123", "Banco de Provas");
  const orgId = await backend.createOrg(owner, "Igreja do Benchmark");
  for (let i = 0; i < songs; i += 500) {
    const batch = Array.from({ length: Math.min(500, songs - i) }, (_, k) => {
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

  const env = freshHome(`hym-bench-library-${songs}-`);
  const s = await startProgram({ env });
  await s.splashGone({ timeout: 30000 });
  await s.type(await s.find('input[name="email"]'), owner.email);
  await s.type(await s.find('input[name="password"]'), owner.password);
  await s.click(await s.findByText("button[type=submit]", "Entrar"));
  await s.waitFor(async () => (await s.path()) === "/org", { timeout: 30000, what: "/org" });
  await s.execute(`localStorage.setItem("hymnarion_org_id", arguments[0]); location.assign("/services")`, [orgId]);
  await s.waitForMirroredSongs(songs, { timeout: 300000 });
  return { s, env };
}

const LIST = "[data-library-list]";

/** One opening: from "Cultos", a click on "Biblioteca" to the painted list. */
async function openingOnce(s, songs, links) {
  await click(s, links.services);
  await s.waitFor(async () => (await s.path()) === "/services", { what: "/services" });
  await pageSettled(s);
  return measure(s, "click", { list: LIST, count: songs, card: "[data-song-id]" }, () => click(s, links.library));
}

/**
 * The reference: the same number of plain rows inserted at once and painted, in the same web view,
 * in a box above the page that is hidden and empty between its runs.
 */
async function setUpReference(s, songs) {
  await s.execute(
    `const [n] = arguments;
     document.getElementById("bench-reference")?.remove();
     const box = document.createElement("div");
     box.id = "bench-reference";
     box.style.cssText = "position:fixed;inset:0;z-index:99999;overflow:auto;background:#0b0f17;color:#eee;padding:20px;display:none";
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
    [songs],
  );
}

/** Shows or hides the reference's box, empty; resolves once a frame with it has been painted. */
const showReference = (s, shown) =>
  s.executeAsync(
    `const [shown, done] = arguments;
     document.getElementById("bench-ref-list").innerHTML = "";
     document.getElementById("bench-reference").style.display = shown ? "" : "none";
     requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
    [shown],
  );

const fillReference = (s, songs) =>
  measure(s, "bench-fill", { selector: "#bench-ref-list > div", count: songs }, () =>
    s.execute(`document.getElementById("bench-ref-list").dispatchEvent(new Event("bench-fill", { bubbles: true }))`),
  );

async function referenceOnce(s, songs) {
  await pageSettled(s);
  await showReference(s, true);
  const ms = await fillReference(s, songs);
  await showReference(s, false);
  return ms;
}

/**
 * Ours and the reference in pairs, taking turns to go first, `RUNS` pairs after a warm-up pair:
 * the machine is shared, and each pair's own ratio, taken a moment apart, varies less than the
 * times. Ends on the library page.
 */
async function timeOpenings(s, songs) {
  const links = {
    library: await findXpath(s, "//a[normalize-space(.)='Biblioteca']"),
    services: await findXpath(s, "//a[normalize-space(.)='Cultos']"),
  };
  await setUpReference(s, songs);
  const show = [];
  const refShow = [];
  for (let run = 0; run <= RUNS; run++) {
    const ours = () => openingOnce(s, songs, links);
    const reference = () => referenceOnce(s, songs);
    const [a, b] = run % 2 ? [reference, ours] : [ours, reference];
    const first = await a();
    const second = await b();
    if (run === 0) continue; // the first pair warms the code paths
    show.push(run % 2 ? second : first);
    refShow.push(run % 2 ? first : second);
  }
  // What the page shows, at its top and scrolled half way down.
  await s.screenshot(`library-bench-${songs}`);
  await s.execute(`let pane = document.querySelector("${LIST}").parentElement; while (pane && !/(auto|scroll)/.test(getComputedStyle(pane).overflowY)) pane = pane.parentElement;
    if (pane) pane.scrollTop = pane.scrollHeight / 2;`);
  await s.screenshot(`library-bench-${songs}-scrolled`);
  return { show, refShow };
}

const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
const MiB = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

const backend = await startBackend();
const sessions = [];
try {
  const opened = [];
  for (const songs of SIZES) {
    const { s } = await openOrg(backend, songs);
    sessions.push(s);
    const { show, refShow } = await timeOpenings(s, songs);
    let keystroke = null;
    if (songs === SIZES[0]) {
      // Key presses in the search field, each narrowing (or widening) the songs. React draws a
      // typed key's update before the next frame, so the field's value marks it.
      const field = await findXpath(s, "//input[@type='search']");
      keystroke = await typeAndErase(s, field, "input[type=search]", KEY_ROUNDS);
      await s.waitFor(
        async () => (await s.execute(`return document.querySelector("${LIST}")?.dataset.count`)) === String(songs),
        {
          what: "the whole list again",
        },
      );
    }
    let refKeystroke = null;
    if (keystroke) {
      await showReference(s, true);
      await fillReference(s, songs);
      refKeystroke = await typeAndErase(
        s,
        await findXpath(s, "//input[@id='bench-ref-field']"),
        "#bench-ref-field",
        KEY_ROUNDS,
      );
    }
    opened.push({ songs, show, refShow, keystroke, refKeystroke });
    await s.close();
    sessions.pop();
  }

  // Memory: each organisation's program on its library page, side by side, once settled.
  const onPage = [];
  for (const songs of MEMORY_SIZES) {
    const { s, env } = await openOrg(backend, songs);
    sessions.push(s);
    const libraryLink = await findXpath(s, "//a[normalize-space(.)='Biblioteca']");
    await measure(s, "click", { list: LIST, count: songs, card: "[data-song-id]" }, () => click(s, libraryLink));
    onPage.push({ songs, env });
  }
  if (onPage.length) await new Promise((done) => setTimeout(done, SETTLE_MS));
  const memory = onPage.map(({ songs, env }) => ({ songs, pss: pssKiB(programProcessTree(env.HOME)) }));

  if (smoke) {
    console.log(`library bench smoke run at ${SIZES[0]} songs: it runs (no figures judged)`);
  } else {
    console.log(
      `library page in the program (${RUNS} runs; key presses: "${KEYS}" typed and erased ${KEY_ROUNDS} times):`,
    );
    for (const { songs, show, refShow, keystroke, refKeystroke } of opened) {
      console.log(`  ${songs} songs: click on Biblioteca -> list laid out, cards in sight painted: ${fmt(show)}`);
      console.log(`  ${songs} songs: reference, ${songs} plain rows painted:                     ${fmt(refShow)}`);
      const own = median(show.map((ms, i) => ms / refShow[i]));
      console.log(
        `  ${songs} songs: ratio ${ratio(show, refShow)}x (median of the pairs' own ratios ${own.toFixed(2)}x)`,
      );
      if (keystroke) {
        console.log(
          `  key press -> narrowed list painted:          median ${median(keystroke).toFixed(1).padStart(6)} ms (max ${Math.max(...keystroke).toFixed(0)})`,
        );
        console.log(
          `  reference, plain field hiding plain rows:    median ${median(refKeystroke).toFixed(1).padStart(6)} ms (max ${Math.max(...refKeystroke).toFixed(0)})`,
        );
        console.log(`  ratio: ${ratio(keystroke, refKeystroke)}x`);
      }
    }
    const [small, large] = memory;
    const detail = (m) => m.each.map((p) => `${p.name} ${MiB(p.pss)}`).join(", ");
    console.log(`  PSS of all the program's processes on the library page, ${SETTLE_MS / 1000} s after it opened:`);
    console.log(`    ${large.songs} songs: ${MiB(large.pss.total)} (${detail(large.pss)})`);
    console.log(`    ${small.songs} songs: ${MiB(small.pss.total)} (${detail(small.pss)})`);
    console.log(`    ratio ${(large.pss.total / small.pss.total).toFixed(2)}x`);
  }
} catch (error) {
  await sessions
    .at(-1)
    ?.screenshot("library-bench-failure")
    .catch(() => {});
  throw error;
} finally {
  for (const s of sessions) await s.close().catch(() => {});
  await backend.dispose();
}
