// The shell plugin of the fake host over Node's child_process: the names "yt-dlp" and
// "ffmpeg" run the files of the same name in the fake host's $APPLOCALDATA/bin, with any
// arguments and no shell in between. Opened addresses are recorded, never opened.
import { spawn, type ChildProcess as NodeChild } from "node:child_process";
import path from "node:path";
import { currentFakeHost, registerCommand, type Args, type CommandHandler } from "./index";

const PROGRAMS = new Set(["yt-dlp", "ffmpeg"]);
const running = new Map<number, NodeChild>();

/** Addresses handed to "plugin:shell|open", in order. */
export const openedAddresses: string[] = [];

function programPath(name: string): string {
  if (!PROGRAMS.has(name)) throw `program not allowed on the configured shell scope: ${name}`;
  return path.join(currentFakeHost().folders.AppLocalData, "bin", name);
}

function start(args: Args): Promise<NodeChild> {
  const file = programPath(String(args.program));
  const options = (args.options ?? {}) as { cwd?: string; env?: Record<string, string> };
  const child = spawn(file, (args.args as string[] | undefined) ?? [], {
    cwd: options.cwd,
    env: { ...process.env, ...options.env },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true, // a process group of its own, so kill ends what it started
  });
  return new Promise((resolve, reject) => {
    child.once("spawn", () => resolve(child));
    child.once("error", (e) => reject(`failed to start ${file}: ${e.message}`));
  });
}

function lines(stream: NodeJS.ReadableStream, emit: (line: string) => void): Promise<void> {
  let pending = "";
  stream.setEncoding("utf8");
  stream.on("data", (chunk: string) => {
    pending += chunk;
    let nl: number;
    while ((nl = pending.indexOf("\n")) >= 0) {
      emit(pending.slice(0, nl).replace(/\r$/, ""));
      pending = pending.slice(nl + 1);
    }
  });
  return new Promise((resolve) =>
    stream.on("end", () => {
      if (pending) emit(pending.replace(/\r$/, ""));
      resolve();
    }),
  );
}

function exitOf(child: NodeChild): Promise<{ code: number | null; signal: number | null }> {
  return new Promise((resolve) =>
    child.once("exit", (code, signal) => {
      const number = signal
        ? (({ SIGKILL: 9, SIGTERM: 15, SIGINT: 2 } as Record<string, number>)[signal] ?? null)
        : null;
      resolve({ code: signal ? null : code, signal: number });
    }),
  );
}

const spawnCommand: CommandHandler = async (args, ctx) => {
  const send = ctx.channel(args.onEvent);
  const child = await start(args);
  const pid = child.pid!;
  running.set(pid, child);
  const exited = exitOf(child);
  void Promise.all([
    lines(child.stdout!, (line) => send({ event: "Stdout", payload: line })),
    lines(child.stderr!, (line) => send({ event: "Stderr", payload: line })),
  ])
    .then(() => exited)
    .then((status) => {
      running.delete(pid);
      send({ event: "Terminated", payload: status });
    });
  return pid;
};

const executeCommand: CommandHandler = async (args) => {
  const child = await start(args);
  let stdout = "";
  let stderr = "";
  child.stdout!.setEncoding("utf8").on("data", (c: string) => (stdout += c));
  child.stderr!.setEncoding("utf8").on("data", (c: string) => (stderr += c));
  const [status] = await Promise.all([
    exitOf(child),
    new Promise((r) => child.stdout!.on("end", r)),
    new Promise((r) => child.stderr!.on("end", r)),
  ]);
  return { ...status, stdout, stderr };
};

const killCommand: CommandHandler = (args) => {
  const pid = Number(args.pid);
  if (running.has(pid)) process.kill(-pid, "SIGKILL");
  return null;
};

const openCommand: CommandHandler = (args) => {
  const address = String(args.path);
  // eslint-disable-next-line no-control-regex -- control characters are what this refuses
  if (!/^(https?:\/\/[^/]|mailto:.|tel:.)/.test(address) || /[\u0000-\u001f\u007f]/.test(address)) {
    throw `address not allowed to be opened: ${address}`;
  }
  openedAddresses.push(address);
  return null;
};

export const shellCommands: Record<string, CommandHandler> = {
  "plugin:shell|spawn": spawnCommand,
  "plugin:shell|execute": executeCommand,
  "plugin:shell|kill": killCommand,
  "plugin:shell|open": openCommand,
};

for (const [name, handler] of Object.entries(shellCommands)) registerCommand(name, handler);
