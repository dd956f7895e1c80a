// Listens to the database's change notifications and hands them, in order, to the realtime server.
import pg from "pg";
import type { Config } from "../config.js";
import type { Change } from "./bindings.js";

export const CHANNEL = "realtime";

export class ChangeFeed {
  private client: pg.Client | undefined;
  private queue: Promise<void> = Promise.resolve();
  private stopped = false;

  constructor(
    private readonly config: Config,
    private readonly onChange: (c: Change) => Promise<void>,
  ) {}

  async start(): Promise<void> {
    const client = new pg.Client({ ...this.config.pg, application_name: "hymnarion-gateway-feed" });
    client.on("notification", (n) => {
      if (n.channel !== CHANNEL || !n.payload) return;
      let change: Change;
      try {
        change = JSON.parse(n.payload);
      } catch {
        console.error("[realtime] unreadable change notification dropped");
        return;
      }
      // One change at a time keeps deliveries in commit order.
      this.queue = this.queue
        .then(() => this.onChange(change))
        .catch((err) => console.error("[realtime] delivery failed:", err));
    });
    // Only the current connection may start a reconnect, so no second listener appears.
    const lost = (why: string) => {
      if (this.client !== client) return;
      console.error("[realtime] change feed connection lost:", why);
      this.reconnect();
    };
    client.on("error", (err) => lost(err.message));
    client.on("end", () => lost("closed"));
    this.client = client;
    try {
      await client.connect();
      await client.query(`LISTEN ${CHANNEL}`);
    } catch (err) {
      this.client = undefined;
      client.end().catch(() => undefined);
      throw err;
    }
  }

  private reconnect(): void {
    this.client = undefined;
    if (this.stopped) return;
    setTimeout(() => {
      if (this.stopped) return;
      this.start().catch((err) => {
        console.error("[realtime] change feed reconnect failed:", err.message);
        this.reconnect();
      });
    }, 1000).unref();
  }

  async stop(): Promise<void> {
    this.stopped = true;
    const client = this.client;
    this.client = undefined;
    await client?.end().catch(() => undefined);
  }
}
