import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { checkImport, findViolations } from "./layering";

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

describe("the front end's layers", () => {
  it("hold in every file: each import is one the table allows, through the door", () => {
    const found = findViolations(WEB);
    expect(found.map((v) => `${v.file}: ${v.reason}`)).toEqual([]);
  });

  it.each([
    // [importing file, import, refused with]
    ["core/realtime.ts", "../library", "core may not import library"],
    ["core/sync.ts", "../platform/sql", "past the door of platform"],
    ["platform/http.ts", "../core", "platform may not import core"],
    ["media/queue.ts", "../services", "media may not import services"],
    ["shell/Sidebar.tsx", "../org", "shell may not import org"],
    ["library/SongCard.tsx", "../core/sync", "past the door of core"],
    ["org/tabs.ts", "../library/useLibraryUiStore", "past the door of library"],
    ["media/queue.test.ts", "../org/queries", "media may not import org"],
    ["player/engine.ts", "../../tests/e2e/harness.mjs", "outside the front end"],
    ["core/fetchAll.ts", "../test/fake-host", "core may not import test"],
  ])("refuse %s importing %s", (file, specifier, reason) => {
    expect(checkImport(file, specifier, WEB)).toContain(reason);
  });

  it.each([
    ["shell/Sidebar.tsx", "../services"],
    ["shell/DownloadPreviewPage.tsx", "../library/index"],
    ["org/tabs.ts", "../library"],
    ["app/routes.tsx", "../org"],
    ["app/main.tsx", "../shell/styles/index.css"],
    ["core/sync.ts", "./database"],
    ["library/SongCard.test.tsx", "../core/testing/fakeBackend"],
    ["library/SongCard.test.tsx", "../test/fake-host"],
    ["core/bench/run.bench.mjs", "../../../tests/e2e/harness.mjs"],
    ["media/queue.ts", "zustand"],
  ])("allow %s importing %s", (file, specifier) => {
    expect(checkImport(file, specifier, WEB)).toBeNull();
  });
});

describe("the scan", () => {
  let root: string | null = null;
  afterEach(() => {
    if (root) rmSync(root, { recursive: true, force: true });
    root = null;
  });

  it("finds type imports, re-exports and dynamic imports that break the table", () => {
    root = mkdtempSync(path.join(tmpdir(), "hym-layers-"));
    mkdirSync(path.join(root, "core"));
    mkdirSync(path.join(root, "media"));
    writeFileSync(path.join(root, "core", "a.ts"), 'import type { X } from "../media";\nexport type { X };\n');
    writeFileSync(path.join(root, "core", "b.ts"), 'export { y } from "../media/y";\n');
    writeFileSync(path.join(root, "core", "c.ts"), 'export const z = () => import("../services");\n');
    writeFileSync(path.join(root, "media", "ok.ts"), 'import { getDatabase } from "../core";\n');
    expect(findViolations(root).map((v) => `${v.file} ${v.specifier}`)).toEqual([
      "core/a.ts ../media",
      "core/b.ts ../media/y",
      "core/c.ts ../services",
    ]);
  });
});
