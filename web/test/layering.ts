// The front end's layers: which folder may import which, and no import cycles. A subsystem
// imports the doors (index.ts) of the layers below it; news travels upward by subscription,
// never by import, and a piece of one subsystem shown inside another is handed in by the
// composition root (app), which may import every folder.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import ts from "typescript";

export type Folder =
  "platform" | "core" | "shell" | "media" | "player" | "library" | "services" | "cloud" | "org" | "app" | "test";

/**
 * The layers from the bottom up: a folder may import the folders below it, never one above.
 * Each builds on those beneath: the shell's interface kit draws the downloads dock (media), the
 * player bar and every subsystem's screens; cloud backup sits on the manage page's tab shape (org);
 * the library's song cards back up and restore through cloud; the services and ministries pages
 * show the library's songs. The composition root (app) sits on top and may import every folder.
 */
export const LAYERS: readonly Folder[] = [
  "platform",
  "core",
  "shell",
  "media",
  "player",
  "org",
  "cloud",
  "library",
  "services",
  "app",
];

/** Folder → the folders it may import (its own folder is always allowed). */
export const MAY_IMPORT: Record<Folder, readonly Folder[]> = (() => {
  // The fake host stands in for the native side; its own tests drive it through the host layer.
  const table: Partial<Record<Folder, readonly Folder[]>> = { test: ["platform"] };
  LAYERS.forEach((folder, level) => (table[folder] = LAYERS.slice(0, level)));
  return table as Record<Folder, readonly Folder[]>;
})();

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

function resolveModule(webRoot: string, file: string, specifier: string): string | null {
  const base = path.resolve(webRoot, path.dirname(file), specifier);
  const candidates = [base, ...[".ts", ".tsx", ".mts", ".js", ".mjs"].map((ext) => base + ext)];
  candidates.push(...["index.ts", "index.tsx"].map((name) => path.join(base, name)));
  const found = candidates.find((candidate) => existsSync(candidate) && statSync(candidate).isFile());
  return found && CODE.test(found) ? path.relative(webRoot, found).split(path.sep).join("/") : null;
}

/**
 * The import cycles among the front end's own files (tests and their support left out), each as
 * the files around the loop, starting from the first in name order, with that file again at the end.
 */
export function findCycles(webRoot: string): string[][] {
  const graph = new Map<string, string[]>();
  for (const file of sourceFiles(webRoot, webRoot)) {
    if (isTestCode(file)) continue;
    const targets = importsOf(readFileSync(path.join(webRoot, file), "utf8"))
      .filter((specifier) => specifier.startsWith("."))
      .map((specifier) => resolveModule(webRoot, file, specifier))
      .filter((target): target is string => target !== null && !isTestCode(target));
    graph.set(file, [...new Set(targets)].sort());
  }
  // Tarjan's strongly connected components; each component of more than one file holds a cycle.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const cycles: string[][] = [];
  let counter = 0;
  const visit = (file: string) => {
    index.set(file, counter);
    low.set(file, counter);
    counter += 1;
    stack.push(file);
    onStack.add(file);
    for (const next of graph.get(file) ?? []) {
      if (!graph.has(next)) continue;
      if (!index.has(next)) {
        visit(next);
        low.set(file, Math.min(low.get(file)!, low.get(next)!));
      } else if (onStack.has(next)) {
        low.set(file, Math.min(low.get(file)!, index.get(next)!));
      }
    }
    if (low.get(file) !== index.get(file)) return;
    const component: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      component.push(member);
    } while (member !== file);
    const selfLoop = (graph.get(file) ?? []).includes(file);
    if (component.length > 1 || selfLoop) cycles.push(loopThrough(graph, new Set(component)));
  };
  for (const file of graph.keys()) if (!index.has(file)) visit(file);
  return cycles;
}

/** One loop inside a strongly connected component, found by a breadth-first walk back to its first file. */
function loopThrough(graph: Map<string, string[]>, component: Set<string>): string[] {
  const start = [...component].sort()[0];
  const cameFrom = new Map<string, string>();
  const queue = [start];
  while (queue.length > 0) {
    const file = queue.shift()!;
    for (const next of graph.get(file) ?? []) {
      if (!component.has(next)) continue;
      if (next === start) {
        const loop = [start];
        for (let at = file; at !== start; at = cameFrom.get(at)!) loop.splice(1, 0, at);
        return [...loop, start];
      }
      if (!cameFrom.has(next)) {
        cameFrom.set(next, file);
        queue.push(next);
      }
    }
  }
  return [start, start];
}
