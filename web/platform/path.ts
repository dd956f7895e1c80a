// Folders of the application and path text, built by the host (the platform's separator).
import { invoke } from "./ipc";

/** Base folders the host resolves; relative paths given with one are taken below it. */
export enum BaseDirectory {
  AppConfig = "AppConfig",
  AppData = "AppData",
  AppLocalData = "AppLocalData",
  AppCache = "AppCache",
  AppLog = "AppLog",
  Audio = "Audio",
  Cache = "Cache",
  Config = "Config",
  Data = "Data",
  Desktop = "Desktop",
  Document = "Document",
  Download = "Download",
  Home = "Home",
  LocalData = "LocalData",
  Picture = "Picture",
  Resource = "Resource",
  Temp = "Temp",
  Video = "Video",
}

// A host's base folders stay where they are while it runs: each is asked for once per host, and
// asked again after a failure.
const baseFolders = new WeakMap<object, Map<BaseDirectory, Promise<string>>>();

export function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string> {
  const host = window.__HYM_IPC__;
  if (path !== undefined || !host)
    return invoke<string>("plugin:path|resolve_directory", { directory, path: path ?? null });
  let known = baseFolders.get(host);
  if (!known) baseFolders.set(host, (known = new Map()));
  let folder = known.get(directory);
  if (!folder) {
    folder = invoke<string>("plugin:path|resolve_directory", { directory, path: null });
    known.set(directory, folder);
    folder.catch(() => known.delete(directory));
  }
  return folder;
}

export const appConfigDir = () => resolveDirectory(BaseDirectory.AppConfig);
export const appDataDir = () => resolveDirectory(BaseDirectory.AppData);
export const appLocalDataDir = () => resolveDirectory(BaseDirectory.AppLocalData);
export const appCacheDir = () => resolveDirectory(BaseDirectory.AppCache);
export const appLogDir = () => resolveDirectory(BaseDirectory.AppLog);
export const downloadDir = () => resolveDirectory(BaseDirectory.Download);
export const homeDir = () => resolveDirectory(BaseDirectory.Home);
export const tempDir = () => resolveDirectory(BaseDirectory.Temp);

export const sep = "/";

export function join(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|join", { paths });
}

export function resolve(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|resolve", { paths });
}

export function normalize(path: string): Promise<string> {
  return invoke<string>("plugin:path|normalize", { path });
}

export function dirname(path: string): Promise<string> {
  return invoke<string>("plugin:path|dirname", { path });
}

export function basename(path: string, ext?: string): Promise<string> {
  return invoke<string>("plugin:path|basename", { path, ext: ext ?? null });
}

export function extname(path: string): Promise<string> {
  return invoke<string>("plugin:path|extname", { path });
}

export function isAbsolute(path: string): Promise<boolean> {
  return invoke<boolean>("plugin:path|is_absolute", { path });
}
