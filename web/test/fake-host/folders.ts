// The XDG folders of the fake host, all inside one temporary folder.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

export const IDENTIFIER = "com.hymnarion.app";

export interface Folders {
  root: string;
  home: string;
  AppConfig: string;
  AppData: string;
  AppLocalData: string;
  AppCache: string;
  AppLog: string;
  [name: string]: string;
}

// The temporary folders made here, so that a test file's last ones go with it (see removeTemporaryFolders).
const temporaryRoots = new Set<string>();

/** The folders under `root`, or under a new temporary folder when none is given. */
export function makeFolders(root?: string): Folders {
  if (root === undefined) {
    root = mkdtempSync(path.join(tmpdir(), "hym-fake-host-"));
    temporaryRoots.add(root);
  }
  const home = path.join(root, "home");
  const data = path.join(home, ".local", "share");
  const config = path.join(home, ".config");
  const cache = path.join(home, ".cache");
  return {
    root,
    home,
    Home: home,
    Data: data,
    LocalData: data,
    Config: config,
    Cache: cache,
    AppConfig: path.join(config, IDENTIFIER),
    AppData: path.join(data, IDENTIFIER),
    AppLocalData: path.join(data, IDENTIFIER),
    AppCache: path.join(cache, IDENTIFIER),
    AppLog: path.join(home, ".local", "state", IDENTIFIER, "logs"),
    Download: path.join(home, "Downloads"),
    Document: path.join(home, "Documents"),
    Desktop: path.join(home, "Desktop"),
    Picture: path.join(home, "Pictures"),
    Audio: path.join(home, "Music"),
    Video: path.join(home, "Videos"),
    Temp: path.join(root, "tmp"),
    Resource: path.join(root, "resource"),
  };
}

/** The folders that the main window's file-system scope admits, each with everything below it. */
export function fsScope(f: Folders): string[] {
  return [f.AppConfig, f.AppData, f.AppLocalData, f.AppCache, f.AppLog];
}

/** Removes every temporary folder made so far. */
export function removeTemporaryFolders(): void {
  for (const root of temporaryRoots) rmSync(root, { recursive: true, force: true });
  temporaryRoots.clear();
}
