// Realtime over the Phoenix websocket protocol: channels with row-change
// bindings, heartbeats and access-token pushes. Each change reaches only the
// channels whose caller may read the row.
import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer, type WebSocket } from "ws";
import type { CatalogCache } from "../catalog.js";
import type { Config } from "../config.js";
import type { Db } from "../db.js";
import { asCallerUnqueued } from "../db.js";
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

interface Target {
  conn: Connection;
  channel: Channel;
  ids: number[];
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** The user a signed-in subscriber's claims name, or undefined for any other role. */
function signedInUser(claims: Claims): string | undefined {
  return claims.role === "authenticated" && typeof claims.sub === "string" && UUID.test(claims.sub)
    ? claims.sub.toLowerCase()
    : undefined;
}

/** What a row's visibility depends on: the role and the user. */
const subscriberKey = (claims: Claims) => `${String(claims.role)}:${typeof claims.sub === "string" ? claims.sub : ""}`;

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
  /** Open sockets per client address. */
  private readonly socketsOf = new Map<string, number>();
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
    const client = req.socket.remoteAddress ?? "";
    const open = this.socketsOf.get(client) ?? 0;
    if (open >= this.config.realtime.socketsPerClient) {
      const message = `at most ${this.config.realtime.socketsPerClient} realtime connections per client`;
      socket.end(
        `HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json\r\n\r\n${JSON.stringify({ message })}`,
      );
      return;
    }
    this.socketsOf.set(client, open + 1);
    const vsn: Vsn = url.searchParams.get("vsn") === "2.0.0" ? "2.0.0" : "1.0.0";
    let counted = true;
    const uncount = () => {
      if (!counted) return;
      counted = false;
      const left = (this.socketsOf.get(client) ?? 1) - 1;
      if (left > 0) this.socketsOf.set(client, left);
      else this.socketsOf.delete(client);
    };
    // The upgrade may fail before a websocket exists; the socket's end frees its place then too.
    socket.once("close", uncount);
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      const conn = new Connection(ws, vsn, keyClaims);
      this.connections.add(conn);
      ws.on("message", (data) => {
        conn.lastSeen = Date.now();
        const m = decode(data.toString(), vsn);
        if (m) this.onMessage(conn, m).catch((err) => console.error("[realtime] message failed:", err));
      });
      const gone = () => {
        this.connections.delete(conn);
        uncount();
      };
      ws.on("close", gone);
      ws.on("error", gone);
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
    const limits = this.config.realtime;
    if (!conn.channels.has(m.topic) && conn.channels.size >= limits.channelsPerSocket) {
      return conn.reply(m, "error", { reason: `at most ${limits.channelsPerSocket} channels per connection` });
    }
    const config = (m.payload.config ?? {}) as { postgres_changes?: unknown };
    const requested = Array.isArray(config.postgres_changes) ? config.postgres_changes : [];
    if (requested.length > limits.bindingsPerChannel) {
      return conn.reply(m, "error", { reason: `at most ${limits.bindingsPerChannel} bindings per channel` });
    }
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

  /**
   * Delivers one change to every channel that asked for it and may read the row. The row is
   * checked once per subscriber, however many channels that subscriber holds, and only for
   * signed-in subscribers who belong to the change's organisation.
   */
  async deliver(change: Change): Promise<void> {
    const catalog = await this.catalog.get();
    const rel = catalog.relation(change.table);
    if (!rel) return;
    const columns = [...rel.columns.values()].map((c) => ({ name: c.name, type: c.type }));
    const now = Date.now() / 1000;
    const subscribers = new Map<string, { claims: Claims; targets: Target[] }>();
    for (const conn of this.connections) {
      for (const channel of [...conn.channels.values()]) {
        const ids = channel.bindings.filter((b) => wants(b, change)).map((b) => b.id);
        if (!ids.length) continue;
        if (typeof channel.claims.exp === "number" && channel.claims.exp <= now) {
          this.closeChannel(conn, channel, "Token has expired");
          continue;
        }
        const key = subscriberKey(channel.claims);
        const entry = subscribers.get(key) ?? { claims: channel.claims, targets: [] };
        entry.targets.push({ conn, channel, ids });
        subscribers.set(key, entry);
      }
    }
    if (subscribers.size === 0) return;
    const inOrg = await this.usersSeeingOrg(
      change.org_id,
      [...subscribers.values()].map((s) => s.claims),
    );
    // Old values go out as the row's key only: they may hold what the subscriber can no longer read.
    const keyColumns = [...rel.primaryKey, ...(rel.columns.has("org_id") ? ["org_id"] : [])];
    const oldKey = change.old_record
      ? Object.fromEntries(keyColumns.filter((k) => k in change.old_record!).map((k) => [k, change.old_record![k]]))
      : {};
    await Promise.all(
      [...subscribers.values()].map(async ({ claims, targets }) => {
        const user = signedInUser(claims);
        if (user && inOrg && !inOrg.has(user)) return;
        const record =
          user && inOrg && change.type === "DELETE"
            ? null
            : await this.visibleRecord(change, rel.primaryKey, claims).catch((err) => {
                const unlogged = targets.filter((t) => !t.channel.failureLogged);
                for (const t of unlogged) t.channel.failureLogged = true;
                if (unlogged.length) {
                  const topics = unlogged.map((t) => JSON.stringify(t.channel.topic.slice(0, 200)));
                  console.error(
                    `[realtime] visibility check failed on channel ${topics.slice(0, 3).join(", ")}${topics.length > 3 ? ` and ${topics.length - 3} more` : ""} (role ${String(claims.role)}; later failures of these channels are not logged):`,
                    err.message,
                  );
                }
                return undefined;
              });
        if (record === undefined) return;
        for (const { conn, channel, ids } of targets) {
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
        }
      }),
    );
  }

  /**
   * Of the signed-in subscribers, those who may see the organisation (a member, or its owner,
   * as the organisation's own access rule says), in one query; undefined when the change names none.
   */
  private async usersSeeingOrg(orgId: string | null, subscribers: Claims[]): Promise<Set<string> | undefined> {
    if (!orgId) return undefined;
    const users = [...new Set(subscribers.map(signedInUser).filter((u): u is string => u !== undefined))];
    if (!users.length) return new Set();
    const found = await this.db.query<{ user_id: string }>(
      `SELECT u AS user_id FROM unnest($2::uuid[]) u
        WHERE EXISTS (SELECT 1 FROM public.organization_members m WHERE m.org_id = $1 AND m.user_id = u)
           OR EXISTS (SELECT 1 FROM public.organizations o WHERE o.id = $1 AND o.owner_id = u)`,
      [orgId, users],
    );
    return new Set(found.rows.map((r) => r.user_id));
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
      const seen = await asCallerUnqueued(this.db, claims, (tx) =>
        tx.query(`SELECT 1 FROM ${qualified("organizations")} WHERE id = $1`, [change.org_id]),
      );
      return seen.rowCount ? null : undefined;
    }
    const row = change.record;
    if (!row || primaryKey.length === 0 || primaryKey.some((k) => row[k] === undefined)) return undefined;
    const where = primaryKey.map((k, i) => `t.${ident(k)} = $${i + 1}`).join(" AND ");
    const found = await asCallerUnqueued(this.db, claims, (tx) =>
      tx.query(
        `SELECT to_jsonb(t) AS row FROM ${qualified(change.table)} t WHERE ${where}`,
        primaryKey.map((k) => row[k]),
      ),
    );
    if (!found.rowCount) return undefined;
    return change.truncated ? found.rows[0].row : row;
  }
}
