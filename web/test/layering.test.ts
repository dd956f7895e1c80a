// @vitest-environment node
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { checkImport, findCycles, findViolations, MAY_IMPORT } from "./layering";

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

describe("the front end's layers", () => {
  it("hold in every file: each import is one the table allows, through the door", () => {
    const found = findViolations(WEB);
    expect(found.map((v) => `${v.file}: ${v.reason}`)).toEqual([]);
  });

  it("hold as a stack: no two folders may import each other", () => {
    const both = Object.entries(MAY_IMPORT).flatMap(([from, targets]) =>
      targets.filter((to) => MAY_IMPORT[to].includes(from as never)).map((to) => `${from} ⇄ ${to}`),
    );
    expect(both).toEqual([]);
  });

  it("have no import cycle among the front end's files", () => {
    expect(findCycles(WEB).map((loop) => loop.join(" → "))).toEqual([]);
  });

  it.each([
    // [importing file, import, refused with]
    ["core/realtime.ts", "../library", "core may not import library"],
    ["core/sync.ts", "../platform/sql", "past the door of platform"],
    ["platform/http.ts", "../core", "platform may not import core"],
    ["media/queue.ts", "../services", "media may not import services"],
    ["shell/Sidebar.tsx", "../org", "shell may not import org"],
    ["library/SongCard.tsx", "../core/sync", "past the door of core"],
    ["player/bar.ts", "../media/queue", "past the door of media"],
    ["media/queue.test.ts", "../org/queries", "media may not import org"],
    ["player/engine.ts", "../../tests/e2e/harness.mjs", "outside the front end"],
    ["core/fetchAll.ts", "../test/fake-host", "core may not import test"],
    ["shell/Sidebar.tsx", "../services", "shell may not import services"],
    ["shell/DownloadPreviewPage.tsx", "../library", "shell may not import library"],
    ["shell/updates/useUpdateMachine.ts", "../../player", "shell may not import player"],
    ["cloud/backupStatus.ts", "../library", "cloud may not import library"],
    ["org/tabs.ts", "../library", "org may not import library"],
    ["library/SongCard.tsx", "../services", "library may not import services"],
  ])("refuse %s importing %s", (file, specifier, reason) => {
    expect(checkImport(file, specifier, WEB)).toContain(reason);
  });

  it.each([
    ["services/SidebarServiceBadge.tsx", "../shell"],
    ["library/SongCard.tsx", "../cloud/index"],
    ["cloud/IntegrationsTab.tsx", "../org"],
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

describe("the cycle check", () => {
  let root: string | null = null;
  afterEach(() => {
    if (root) rmSync(root, { recursive: true, force: true });
    root = null;
  });

  const tree = (files: Record<string, string>) => {
    root = mkdtempSync(path.join(tmpdir(), "hym-cycles-"));
    for (const [file, text] of Object.entries(files)) {
      mkdirSync(path.join(root, path.dirname(file)), { recursive: true });
      writeFileSync(path.join(root, file), text);
    }
    return root;
  };

  it("finds a loop through a folder's door and names its files in order", () => {
    const web = tree({
      "library/index.ts": 'export { Card } from "./components/Card";\n',
      "library/components/Card.tsx": 'import { badge } from "../badges";\nexport const Card = badge;\n',
      "library/badges.ts": 'import type { Card } from ".";\nexport const badge = 1;\n',
      "library/plain.ts": 'import { badge } from "./badges";\n',
      "library/plain.test.ts": 'import { badge } from "./plain";\nimport "./plain.test";\n',
    });
    expect(findCycles(web)).toEqual([
      ["library/badges.ts", "library/index.ts", "library/components/Card.tsx", "library/badges.ts"],
    ]);
  });

  it("finds nothing in a chain that never comes back", () => {
    const web = tree({
      "core/a.ts": 'import "./b";\n',
      "core/b.ts": 'import "./c.tsx";\n',
      "core/c.tsx": 'import "react";\n',
    });
    expect(findCycles(web)).toEqual([]);
  });
});
