// Test doubles for the media pipeline's unit tests: an in-memory audio folder (so fake timers
// never wait on real disk work), the two tool installers, and a shell whose children the test
// drives by hand: their output lines, their end, their errors.
import { installFakeHost, type Args, type FakeHost } from "../../test/fake-host";

export const APP_LOCAL_DATA = "/data/com.hymnarion.app";
export const AUDIO_DIR = `${APP_LOCAL_DATA}/audio`;
export const DOWNLOAD_DIR = "/home/user/Downloads";

export interface FakeChild {
  pid: number;
  program: string;
  args: string[];
  killed: boolean;
  stdout(line: string): void;
  stderr(line: string): void;
  close(code: number | null): void;
  error(text: string): void;
}

export interface ExecuteAnswer {
  code: number | null;
  stdout?: string;
  stderr?: string;
}

export interface FakeMediaHost {
  host: FakeHost;
  /** Names in the audio folder, in listing order; null while the folder does not exist. */
  audio: string[] | null;
  /** Every spawned child, in order. */
  children: FakeChild[];
  /** Programs run to completion, in order, with their arguments. */
  executed: { program: string; args: string[] }[];
  /** Answers "plugin:shell|execute"; the default exits 0 with no output. */
  onExecute: (program: string, args: string[]) => ExecuteAnswer | Promise<ExecuteAnswer>;
  /** Makes the next spawn requests fail with this text. */
  refuseSpawn: string | null;
  /** Holds spawn answers until release() is called. */
  holdSpawn: boolean;
  releaseSpawns(): void;
  ensureYtDlp: (() => string | Promise<string>) | null;
  ensureFfmpeg: (() => string | Promise<string>) | null;
  put(...names: string[]): void;
}

export function installFakeMediaHost(): FakeMediaHost {
  const host = installFakeHost();
  let nextPid = 100;
  const held: (() => void)[] = [];

  const media: FakeMediaHost = {
    host,
    audio: null,
    children: [],
    executed: [],
    onExecute: () => ({ code: 0, stdout: "", stderr: "" }),
    refuseSpawn: null,
    holdSpawn: false,
    releaseSpawns: () => held.splice(0).forEach((go) => go()),
    ensureYtDlp: () => `${APP_LOCAL_DATA}/bin/yt-dlp`,
    ensureFfmpeg: () => `${APP_LOCAL_DATA}/bin/ffmpeg`,
    put(...names) {
      media.audio ??= [];
      for (const name of names) if (!media.audio.includes(name)) media.audio.push(name);
    },
  };

  const inAudio = (p: string) => (p.startsWith(`${AUDIO_DIR}/`) ? p.slice(AUDIO_DIR.length + 1) : null);
  const reg = (
    name: string,
    handler: (args: Args, ctx: Parameters<Parameters<FakeHost["registerCommand"]>[1]>[1]) => unknown,
  ) => host.registerCommand(name, handler);

  reg("plugin:path|resolve_directory", (args) => {
    if (args.directory === "AppLocalData") return APP_LOCAL_DATA;
    if (args.directory === "Download") return DOWNLOAD_DIR;
    throw `unknown directory ${String(args.directory)}`;
  });
  reg("plugin:path|join", (args) => (args.paths as string[]).join("/").replace(/\/+/g, "/"));
  reg("plugin:fs|exists", (args) => {
    const p = String(args.path);
    if (p === AUDIO_DIR) return media.audio !== null;
    const name = inAudio(p);
    return name !== null && !!media.audio?.includes(name);
  });
  reg("plugin:fs|mkdir", (args) => {
    if (String(args.path) === AUDIO_DIR) media.audio ??= [];
    return null;
  });
  reg("plugin:fs|read_dir", (args) => {
    if (String(args.path) !== AUDIO_DIR || media.audio === null)
      throw "failed to read directory: No such file or directory";
    return media.audio.map((name) => ({ name, isDirectory: false, isFile: true, isSymlink: false }));
  });
  reg("plugin:fs|remove", (args) => {
    const name = inAudio(String(args.path));
    const at = name === null ? -1 : (media.audio ?? []).indexOf(name);
    if (at < 0) throw "failed to remove path: No such file or directory";
    media.audio!.splice(at, 1);
    return null;
  });
  reg("ensure_yt_dlp", () => {
    if (!media.ensureYtDlp) throw "ensure_yt_dlp is not available";
    return media.ensureYtDlp();
  });
  reg("ensure_ffmpeg", () => {
    if (!media.ensureFfmpeg) throw "ensure_ffmpeg is not available";
    return media.ensureFfmpeg();
  });
  reg("plugin:shell|spawn", async (args, ctx) => {
    if (media.holdSpawn) await new Promise<void>((go) => held.push(go));
    if (media.refuseSpawn) throw media.refuseSpawn;
    const send = ctx.channel(args.onEvent);
    const child: FakeChild = {
      pid: nextPid++,
      program: String(args.program),
      args: args.args as string[],
      killed: false,
      stdout: (line) => send({ event: "Stdout", payload: line }),
      stderr: (line) => send({ event: "Stderr", payload: line }),
      close: (code) => send({ event: "Terminated", payload: { code, signal: code === null ? 9 : null } }),
      error: (text) => send({ event: "Error", payload: text }),
    };
    media.children.push(child);
    return child.pid;
  });
  reg("plugin:shell|kill", (args) => {
    const child = media.children.find((c) => c.pid === Number(args.pid));
    if (child) child.killed = true;
    return null;
  });
  reg("plugin:shell|execute", async (args) => {
    const program = String(args.program);
    const list = args.args as string[];
    media.executed.push({ program, args: list });
    const answer = await media.onExecute(program, list);
    return { code: answer.code, signal: null, stdout: answer.stdout ?? "", stderr: answer.stderr ?? "" };
  });
  return media;
}
