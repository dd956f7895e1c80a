// Statements in flight per caller: one caller's burst waits in its own queue,
// so it cannot take every pooled connection while another caller's read waits.
import { HttpError } from "./http.js";

interface Caller {
  running: number;
  waiting: (() => void)[];
}

export class CallerLimit {
  private readonly callers = new Map<string, Caller>();

  constructor(
    /** Statements one caller may have running at once; 0 for no bound. */
    private readonly inFlight: number,
    /** Statements one caller may have waiting behind those; more are refused. */
    private readonly maxWaiting: number,
  ) {}

  async run<T>(key: string, work: () => Promise<T>, signal?: AbortSignal): Promise<T> {
    if (this.inFlight <= 0) return work();
    await this.acquire(key, signal);
    try {
      return await work();
    } finally {
      this.release(key);
    }
  }

  private acquire(key: string, signal?: AbortSignal): Promise<void> {
    let caller = this.callers.get(key);
    if (!caller) this.callers.set(key, (caller = { running: 0, waiting: [] }));
    if (caller.running < this.inFlight) {
      caller.running++;
      return Promise.resolve();
    }
    if (caller.waiting.length >= this.maxWaiting) {
      return Promise.reject(
        new HttpError(429, {
          code: "53300",
          message: "Too many requests of this caller at once",
          details: `at most ${this.inFlight} run and ${this.maxWaiting} wait`,
          hint: null,
        }),
      );
    }
    const queue = caller.waiting;
    return new Promise((resolve, reject) => {
      const gone = () => {
        const at = queue.indexOf(start);
        if (at >= 0) queue.splice(at, 1);
        reject(new Error("the client went away"));
      };
      // The slot is handed over by release(), so `running` already counts this statement.
      const start = () => {
        signal?.removeEventListener("abort", gone);
        resolve();
      };
      if (signal?.aborted) return reject(new Error("the client went away"));
      signal?.addEventListener("abort", gone, { once: true });
      queue.push(start);
    });
  }

  private release(key: string): void {
    const caller = this.callers.get(key)!;
    const next = caller.waiting.shift();
    if (next) return next();
    caller.running--;
    if (caller.running === 0) this.callers.delete(key);
  }
}
