// Files and folders through the host's file-system plugin. The host admits only paths in the
// application's own folders. File contents travel as raw bytes, never as JSON number arrays.
import { invoke, type InvokeArgs } from "./ipc";
import type { BaseDirectory } from "./path";

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  /** Milliseconds since the epoch, or null when unknown. */
  mtime: number | null;
  atime: number | null;
  birthtime: number | null;
  readonly: boolean;
  mode: number;
  uid: number;
  gid: number;
}

export interface BaseOptions {
  baseDir?: BaseDirectory;
}

export interface MkdirOptions extends BaseOptions {
  recursive?: boolean;
}

export interface RemoveOptions extends BaseOptions {
  recursive?: boolean;
}

export interface WriteFileOptions extends BaseOptions {
  append?: boolean;
  create?: boolean;
  createNew?: boolean;
  mode?: number;
}

const call = <T>(command: string, args: InvokeArgs) => invoke<T>(`plugin:fs|${command}`, args);

export const exists = (path: string, options: BaseOptions = {}) => call<boolean>("exists", { path, options });

export async function mkdir(path: string, options: MkdirOptions = {}): Promise<void> {
  await call("mkdir", { path, options });
}

export const readDir = (path: string, options: BaseOptions = {}) => call<DirEntry[]>("read_dir", { path, options });

export const stat = (path: string, options: BaseOptions = {}) => call<FileInfo>("stat", { path, options });

export const lstat = (path: string, options: BaseOptions = {}) => call<FileInfo>("lstat", { path, options });

export async function remove(path: string, options: RemoveOptions = {}): Promise<void> {
  await call("remove", { path, options });
}

export async function rename(
  oldPath: string,
  newPath: string,
  options: { oldPathBaseDir?: BaseDirectory; newPathBaseDir?: BaseDirectory } = {},
): Promise<void> {
  await call("rename", { oldPath, newPath, options });
}

export async function copyFile(
  fromPath: string,
  toPath: string,
  options: { fromPathBaseDir?: BaseDirectory; toPathBaseDir?: BaseDirectory } = {},
): Promise<void> {
  await call("copy_file", { fromPath, toPath, options });
}

export async function truncate(path: string, len = 0, options: BaseOptions = {}): Promise<void> {
  await call("truncate", { path, len, options });
}

export function readFile(path: string, options: BaseOptions = {}): Promise<Uint8Array> {
  return invoke<Uint8Array>("plugin:fs|read_file", { path, options }, { binary: true });
}

export const readTextFile = (path: string, options: BaseOptions = {}) =>
  call<string>("read_text_file", { path, options });

/** The file's lines, read from the host one at a time. */
export async function* readTextFileLines(path: string, options: BaseOptions = {}): AsyncGenerator<string> {
  const rid = await call<number>("read_text_file_lines", { path, options });
  for (;;) {
    const { line } = await call<{ line: string | null }>("read_text_file_lines_next", { rid });
    if (line === null) return;
    yield line;
  }
}

export async function writeFile(path: string, data: Uint8Array, options: WriteFileOptions = {}): Promise<void> {
  await invoke("plugin:fs|write_file", { path, options }, { body: data });
}

export async function writeTextFile(path: string, data: string, options: WriteFileOptions = {}): Promise<void> {
  await call("write_text_file", { path, data, options });
}
