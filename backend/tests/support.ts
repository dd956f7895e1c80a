// Shared helpers of the contract tests: the stand-in that scripts/test.sh started,
// real client instances, users made by signing up, and organisations made through the client.
import { createClient, type SupabaseClient, type Session, type User } from "@supabase/supabase-js";
import { randomBytes } from "node:crypto";
import pg from "pg";
import WebSocket from "ws";
import { apiKey, DEFAULT_JWT_SECRET, publishableKey } from "../gateway/src/config.js";

const port = Number(process.env.HYM_BACKEND_PORT ?? 54321);
const data = process.env.HYM_BACKEND_DATA ?? new URL("../.data", import.meta.url).pathname;

export const BACKEND_URL = `http://127.0.0.1:${port}`;
const secret = process.env.HYM_JWT_SECRET ?? DEFAULT_JWT_SECRET;
/** The publishable key, the form the program's build uses. */
export const ANON_KEY = publishableKey(secret);
/** The same anonymous role as a signed key (HS256 JWT). */
export const SIGNED_ANON_KEY = apiKey(secret, "anon");
export const STORAGE_DIR = `${data}/storage`;
export const GATEWAY_LOG = `${data}/gateway.log`;

/** The database as its superuser, for arranging what no client may do and for looking behind the gateway. */
export const admin = new pg.Pool({
  host: `${data}/run`,
  port: Number(process.env.HYM_PG_PORT ?? 54329),
  user: "postgres",
  database: "postgres",
  max: 4,
});

export function newClient(key = ANON_KEY): SupabaseClient {
  return createClient(BACKEND_URL, key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    // Node 20 has no global WebSocket.
    realtime: { transport: WebSocket as never },
  });
}

export const unique = (prefix: string) => `${prefix}-${randomBytes(5).toString("hex")}`;

export interface TestUser {
  client: SupabaseClient;
  user: User;
  session: Session;
  email: string;
  password: string;
}

export async function newUser(name = "Test User"): Promise<TestUser> {
  const client = newClient();
  const email = `${unique(name.split(" ")[0].toLowerCase())}@example.com`;
  const password = "correct horse";
  const { data, error } = await client.auth.signUp({ email, password, options: { data: { name } } });
  if (error || !data.session || !data.user) throw error ?? new Error("sign-up gave no session");
  return { client, user: data.user, session: data.session, email, password };
}

function must<T>(result: { data: T; error: unknown }, what: string): T {
  if (result.error) throw new Error(`${what}: ${JSON.stringify(result.error)}`);
  return result.data;
}

/** An organisation owned by `owner`, who is also its first member. */
export async function newOrg(owner: TestUser, name = unique("Igreja")): Promise<string> {
  const org = must(
    await owner.client.from("organizations").insert({ name, owner_id: owner.user.id }).select("id").single(),
    "create organization",
  ) as { id: string };
  must(
    await owner.client.from("organization_members").insert({ user_id: owner.user.id, org_id: org.id }),
    "owner membership",
  );
  return org.id;
}

/** Makes `member` join `orgId` through an invite code that `owner` creates. */
export async function join(owner: TestUser, member: TestUser, orgId: string): Promise<void> {
  const invite = must(
    await owner.client.rpc("create_invite_code", { p_org_id: orgId, p_label: null, p_expires_at: null }),
    "invite",
  ) as { code: string };
  const joined = must(await member.client.rpc("redeem_invite_code", { p_code: invite.code }), "redeem") as {
    ok: boolean;
  };
  if (!joined.ok) throw new Error("redeem refused");
}

/** Gives `member` an organisation-wide role holding `permissions`. */
export async function grant(owner: TestUser, member: TestUser, orgId: string, permissions: string[]): Promise<string> {
  const role = must(
    await owner.client
      .from("roles")
      .insert({ org_id: orgId, name: unique("Role") })
      .select("id")
      .single(),
    "role",
  ) as { id: string };
  if (permissions.length) {
    must(
      await owner.client
        .from("role_permissions")
        .insert(permissions.map((permission) => ({ role_id: role.id, permission }))),
      "role permissions",
    );
  }
  const assigned = must(
    await owner.client.rpc("assign_user_role", {
      p_user_id: member.user.id,
      p_org_id: orgId,
      p_role_id: role.id,
      p_group_id: null,
    }),
    "assign",
  ) as { ok: boolean };
  if (!assigned.ok) throw new Error("assign refused: " + JSON.stringify(assigned));
  return role.id;
}

export async function newSong(owner: TestUser, orgId: string, title = unique("Song")): Promise<string> {
  const song = must(
    await owner.client
      .from("songs")
      .insert({
        org_id: orgId,
        youtube_url: `https://youtu.be/${unique("v")}`,
        title,
        artist: "Artist",
        added_by: owner.user.id,
      })
      .select("id")
      .single(),
    "song",
  ) as { id: string };
  return song.id;
}

/** A raw request to the gateway with the anon key and, optionally, a user's token. */
export function raw(path: string, init: RequestInit & { token?: string } = {}): Promise<Response> {
  const headers = new Headers(init.headers);
  headers.set("apikey", ANON_KEY);
  if (init.token) headers.set("Authorization", `Bearer ${init.token}`);
  return fetch(`${BACKEND_URL}${path}`, { ...init, headers });
}

export interface Parties {
  owner: TestUser;
  member: TestUser;
  outsider: TestUser;
  orgId: string;
  otherOrg: string;
}

/** The usual cast: an owner, a member without a role, and the owner of another organisation. */
export async function parties(): Promise<Parties> {
  const [owner, member, outsider] = await Promise.all([newUser("Olga"), newUser("Maria"), newUser("Otto")]);
  const [orgId, otherOrg] = await Promise.all([newOrg(owner), newOrg(outsider)]);
  await join(owner, member, orgId);
  return { owner, member, outsider, orgId, otherOrg };
}

export interface RealtimeSocket {
  ws: WebSocket;
  /** The next message, in the order they came. */
  next: () => Promise<any>;
}

/** A raw websocket of the realtime protocol. */
export function open(address: string): Promise<RealtimeSocket> {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(address);
    const queue: any[] = [];
    let wake: (() => void) | undefined;
    ws.on("message", (d) => {
      queue.push(JSON.parse(d.toString()));
      wake?.();
    });
    const next = async () => {
      while (!queue.length) await new Promise<void>((r) => (wake = r));
      return queue.shift();
    };
    ws.on("open", () => resolve({ ws, next }));
    ws.on("error", reject);
  });
}

let joinRef = 0;

/** Joins `topic` on a socket of protocol 2.0.0 and answers the join reply's status and response. */
export async function joinChannel(c: RealtimeSocket, topic: string, bindings: object[], token?: string) {
  const ref = String(++joinRef);
  const payload = { config: { postgres_changes: bindings }, ...(token ? { access_token: token } : {}) };
  c.ws.send(JSON.stringify([ref, ref, topic, "phx_join", payload]));
  for (;;) {
    const m = await c.next();
    if (m[1] === ref && m[3] === "phx_reply") return m[4] as { status: string; response: any };
  }
}
