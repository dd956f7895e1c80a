// Realtime over the Phoenix websocket protocol: channels with row-change
// bindings, heartbeats and access-token pushes. Each change reaches only the
// channels whose caller may read the row.
import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer, type WebSocket } from "ws";
import type { CatalogCache } from "../catalog.js";
import type { Config } from "../config.js";
import type { Db } from "../db.js";
import { asCaller } from "../db.js";
import { HttpError } from "../http.js";
import type { Claims } from "../jwt.js";
import { keyClaims as keyClaimsOf } from "../auth/claims.js";
import { parseBinding, wants, type Binding, type Change } from "./bindings.js";
import { decode, encode, type Message, type Vsn } from "./protocol.js";
import { qualified, ident } from "../rest/sql.js";

const IDLE_LIMIT_MS = 90_000;

interface Channel {
  topic: string;
  joinRef: string | null;
  claims: Claims;
  bindings: Binding[];
  /** A failed visibility check is logged once per channel: an anonymous one fails on every change. */
  failureLogged?: boolean;
}

class Connection {
  readonly channels = new Map<string, Channel>();
  lastSeen = Date.now();

  constructor(
    readonly socket: WebSocket,
    readonly vsn: Vsn,
    readonly keyClaims: Claims,
  ) {}

  send(m: Message): void {
    if (this.socket.readyState === this.socket.OPEN) this.socket.send(encode(m, this.vsn));
  }

  reply(m: Message, status: "ok" | "error", response: Record<string, unknown>): void {
    this.send({ join_ref: m.join_ref, ref: m.ref, topic: m.topic, event: "phx_reply", payload: { status, response } });
  }
}

export class RealtimeServer {
  // Frames of this protocol are small; a client may not make the gateway hold 100 MiB messages.
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  private readonly connections = new Set<Connection>();
  private readonly sweeper: NodeJS.Timeout;

  constructor(
    private readonly db: Db,
    private readonly catalog: CatalogCache,
    private readonly config: Config,
  ) {
    this.sweeper = setInterval(() => this.closeIdle(), 15_000);
    this.sweeper.unref();
  }

  upgrade(req: IncomingMessage, socket: Duplex, head: Buffer, url: URL): void {
    let keyClaims: Claims;
    try {
      const key = url.searchParams.get("apikey") ?? "";
      keyClaims = keyClaimsOf(key, this.config);
    } catch (err) {
      const message = err instanceof HttpError ? String(err.body.message) : "invalid API key";
      socket.end(`HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n\r\n${JSON.stringify({ message })}`);
      return;
    }
    const vsn: Vsn = url.searchParams.get("vsn") === "2.0.0" ? "2.0.0" : "1.0.0";
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      const conn = new Connection(ws, vsn, keyClaims);
      this.connections.add(conn);
      ws.on("message", (data) => {
        conn.lastSeen = Date.now();
        const m = decode(data.toString(), vsn);
        if (m) this.onMessage(conn, m).catch((err) => console.error("[realtime] message failed:", err));
      });
      ws.on("close", () => this.connections.delete(conn));
      ws.on("error", () => this.connections.delete(conn));
    });
  }

  close(): void {
    clearInterval(this.sweeper);
    for (const c of this.connections) c.socket.terminate();
    this.wss.close();
  }

  private closeIdle(): void {
    const limit = Date.now() - IDLE_LIMIT_MS;
    for (const c of this.connections) if (c.lastSeen < limit) c.socket.terminate();
  }

  private tokenClaims(conn: Connection, token: unknown): Claims {
    return typeof token === "string" && token !== "" ? keyClaimsOf(token, this.config) : conn.keyClaims;
  }

  private async onMessage(conn: Connection, m: Message): Promise<void> {
    if (m.topic === "phoenix" && m.event === "heartbeat") return conn.reply(m, "ok", {});
    switch (m.event) {
      case "phx_join":
        return this.join(conn, m);
      case "phx_leave":
        conn.channels.delete(m.topic);
        conn.reply(m, "ok", {});
        return conn.send({ join_ref: m.join_ref, ref: null, topic: m.topic, event: "phx_close", payload: {} });
      case "access_token":
        return this.renewToken(conn, m);
      default:
        // Broadcast and presence are not offered; acknowledge so the client does not wait.
        if (m.ref) conn.reply(m, "ok", {});
    }
  }

  private async join(conn: Connection, m: Message): Promise<void> {
    let claims: Claims;
    try {
      claims = this.tokenClaims(conn, m.payload.access_token);
    } catch (err) {
      return conn.reply(m, "error", { reason: String((err as HttpError).body?.message ?? "invalid token") });
    }
    const config = (m.payload.config ?? {}) as { postgres_changes?: unknown };
    const requested = Array.isArray(config.postgres_changes) ? config.postgres_changes : [];
    let catalog = await this.catalog.get();
    let bindings = requested.map((r) => parseBinding(r, catalog));
    if (bindings.some((b) => typeof b === "string")) {
      catalog = await this.catalog.refreshIfStale();
      bindings = requested.map((r) => parseBinding(r, catalog));
    }
    const refused = bindings.find((b): b is string => typeof b === "string");
    if (refused) return conn.reply(m, "error", { reason: `Unable to subscribe to changes: ${refused}` });
    const accepted = bindings as Binding[];
    conn.channels.set(m.topic, { topic: m.topic, joinRef: m.join_ref ?? m.ref, claims, bindings: accepted });
    conn.reply(m, "ok", {
      postgres_changes: accepted.map((b) => ({
        id: b.id,
        event: b.event,
        schema: b.schema,
        table: b.table,
        ...(b.filter ? { filter: b.filter } : {}),
      })),
    });
    if (accepted.length) {
      conn.send({
        join_ref: m.join_ref,
        ref: null,
        topic: m.topic,
        event: "system",
        payload: {
          status: "ok",
          message: "Subscribed to PostgreSQL",
          extension: "postgres_changes",
          channel: m.topic.replace(/^realtime:/, ""),
        },
      });
    }
  }

  private renewToken(conn: Connection, m: Message): void {
    const channel = conn.channels.get(m.topic);
    if (!channel) return;
    try {
      channel.claims = this.tokenClaims(conn, m.payload.access_token);
    } catch (err) {
      // A bad or expired token ends the channel rather than keeping the old rights.
      this.closeChannel(conn, channel, String((err as HttpError).body?.message ?? "invalid token"));
    }
  }

  private closeChannel(conn: Connection, channel: Channel, reason: string): void {
    conn.channels.delete(channel.topic);
    conn.send({
      join_ref: channel.joinRef,
      ref: null,
      topic: channel.topic,
      event: "system",
      payload: { status: "error", message: reason, extension: "system", channel: channel.topic },
    });
    conn.send({ join_ref: channel.joinRef, ref: null, topic: channel.topic, event: "phx_close", payload: {} });
  }

  /** Delivers one change to every channel that asked for it and may read the row. */
  async deliver(change: Change): Promise<void> {
    const catalog = await this.catalog.get();
    const rel = catalog.relation(change.table);
    if (!rel) return;
    const columns = [...rel.columns.values()].map((c) => ({ name: c.name, type: c.type }));
    const targets: { conn: Connection; channel: Channel; ids: number[] }[] = [];
    for (const conn of this.connections) {
      for (const channel of conn.channels.values()) {
        const ids = channel.bindings.filter((b) => wants(b, change)).map((b) => b.id);
        if (ids.length) targets.push({ conn, channel, ids });
      }
    }
    // Old values go out as the row's key only: they may hold what the subscriber can no longer read.
    const keyColumns = [...rel.primaryKey, ...(rel.columns.has("org_id") ? ["org_id"] : [])];
    const oldKey = change.old_record
      ? Object.fromEntries(keyColumns.filter((k) => k in change.old_record!).map((k) => [k, change.old_record![k]]))
      : {};
    const now = Date.now() / 1000;
    await Promise.all(
      targets.map(async ({ conn, channel, ids }) => {
        if (typeof channel.claims.exp === "number" && channel.claims.exp <= now)
          return this.closeChannel(conn, channel, "Token has expired");
        const record = await this.visibleRecord(change, rel.primaryKey, channel.claims).catch((err) => {
          if (!channel.failureLogged) {
            channel.failureLogged = true;
            console.error(
              `[realtime] visibility check failed on channel ${JSON.stringify(channel.topic.slice(0, 200))} (role ${String(channel.claims.role)}; later failures of this channel are not logged):`,
              err.message,
            );
          }
          return undefined;
        });
        if (record === undefined) return;
        conn.send({
          join_ref: channel.joinRef,
          ref: null,
          topic: channel.topic,
          event: "postgres_changes",
          payload: {
            ids,
            data: {
              schema: change.schema,
              table: change.table,
              commit_timestamp: change.commit_timestamp,
              type: change.type,
              columns,
              errors: null,
              ...(change.type !== "DELETE" ? { record } : {}),
              ...(change.type !== "INSERT" ? { old_record: oldKey } : {}),
            },
          },
        });
      }),
    );
  }

  /**
   * The row as the subscriber may see it, or undefined when it may not.
   * Inserts and updates are re-read under the subscriber's claims; a deleted
   * row cannot be, so it goes to those who can still see its organisation.
   */
  private async visibleRecord(
    change: Change,
    primaryKey: string[],
    claims: Claims,
  ): Promise<Record<string, unknown> | null | undefined> {
    if (change.type === "DELETE") {
      if (!change.org_id) return undefined;
      const seen = await asCaller(this.db, claims, (tx) =>
        tx.query(`SELECT 1 FROM ${qualified("organizations")} WHERE id = $1`, [change.org_id]),
      );
      return seen.rowCount ? null : undefined;
    }
    const row = change.record;
    if (!row || primaryKey.length === 0 || primaryKey.some((k) => row[k] === undefined)) return undefined;
    const where = primaryKey.map((k, i) => `t.${ident(k)} = $${i + 1}`).join(" AND ");
    const found = await asCaller(this.db, claims, (tx) =>
      tx.query(
        `SELECT to_jsonb(t) AS row FROM ${qualified(change.table)} t WHERE ${where}`,
        primaryKey.map((k) => row[k]),
      ),
    );
    if (!found.rowCount) return undefined;
    return change.truncated ? found.rows[0].row : row;
  }
}
