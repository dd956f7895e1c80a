// The front end's layers: which folder may import which. A subsystem imports the host layer,
// the data core and the doors (index.ts) of the subsystems it is built on; news travels upward
// by subscription, never by import. Only the composition root (app) may import every folder.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import ts from "typescript";

export type Folder =
  "platform" | "core" | "shell" | "media" | "player" | "library" | "services" | "cloud" | "org" | "app" | "test";

const SUBSYSTEMS: Folder[] = ["platform", "core", "shell", "media", "player", "library", "services", "cloud", "org"];

/** Folder → the folders it may import (its own folder is always allowed). */
export const MAY_IMPORT: Record<Folder, readonly Folder[]> = {
  platform: [],
  core: ["platform"],
  // The sidebar's service badge uses the services' timing helpers; the developer preview shows
  // the library's download button; the update flow waits while the player plays.
  shell: ["platform", "core", "services", "library", "player"],
  // The downloads dock is drawn with the shell's interface kit.
  media: ["platform", "core", "shell"],
  player: ["platform", "core", "shell", "media"],
  // Song cards, the add-song and edit dialogs upload, restore and word refusals through cloud backup.
  library: ["platform", "core", "shell", "media", "player", "cloud"],
  // The ministry pages show the songs' backup state.
  services: ["platform", "core", "shell", "media", "player", "library", "cloud"],
  // The integrations tab sits on the manage page and reloads with its tabs.
  cloud: ["platform", "core", "shell", "media", "library", "org"],
  // The manage page mounts the integrations tab.
  org: ["platform", "core", "shell", "library", "cloud"],
  app: SUBSYSTEMS,
  // The fake host stands in for the native side; its own tests drive it through the host layer.
  test: ["platform"],
};

const CODE = /\.(ts|tsx|mts|js|mjs)$/;
const TEST_FILE = /\.(test|integration|bench)\.[cm]?[jt]sx?$/;
const TEST_SEGMENTS = new Set(["testing", "integration", "bench"]);

export interface Violation {
  file: string;
  specifier: string;
  reason: string;
}

function folderOf(relative: string): Folder | null {
  const first = relative.split("/")[0];
  return Object.hasOwn(MAY_IMPORT, first) ? (first as Folder) : null;
}

/** Test code (tests, their support folders, benchmarks) may also use the fake host and module internals. */
export function isTestCode(relative: string): boolean {
  const parts = relative.split("/");
  return TEST_FILE.test(relative) || parts[0] === "test" || parts.slice(1, -1).some((p) => TEST_SEGMENTS.has(p));
}

function isDoor(target: string, folder: Folder, webRoot: string): boolean {
  const withoutExt = target.replace(CODE, "");
  if (withoutExt === folder || withoutExt === `${folder}/index`) return true;
  // A stylesheet or picture of another folder carries no code.
  const absolute = path.join(webRoot, target);
  const isDir = existsSync(absolute) && statSync(absolute).isDirectory();
  return !isDir && /\.[a-z0-9]+$/i.test(target) && !CODE.test(target);
}

/** The verdict on one import of a file (both relative to the web folder); null when it is allowed. */
export function checkImport(file: string, specifier: string, webRoot: string): string | null {
  if (!specifier.startsWith(".")) return null; // a package
  const from = file.includes("/") ? folderOf(file) : null;
  if (!from) return null; // configuration files at the top
  const target = path
    .relative(webRoot, path.resolve(webRoot, path.dirname(file), specifier))
    .split(path.sep)
    .join("/");
  const test = isTestCode(file);
  if (target.startsWith("..")) return test ? null : `${from} may not import from outside the front end (${target})`;
  const to = folderOf(target);
  if (to === from) return null;
  if (to === null) return test ? null : `${from} may not import ${target}`;
  if (test && to === "test") return null;
  if (!MAY_IMPORT[from].includes(to)) return `${from} may not import ${to}`;
  if (test || isDoor(target, to, webRoot)) return null;
  return `${from} imports ${target}, past the door of ${to}: import from "${path.posix.relative(path.posix.dirname(file), to)}" instead`;
}

export function importsOf(source: string): string[] {
  return ts.preProcessFile(source, true, true).importedFiles.map((f) => f.fileName);
}

function* sourceFiles(dir: string, webRoot: string): Generator<string> {
  const entries = readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name));
  for (const entry of entries) {
    if (entry.name === "node_modules" || entry.name === "dist" || entry.name.startsWith(".")) continue;
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* sourceFiles(full, webRoot);
    else if (CODE.test(entry.name) && !entry.name.endsWith(".d.ts"))
      yield path.relative(webRoot, full).split(path.sep).join("/");
  }
}

/** Every import of the front end that the table does not allow. */
export function findViolations(webRoot: string): Violation[] {
  const violations: Violation[] = [];
  for (const file of sourceFiles(webRoot, webRoot)) {
    for (const specifier of importsOf(readFileSync(path.join(webRoot, file), "utf8"))) {
      const reason = checkImport(file, specifier, webRoot);
      if (reason) violations.push({ file, specifier, reason });
    }
  }
  return violations;
}
