// @vitest-environment node
// The start page paints its own splash and removes it on the front end's window events.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";

interface PageWindow extends Window {
  Event: typeof Event;
  CustomEvent: typeof CustomEvent;
}
const { JSDOM } = createRequire(import.meta.url)("jsdom") as {
  JSDOM: new (html: string, options: { runScripts: "dangerously" }) => { window: PageWindow };
};

const html = readFileSync(fileURLToPath(new URL("../index.html", import.meta.url)), "utf8");
let page: { window: PageWindow } | null = null;

function startPage() {
  // The module script is not loaded: the splash must work before the bundle runs.
  page = new JSDOM(html, { runScripts: "dangerously" });
  return page.window;
}
const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
afterEach(() => page?.window.close());

describe("start page splash", () => {
  it("is painted from inline markup and styles only, with no image or fetched asset", () => {
    const { document } = startPage();
    const splash = document.getElementById("boot-splash")!;
    expect(splash.getAttribute("role")).toBe("status");
    expect(splash.getAttribute("aria-label")).toBe("Carregando");
    expect(document.querySelectorAll("#boot-eq > *")).toHaveLength(5);
    expect(document.getElementById("boot-title")!.textContent).toBe("Hymnarion");
    expect(document.querySelectorAll("#boot-splash img, #boot-splash link")).toHaveLength(0);
    expect(document.querySelector("style")!.textContent).not.toMatch(/url\(/);
    expect(document.querySelector("style")!.getAttribute("nonce")).toBe("__HYM_STYLE_NONCE__");
  });

  it("fades on ready and is gone 260 ms later; a second ready within that time and a late one do nothing", async () => {
    const win = startPage();
    win.dispatchEvent(new win.Event("hymnarion-ready"));
    const splash = win.document.getElementById("boot-splash")!;
    expect(splash.classList.contains("hide")).toBe(true);
    await wait(100);
    win.dispatchEvent(new win.Event("hymnarion-ready"));
    await wait(200);
    expect(win.document.getElementById("boot-splash")).toBeNull();
    win.dispatchEvent(new win.Event("hymnarion-ready"));
    await wait(300);
    expect(win.document.getElementById("root")).not.toBeNull();
  });

  it.each([
    { name: "with a version", detail: { version: "0.21.0" }, line: "versão 0.21.0" },
    { name: "without a detail", detail: undefined, line: "" },
    { name: "with an empty version", detail: { version: "" }, line: "" },
  ])("shows the update status $name", ({ detail, line }) => {
    const win = startPage();
    win.dispatchEvent(new win.CustomEvent("hymnarion-updating", { detail }));
    const status = win.document.getElementById("boot-status")!;
    expect(status.classList.contains("show")).toBe(true);
    expect(win.document.getElementById("boot-status-text")!.textContent).toBe("Instalando atualização");
    expect(win.document.getElementById("boot-status-version")!.textContent).toBe(line);
  });

  it("ignores an updating event after the splash is gone", async () => {
    const win = startPage();
    win.dispatchEvent(new win.Event("hymnarion-ready"));
    await wait(300);
    win.dispatchEvent(new win.CustomEvent("hymnarion-updating", { detail: { version: "0.21.0" } }));
    expect(win.document.getElementById("boot-status")).toBeNull();
  });
});
