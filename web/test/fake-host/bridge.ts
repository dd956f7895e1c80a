// The fake bridge object: the same surface as the host's injected window.__HYM_IPC__,
// answering calls from registered command handlers.
export type Args = Record<string, unknown>;

export interface CallContext {
  /** Raw request bytes of a binary-transport call. */
  body?: Uint8Array;
  /** Whether the page asked for the binary transport (a byte answer arrives as Uint8Array). */
  binary: boolean;
  /** The page's one-way channel named by an argument value "__CHANNEL__:N". */
  channel(value: unknown): (message: unknown) => void;
}

export type CommandHandler = (args: Args, ctx: CallContext) => unknown;

interface EventMessage {
  event: string;
  id: number;
  payload: unknown;
}
type Listener = (message: EventMessage) => void;

export class FakeBridge {
  readonly handlers = new Map<string, CommandHandler>();
  readonly calls: { cmd: string; args: Args }[] = [];
  readonly config = { assetBase: "http://127.0.0.1:1/asset", assetOrigin: "http://127.0.0.1:1", windowLabel: "main" };
  #nextId = 1;
  #callbacks = new Map<number, { fn: (value: unknown) => void; once: boolean }>();
  #listeners = new Map<string, Set<Listener>>();

  constructor(windowLabel: string) {
    this.config.windowLabel = windowLabel;
  }

  invoke = async (
    cmd: string,
    args: Args = {},
    options: { body?: Uint8Array | ArrayBuffer; binary?: boolean } = {},
  ) => {
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    const body = options.body instanceof ArrayBuffer ? new Uint8Array(options.body) : options.body;
    const ctx: CallContext = {
      body,
      binary: !!options.binary || body !== undefined,
      channel: (value) => this.#channel(value),
    };
    try {
      // Arguments travel as JSON, as over the real transport (a Channel becomes "__CHANNEL__:N").
      const result = await handler(JSON.parse(JSON.stringify(args)), ctx);
      // The host answers bytes as a Uint8Array and everything else as JSON.
      if (result instanceof Uint8Array) return new Uint8Array(result);
      return result === undefined ? null : JSON.parse(JSON.stringify(result));
    } catch (e) {
      // A failure rejects with the message string itself, as the host does.
      throw typeof e === "string" ? e : String((e as Error)?.message ?? e);
    }
  };

  transformCallback = (fn: (value: unknown) => void, once = false) => {
    const id = this.#nextId++;
    this.#callbacks.set(id, { fn, once });
    return id;
  };

  unregisterCallback = (id: number) => {
    this.#callbacks.delete(id);
  };

  addListener = (event: string, handler: Listener) => {
    let set = this.#listeners.get(event);
    if (!set) this.#listeners.set(event, (set = new Set()));
    set.add(handler);
  };

  removeListener = (event: string, handler: Listener) => {
    this.#listeners.get(event)?.delete(handler);
  };

  /** Delivers an event to the page's listeners, as the host's emit does. */
  deliverEvent(event: string, payload: unknown): void {
    for (const h of Array.from(this.#listeners.get(event) ?? [])) h({ event, id: 0, payload });
  }

  #channel(value: unknown): (message: unknown) => void {
    const match = typeof value === "string" ? /^__CHANNEL__:(\d+)$/.exec(value) : null;
    if (!match) throw `invalid channel value \`${String(value)}\`, expected a string in the \`__CHANNEL__:ID\` format`;
    const id = Number(match[1]);
    return (message) => {
      const cb = this.#callbacks.get(id);
      if (!cb) return;
      if (cb.once) this.#callbacks.delete(id);
      cb.fn(message);
    };
  }
}
