// The page side of the host: commands, one-way channels, events and local-file addresses.
// The host injects its bridge (window.__HYM_IPC__) into the app's pages before any script runs.

export type InvokeArgs = Record<string, unknown>;

export interface InvokeOptions {
  /** Raw request bytes: sent over the binary transport, never as a JSON number array. */
  body?: Uint8Array | ArrayBuffer;
  /** Ask for the binary transport even without a body (large byte answers). */
  binary?: boolean;
}

interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

interface Bridge {
  invoke(cmd: string, args: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  transformCallback(fn: (value: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  addListener(event: string, handler: (message: EventMessage<unknown>) => void): void;
  removeListener(event: string, handler: (message: EventMessage<unknown>) => void): void;
  config: { assetBase: string; assetOrigin: string; windowLabel: string };
}

declare global {
  interface Window {
    __HYM_IPC__?: Bridge;
  }
}

function bridge(): Bridge {
  const b = window.__HYM_IPC__;
  if (!b) throw new Error("the native host is not available");
  return b;
}

/** Calls a command. A failure rejects with the host's message string itself. */
export function invoke<T>(cmd: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
  return bridge().invoke(cmd, args, options) as Promise<T>;
}

/** A one-way channel from the native side; its messages arrive before the call's answer. */
export class Channel<T = unknown> {
  readonly id: number;
  #handler: (message: T) => void = () => {};

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.#handler = onmessage;
    this.id = bridge().transformCallback((value) => this.#handler(value as T));
  }

  set onmessage(handler: (message: T) => void) {
    this.#handler = handler;
  }

  get onmessage(): (message: T) => void {
    return this.#handler;
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

export type EventCallback<T> = (event: EventMessage<T>) => void;
export type UnlistenFn = () => void;

/** Listens to an event from the native side (or emitted by the page). */
export async function listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  const b = bridge();
  const wrapped = handler as EventCallback<unknown>;
  const id = await invoke<number>("plugin:event|listen", { event, target: { kind: "Any" } });
  b.addListener(event, wrapped);
  return () => {
    b.removeListener(event, wrapped);
    invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
  };
}

export async function once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  const unlisten = await listen<T>(event, (e) => {
    unlisten();
    handler(e);
  });
  return unlisten;
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
}

/** The asset-protocol address of a local file (served by the host within its asset scope). */
export function convertFileSrc(filePath: string): string {
  const path = filePath.startsWith("/") ? filePath : `/${filePath}`;
  const encoded = path.split("/").map(encodeURIComponent).join("/");
  return `${bridge().config.assetBase}${encoded}`;
}

export function isNativeHost(): boolean {
  return typeof window !== "undefined" && !!window.__HYM_IPC__;
}
