// The file-system and path plugins of the fake host, on the real file system inside the
// fake host's temporary folder, with the main window's scope and messages.
import * as fsp from "node:fs/promises";
import { realpathSync, type Stats } from "node:fs";
import path from "node:path";
import type { Args, CommandHandler } from "./bridge";
import { fsScope, type Folders } from "./folders";

type Options = { baseDir?: string; recursive?: boolean; append?: boolean; createNew?: boolean; create?: boolean };

function within(target: string, root: string): boolean {
  const rel = path.relative(root, target);
  return rel === "" || (!rel.startsWith("..") && !path.isAbsolute(rel));
}

// The nearest existing ancestor resolved through its links, with the rest appended.
function resolveLinks(target: string): string {
  let head = target;
  const tail: string[] = [];
  for (;;) {
    try {
      return path.join(realpathSync(head), ...tail.reverse());
    } catch {
      const parent = path.dirname(head);
      if (parent === head) return target;
      tail.push(path.basename(head));
      head = parent;
    }
  }
}

export function checkedPath(folders: Folders, raw: unknown, baseDir?: string): string {
  if (typeof raw !== "string" || raw.includes("\0")) throw `forbidden path: ${String(raw)}`;
  let target = raw;
  if (baseDir) {
    const base = folders[baseDir];
    if (!base) throw `unknown base directory: ${baseDir}`;
    target = path.join(base, raw);
  }
  let decoded: string;
  try {
    decoded = decodeURIComponent(target);
  } catch {
    throw `forbidden path: ${raw}`;
  }
  const roots = fsScope(folders);
  const admitted = (p: string) =>
    path.isAbsolute(p) &&
    roots.some((r) => within(path.normalize(p), r)) &&
    roots.some((r) => within(resolveLinks(path.normalize(p)), resolveLinks(r)));
  if (!admitted(target) || !admitted(decoded)) throw `forbidden path: ${raw}`;
  return path.normalize(target);
}

function fileInfo(s: Stats, link: boolean) {
  return {
    isFile: s.isFile(),
    isDirectory: s.isDirectory(),
    isSymlink: link,
    size: s.size,
    mtime: s.mtimeMs,
    atime: s.atimeMs,
    birthtime: s.birthtimeMs || null,
    readonly: (s.mode & 0o200) === 0,
    mode: s.mode,
    uid: s.uid,
    gid: s.gid,
  };
}

const SYSTEM_TEXT: Record<string, string> = {
  ENOENT: "No such file or directory",
  EEXIST: "File exists",
  ENOTDIR: "Not a directory",
  EISDIR: "Is a directory",
  ENOTEMPTY: "Directory not empty",
  EACCES: "Permission denied",
};

// Messages of the native plugin: the operation, the path and the system's text.
function failure(op: string, p: string, e: unknown): string {
  const err = e as NodeJS.ErrnoException;
  const text = (err?.code && SYSTEM_TEXT[err.code]) || String(err?.message ?? e);
  return `failed to ${op} ${p}: ${text}`;
}

export function fsPlugin(folders: Folders): Record<string, CommandHandler> {
  const opts = (args: Args): Options => (args.options as Options) ?? {};
  const target = (args: Args, key = "path", base?: string) =>
    checkedPath(folders, args[key], base ?? opts(args).baseDir);
  const guard = async <T>(op: string, p: string, fn: () => Promise<T>): Promise<T> => {
    try {
      return await fn();
    } catch (e) {
      throw failure(op, p, e);
    }
  };

  return {
    "plugin:fs|exists": async (args) => {
      const p = target(args);
      try {
        await fsp.lstat(p);
        return true;
      } catch {
        return false;
      }
    },
    "plugin:fs|mkdir": async (args) => {
      const p = target(args);
      await guard("create directory", p, () => fsp.mkdir(p, { recursive: !!opts(args).recursive }));
      return null;
    },
    "plugin:fs|read_dir": async (args) => {
      const p = target(args);
      const entries = await guard("read directory", p, () => fsp.readdir(p, { withFileTypes: true }));
      return entries.map((e) => ({
        name: e.name,
        isDirectory: e.isDirectory(),
        isFile: e.isFile(),
        isSymlink: e.isSymbolicLink(),
      }));
    },
    "plugin:fs|read_file": async (args) => {
      const p = target(args);
      return new Uint8Array(await guard("open file at path", p, () => fsp.readFile(p)));
    },
    "plugin:fs|read_text_file": async (args) => {
      const p = target(args);
      return guard("open file at path", p, () => fsp.readFile(p, "utf8"));
    },
    "plugin:fs|write_file": async (args, ctx) => {
      const p = target(args);
      if (!ctx.body) throw "write_file takes the file's bytes as the request body";
      const o = opts(args);
      const flag = o.createNew ? "wx" : o.append ? "a" : "w";
      await guard("open file at path", p, () => fsp.writeFile(p, ctx.body!, { flag }));
      return null;
    },
    "plugin:fs|write_text_file": async (args) => {
      const p = target(args);
      const o = opts(args);
      const flag = o.createNew ? "wx" : o.append ? "a" : "w";
      await guard("open file at path", p, () => fsp.writeFile(p, String(args.data ?? ""), { flag }));
      return null;
    },
    "plugin:fs|remove": async (args) => {
      const p = target(args);
      await guard("remove", p, async () => {
        const s = await fsp.lstat(p);
        if (s.isDirectory()) await (opts(args).recursive ? fsp.rm(p, { recursive: true }) : fsp.rmdir(p));
        else await fsp.unlink(p);
      });
      return null;
    },
    "plugin:fs|rename": async (args) => {
      const o = args.options as { oldPathBaseDir?: string; newPathBaseDir?: string } | undefined;
      const from = target(args, "oldPath", o?.oldPathBaseDir);
      const to = target(args, "newPath", o?.newPathBaseDir);
      await guard("rename", from, () => fsp.rename(from, to));
      return null;
    },
    "plugin:fs|copy_file": async (args) => {
      const o = args.options as { fromPathBaseDir?: string; toPathBaseDir?: string } | undefined;
      const from = target(args, "fromPath", o?.fromPathBaseDir);
      const to = target(args, "toPath", o?.toPathBaseDir);
      await guard("copy file", from, () => fsp.copyFile(from, to));
      return null;
    },
    "plugin:fs|stat": async (args) => {
      const p = target(args);
      return fileInfo(await guard("get metadata of", p, () => fsp.stat(p)), false);
    },
    "plugin:fs|lstat": async (args) => {
      const p = target(args);
      const s = await guard("get metadata of", p, () => fsp.lstat(p));
      return fileInfo(s, s.isSymbolicLink());
    },
    "plugin:fs|truncate": async (args) => {
      const p = target(args);
      await guard("truncate", p, () => fsp.truncate(p, Number(args.len ?? 0)));
      return null;
    },
  };
}

export function pathPlugin(folders: Folders): Record<string, CommandHandler> {
  const text = (v: unknown) => String(v ?? "");
  return {
    "plugin:path|resolve_directory": (args) => {
      const base = folders[text(args.directory)];
      if (!base) throw `unknown base directory: ${text(args.directory)}`;
      return args.path ? path.join(base, text(args.path)) : base;
    },
    "plugin:path|join": (args) => path.join(...(args.paths as string[])),
    "plugin:path|resolve": (args) => path.resolve(...(args.paths as string[])),
    "plugin:path|normalize": (args) => path.normalize(text(args.path)),
    "plugin:path|dirname": (args) => path.dirname(text(args.path)),
    "plugin:path|basename": (args) => {
      const name = path.basename(text(args.path));
      const ext = args.ext ? text(args.ext) : "";
      return ext && name.endsWith(ext) ? name.slice(0, -ext.length) : name;
    },
    "plugin:path|extname": (args) => {
      const ext = path.extname(text(args.path));
      if (!ext || ext === ".") throw "Path does not have an extension";
      return ext.slice(1);
    },
    "plugin:path|is_absolute": (args) => path.isAbsolute(text(args.path)),
  };
}
