// The host shell plugin: the capability's named programs ("yt-dlp", "ffmpeg") spawned with
// line events or run to completion, ended on request, and addresses opened in the system's
// default handler.
import { Channel, invoke } from "./ipc";

export interface TerminatedPayload {
  /** Absent (null) when the program was ended by a signal. */
  code: number | null;
  signal: number | null;
}

export interface ChildProcess extends TerminatedPayload {
  stdout: string;
  stderr: string;
}

export interface SpawnOptions {
  cwd?: string;
  env?: Record<string, string>;
}

type CommandEvent =
  | { event: "Stdout"; payload: string }
  | { event: "Stderr"; payload: string }
  | { event: "Terminated"; payload: TerminatedPayload }
  | { event: "Error"; payload: string };

type Handler<T> = (value: T) => void;

/** A small event emitter: on, once, off. */
export class Emitter<Events extends Record<string, unknown>> {
  #handlers = new Map<keyof Events, Set<Handler<never>>>();

  on<K extends keyof Events>(event: K, handler: Handler<Events[K]>): this {
    let set = this.#handlers.get(event);
    if (!set) this.#handlers.set(event, (set = new Set()));
    set.add(handler as Handler<never>);
    return this;
  }

  once<K extends keyof Events>(event: K, handler: Handler<Events[K]>): this {
    const wrapped: Handler<Events[K]> = (value) => {
      this.off(event, wrapped);
      handler(value);
    };
    return this.on(event, wrapped);
  }

  off<K extends keyof Events>(event: K, handler: Handler<Events[K]>): this {
    this.#handlers.get(event)?.delete(handler as Handler<never>);
    return this;
  }

  emit<K extends keyof Events>(event: K, value: Events[K]): void {
    for (const h of Array.from(this.#handlers.get(event) ?? [])) (h as Handler<Events[K]>)(value);
  }
}

/** A spawned program. */
export class Child {
  constructor(readonly pid: number) {}

  /** Ends the program and everything it started. */
  async kill(): Promise<void> {
    await invoke("plugin:shell|kill", { cmd: "killChild", pid: this.pid });
  }
}

/** A program of the shell scope with its arguments. */
export class Command extends Emitter<{ close: TerminatedPayload; error: string }> {
  readonly stdout = new Emitter<{ data: string }>();
  readonly stderr = new Emitter<{ data: string }>();

  private constructor(
    readonly program: string,
    readonly args: string[],
    readonly options: SpawnOptions,
  ) {
    super();
  }

  static create(program: string, args: string | string[] = [], options: SpawnOptions = {}): Command {
    return new Command(program, typeof args === "string" ? [args] : args, options);
  }

  /** Starts the program; its lines, its end and its errors arrive as events. */
  async spawn(): Promise<Child> {
    const onEvent = new Channel<CommandEvent>((message) => {
      switch (message.event) {
        case "Stdout":
          this.stdout.emit("data", message.payload);
          break;
        case "Stderr":
          this.stderr.emit("data", message.payload);
          break;
        case "Terminated":
          this.emit("close", message.payload);
          break;
        case "Error":
          this.emit("error", message.payload);
          break;
      }
    });
    const pid = await invoke<number>("plugin:shell|spawn", {
      program: this.program,
      args: this.args,
      options: this.options,
      onEvent,
    });
    return new Child(pid);
  }

  /** Runs the program to its end and answers its exit and its whole output. */
  execute(): Promise<ChildProcess> {
    return invoke<ChildProcess>("plugin:shell|execute", {
      program: this.program,
      args: this.args,
      options: this.options,
    });
  }
}

/** Opens a web, mail or phone address in the system's default handler. */
export async function open(path: string): Promise<void> {
  await invoke("plugin:shell|open", { path });
}
