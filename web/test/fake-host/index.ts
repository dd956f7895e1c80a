// A fake host for the front-end tests: installs window.__HYM_IPC__ with the SQL plugin on the
// real migrations, the fs and path plugins inside a temporary folder standing for the XDG
// folders, and the app, event, process and window plugins. Tests and other modules add
// commands with registerCommand.
import { rmSync } from "node:fs";
import { FakeBridge, type CommandHandler } from "./bridge";
import { corePlugins, type ProcessRecord } from "./core";
import { makeFolders, type Folders } from "./folders";
import { fsPlugin, pathPlugin } from "./fs";
import { closeAll, readMigrations, sqlPlugin, type Migration } from "./sql";

export type { Args, CallContext, CommandHandler } from "./bridge";
export { checkedPath } from "./fs";
export { applyMigrations, MIGRATIONS_DIR, readMigrations, type Migration } from "./sql";

export interface FakeHostOptions {
  /** Label of the calling window (the host grants plugin commands to "main" only). */
  windowLabel?: string;
  /** Migrations of "sqlite:hymnarion.db"; the repository's migrations/ when omitted. */
  migrations?: Migration[];
  /** Reuse the folders of an earlier fake host (a restart of the program on the same files). */
  root?: string;
  /** Extra command handlers, by full command name ("plugin:http|fetch"). */
  commands?: Record<string, CommandHandler>;
}

export interface FakeHost {
  bridge: FakeBridge;
  folders: Folders;
  process: ProcessRecord;
  /** Every call the page made, in order. */
  calls: { cmd: string; args: Record<string, unknown> }[];
  registerCommand(name: string, handler: CommandHandler): void;
  /** Sends an event to the page's listeners, as the native side does ("media-next"). */
  emit(event: string, payload?: unknown): void;
  dispose(): Promise<void>;
}

let current: FakeHost | null = null;
const closers = new WeakMap<FakeHost, () => Promise<void>>();

async function release(host: FakeHost, removeFiles: boolean): Promise<void> {
  if (current === host) current = null;
  await closers.get(host)?.();
  if (removeFiles) rmSync(host.folders.root, { recursive: true, force: true });
}
const defaultCommands = new Map<string, CommandHandler>();

/** Adds a command to the current fake host and to every one installed later. */
export function registerCommand(name: string, handler: CommandHandler): void {
  defaultCommands.set(name, handler);
  current?.registerCommand(name, handler);
}

export function currentFakeHost(): FakeHost {
  if (!current) throw new Error("no fake host is installed");
  return current;
}

/** Installs a fresh fake host (a new temporary folder and an empty database) as window.__HYM_IPC__. */
export function installFakeHost(options: FakeHostOptions = {}): FakeHost {
  const previous = current;
  if (previous) void release(previous, options.root !== previous.folders.root);
  const folders = makeFolders(options.root);
  const windowLabel = options.windowLabel ?? "main";
  const bridge = new FakeBridge(windowLabel);
  const processRecord: ProcessRecord = { exitCode: null, restarts: 0 };
  const migrations = options.migrations ?? readMigrations();
  const sql = sqlPlugin(folders.AppConfig, () => migrations);
  const groups = [sql, fsPlugin(folders), pathPlugin(folders), corePlugins(bridge, processRecord)];
  for (const group of groups) for (const [name, handler] of Object.entries(group)) bridge.handlers.set(name, handler);
  for (const [name, handler] of defaultCommands) bridge.handlers.set(name, handler);
  for (const [name, handler] of Object.entries(options.commands ?? {})) bridge.handlers.set(name, handler);

  // Plugin commands run only from the window "main", as the capability grants them.
  const invoke = bridge.invoke;
  bridge.invoke = (cmd, args, opts) => {
    if (cmd.startsWith("plugin:") && windowLabel !== "main") return Promise.reject(`Command ${cmd} not allowed by ACL`);
    return invoke(cmd, args, opts);
  };

  const host: FakeHost = {
    bridge,
    folders,
    process: processRecord,
    calls: bridge.calls,
    registerCommand: (name, handler) => void bridge.handlers.set(name, handler),
    emit: (event, payload) => bridge.deliverEvent(event, payload ?? null),
    dispose: () => release(host, true),
  };
  closers.set(host, () => closeAll(sql));
  Object.defineProperty(window, "__HYM_IPC__", { value: bridge, configurable: true, writable: true });
  current = host;
  return host;
}
