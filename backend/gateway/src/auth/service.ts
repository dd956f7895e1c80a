// Password authentication: sign-up (confirmed at once), sign-in, refresh,
// sign-out and the current user, answering in the client library's shapes.
import { createHash, randomBytes } from "node:crypto";
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Config } from "../config.js";
import { inTransaction, type Db, type Tx } from "../db.js";
import { bearerToken, HttpError, readBody, sendEmpty, sendJson } from "../http.js";
import { signJwt, type Claims } from "../jwt.js";
import { apiKeyOf, claimsOf, keyClaims } from "./claims.js";

const MIN_PASSWORD_LENGTH = 6;
// The password hash reads only this many bytes; a longer password would be compared on its start alone.
const MAX_PASSWORD_BYTES = 72;
// The front end's own limit for an address.
const MAX_EMAIL_LENGTH = 320;
const MAX_NAME_LENGTH = 200;
// Sign-up metadata and credentials are small; a larger body is refused before it is parsed.
const MAX_AUTH_BODY_BYTES = 64 * 1024;
const REUSE_GRACE_SECONDS = 10;
// Exactly one "@" between two runs that cannot hold one: the match is linear in the address's length.
const EMAIL = /^[^\s@]+@[^\s@]+$/;

/**
 * Whether an address has the form name@domain.tld: one "@", no blanks, and a dot
 * inside the domain with text on both sides. The length is checked before any pattern runs.
 */
export function isEmailAddress(email: string): boolean {
  return email.length <= MAX_EMAIL_LENGTH && EMAIL.test(email) && email.slice(email.indexOf("@") + 2, -1).includes(".");
}

interface UserRow {
  id: string;
  email: string;
  raw_user_meta_data: Record<string, unknown>;
  created_at: Date;
  updated_at: Date;
  last_sign_in_at: Date | null;
}

function authError(status: number, errorCode: string, msg: string, extra: Record<string, unknown> = {}): HttpError {
  return new HttpError(status, { code: status, error_code: errorCode, msg, ...extra });
}

const invalidCredentials = () => authError(400, "invalid_credentials", "Invalid login credentials");

const hashToken = (token: string) => createHash("sha256").update(token).digest("hex");

function userJson(u: UserRow) {
  const created = u.created_at.toISOString();
  const lastSignIn = u.last_sign_in_at?.toISOString() ?? null;
  return {
    id: u.id,
    aud: "authenticated",
    role: "authenticated",
    email: u.email,
    email_confirmed_at: created,
    phone: "",
    confirmed_at: created,
    last_sign_in_at: lastSignIn,
    app_metadata: { provider: "email", providers: ["email"] },
    user_metadata: u.raw_user_meta_data ?? {},
    identities: [
      {
        identity_id: u.id,
        id: u.id,
        user_id: u.id,
        identity_data: { email: u.email, email_verified: true, phone_verified: false, sub: u.id },
        provider: "email",
        last_sign_in_at: lastSignIn,
        created_at: created,
        updated_at: u.updated_at.toISOString(),
        email: u.email,
      },
    ],
    created_at: created,
    updated_at: u.updated_at.toISOString(),
    is_anonymous: false,
  };
}

const USER_COLUMNS = "id, email, raw_user_meta_data, created_at, updated_at, last_sign_in_at";

async function readAuthJson(req: IncomingMessage): Promise<unknown> {
  const raw = await readBody(req, MAX_AUTH_BODY_BYTES);
  if (raw.length === 0) return undefined;
  try {
    return JSON.parse(raw.toString("utf8"));
  } catch {
    throw authError(400, "bad_json", "Could not parse request body as JSON");
  }
}

function credentials(body: unknown): { email: string; password: string; data?: unknown } {
  const b = (typeof body === "object" && body !== null ? body : {}) as Record<string, unknown>;
  return {
    email: typeof b.email === "string" ? b.email.trim().toLowerCase() : "",
    password: typeof b.password === "string" ? b.password : "",
    data: b.data,
  };
}

export interface ThrottleLimits {
  /** Addresses whose failures are remembered at once; beyond it the oldest address not throttled is forgotten. */
  maxAddresses: number;
  /** Failed sign-ins of all addresses together within the window after which every sign-in answers 429. */
  maxFailuresOverall: number;
}

export const DEFAULT_THROTTLE_LIMITS: ThrottleLimits = { maxAddresses: 10_000, maxFailuresOverall: 1_000 };

/**
 * Failed sign-ins per address. After `max` failures within the window the
 * address answers 429 until the oldest of them is older than the window.
 * A throttled address is never forgotten to make room, so made-up addresses
 * cannot buy its way out; and a spray of failures over many addresses stops
 * every sign-in for the window once `maxFailuresOverall` is reached.
 */
export class SignInThrottle {
  // In the order addresses last failed, so the first entries are the oldest.
  private readonly failures = new Map<string, number[]>();
  // Times of the failures of all addresses within the window, oldest first.
  private readonly overall: number[] = [];

  constructor(
    private readonly max: number,
    private readonly windowMs: number,
    private readonly now = () => Date.now(),
    private readonly limits: ThrottleLimits = DEFAULT_THROTTLE_LIMITS,
  ) {}

  private recent(email: string): number[] {
    const since = this.now() - this.windowMs;
    const kept = (this.failures.get(email) ?? []).filter((t) => t > since);
    if (kept.length) this.failures.set(email, kept);
    else this.failures.delete(email);
    return kept;
  }

  private recentOverall(): number {
    const since = this.now() - this.windowMs;
    let old = 0;
    while (old < this.overall.length && this.overall[old] <= since) old++;
    this.overall.splice(0, old);
    return this.overall.length;
  }

  blocked(email: string): boolean {
    if (this.max <= 0) return false;
    return this.recentOverall() >= this.limits.maxFailuresOverall || this.recent(email).length >= this.max;
  }

  failed(email: string): void {
    if (this.max <= 0) return;
    const list = this.recent(email);
    list.push(this.now());
    this.failures.delete(email);
    this.failures.set(email, list);
    this.overall.push(this.now());
    if (this.failures.size > this.limits.maxAddresses) this.forgetOne();
  }

  succeeded(email: string): void {
    this.failures.delete(email);
  }

  /** Forgets the address that failed longest ago among those not throttled; throttled ones stay. */
  private forgetOne(): void {
    for (const email of this.failures.keys()) {
      if (this.recent(email).length < this.max) {
        this.failures.delete(email);
        return;
      }
    }
  }
}

export class AuthService {
  private readonly throttle: SignInThrottle;

  constructor(
    private readonly db: Db,
    private readonly config: Config,
  ) {
    const { max, windowSeconds, maxOverall } = config.signInFailures;
    this.throttle = new SignInThrottle(max, windowSeconds * 1000, undefined, {
      ...DEFAULT_THROTTLE_LIMITS,
      maxFailuresOverall: maxOverall,
    });
  }

  async handle(req: IncomingMessage, res: ServerResponse, url: URL, path: string): Promise<void> {
    try {
      // Only the API key is checked here: an expired session token must not block its own refresh.
      const key = apiKeyOf(req, url);
      if (!key) throw authError(401, "no_api_key", "No API key found in request");
      keyClaims(key, this.config);
      const method = req.method ?? "GET";
      if (method === "POST" && path === "/signup")
        return sendJson(res, 200, await this.signUp(await readAuthJson(req)));
      if (method === "POST" && path === "/token") {
        const grant = url.searchParams.get("grant_type");
        const body = await readAuthJson(req);
        if (grant === "password") return sendJson(res, 200, await this.signIn(body));
        if (grant === "refresh_token") return sendJson(res, 200, await this.refresh(body));
        throw authError(400, "unsupported_grant_type", "Unsupported grant type");
      }
      if (method === "POST" && path === "/logout") {
        await this.signOut(req, url.searchParams.get("scope") ?? "global");
        return sendEmpty(res, 204);
      }
      if (method === "GET" && path === "/user") return sendJson(res, 200, await this.currentUser(req));
      throw authError(404, "not_found", "Not found");
    } catch (err) {
      if (err instanceof HttpError) return sendJson(res, err.status, err.body);
      console.error("[gateway] auth failure:", err);
      sendJson(res, 500, { code: 500, error_code: "unexpected_failure", msg: "Unexpected failure" });
    }
  }

  private async signUp(body: unknown) {
    const { email, password, data } = credentials(body);
    if (!isEmailAddress(email)) {
      throw authError(400, "validation_failed", "Unable to validate email address: invalid format");
    }
    if (password.length < MIN_PASSWORD_LENGTH) {
      throw authError(422, "weak_password", `Password should be at least ${MIN_PASSWORD_LENGTH} characters.`, {
        weak_password: { reasons: ["length"] },
      });
    }
    if (Buffer.byteLength(password, "utf8") > MAX_PASSWORD_BYTES) {
      throw authError(422, "validation_failed", `Password cannot be longer than ${MAX_PASSWORD_BYTES} characters.`);
    }
    const metadata = (typeof data === "object" && data !== null && !Array.isArray(data) ? data : {}) as Record<
      string,
      unknown
    >;
    for (const key of ["name", "full_name"]) {
      const value = metadata[key];
      if (typeof value === "string" && value.length > MAX_NAME_LENGTH) {
        throw authError(422, "validation_failed", `Name cannot be longer than ${MAX_NAME_LENGTH} characters.`);
      }
    }
    return inTransaction(this.db, async (tx) => {
      const inserted = await tx.query<UserRow>(
        `INSERT INTO auth.users (email, encrypted_password, raw_user_meta_data, last_sign_in_at)
         VALUES ($1, extensions.crypt($2, extensions.gen_salt('bf')), $3, now())
         ON CONFLICT (email) DO NOTHING
         RETURNING ${USER_COLUMNS}`,
        [email, password, JSON.stringify(metadata)],
      );
      if (inserted.rowCount === 0) throw authError(422, "user_already_exists", "User already registered");
      return this.openSession(tx, inserted.rows[0]);
    });
  }

  private async signIn(body: unknown) {
    const { email, password } = credentials(body);
    // No account has an address or password outside these bounds, so nothing needs hashing to refuse them.
    if (
      !email ||
      !password ||
      email.length > MAX_EMAIL_LENGTH ||
      Buffer.byteLength(password, "utf8") > MAX_PASSWORD_BYTES
    ) {
      throw invalidCredentials();
    }
    if (this.throttle.blocked(email)) {
      throw authError(429, "over_request_rate_limit", "Request rate limit reached");
    }
    const session = await inTransaction(this.db, async (tx) => {
      const found = await tx.query<UserRow>(
        `UPDATE auth.users SET last_sign_in_at = now()
          WHERE email = $1 AND encrypted_password = extensions.crypt($2, encrypted_password)
          RETURNING ${USER_COLUMNS}`,
        [email, password],
      );
      return found.rowCount === 0 ? undefined : this.openSession(tx, found.rows[0]);
    });
    if (!session) {
      this.throttle.failed(email);
      throw invalidCredentials();
    }
    this.throttle.succeeded(email);
    return session;
  }

  private async refresh(body: unknown) {
    const token = (body as { refresh_token?: unknown } | undefined)?.refresh_token;
    if (typeof token !== "string" || token === "")
      throw authError(400, "validation_failed", "Refresh token is required");
    const answer = await inTransaction(this.db, async (tx) => {
      const found = await tx.query(
        `SELECT t.revoked_at IS NOT NULL AS used, t.revoked_at > now() - make_interval(secs => $2) AS in_grace, t.session_id, s.user_id
           FROM gateway.refresh_tokens t JOIN gateway.sessions s ON s.id = t.session_id
          WHERE t.token_hash = $1 FOR UPDATE OF t`,
        [hashToken(token), REUSE_GRACE_SECONDS],
      );
      const row = found.rows[0];
      if (!row) throw authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
      // A client that lost the answer to its refresh may send the same token again at once. Later, a
      // used token means it was copied: the whole session ends, every token issued in it with it.
      if (row.used && !row.in_grace) {
        await tx.query("DELETE FROM gateway.sessions WHERE id = $1", [row.session_id]);
        return undefined;
      }
      if (!row.used)
        await tx.query("UPDATE gateway.refresh_tokens SET revoked_at = now() WHERE token_hash = $1", [
          hashToken(token),
        ]);
      await tx.query("UPDATE gateway.sessions SET refreshed_at = now() WHERE id = $1", [row.session_id]);
      const user = await tx.query<UserRow>(`SELECT ${USER_COLUMNS} FROM auth.users WHERE id = $1`, [row.user_id]);
      return this.issue(tx, user.rows[0], row.session_id);
    });
    if (!answer) throw authError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    return answer;
  }

  private async signOut(req: IncomingMessage, scope: string) {
    const claims = this.bearerClaims(req);
    if (!["global", "local", "others"].includes(scope))
      throw authError(400, "validation_failed", "Unsupported logout scope");
    const sql = {
      global: "DELETE FROM gateway.sessions WHERE user_id = $1",
      local: "DELETE FROM gateway.sessions WHERE user_id = $1 AND id = $2",
      others: "DELETE FROM gateway.sessions WHERE user_id = $1 AND id IS DISTINCT FROM $2",
    }[scope as "global" | "local" | "others"];
    const params = scope === "global" ? [claims.sub] : [claims.sub, claims.session_id ?? null];
    await this.db.query(sql, params);
  }

  private async currentUser(req: IncomingMessage) {
    const claims = this.bearerClaims(req);
    const found = await this.db.query<UserRow & { has_session: boolean }>(
      `SELECT ${USER_COLUMNS}, EXISTS (SELECT 1 FROM gateway.sessions s WHERE s.id = $2 AND s.user_id = u.id) AS has_session
         FROM auth.users u WHERE id = $1`,
      [claims.sub, claims.session_id ?? null],
    );
    const user = found.rows[0];
    if (!user) throw authError(403, "user_not_found", "User from sub claim in JWT does not exist");
    if (!user.has_session)
      throw authError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    return userJson(user);
  }

  /** Claims of a signed-in user's access token (not an API key). */
  private bearerClaims(req: IncomingMessage): Claims & { sub: string; session_id?: string } {
    const token = bearerToken(req);
    if (!token) throw authError(401, "no_authorization", "This endpoint requires a valid Bearer token");
    let claims: Claims;
    try {
      claims = claimsOf(token, this.config.jwtSecret);
    } catch (err) {
      const expired = (err as HttpError).body?.code === "PGRST303";
      throw authError(403, "bad_jwt", expired ? "invalid JWT: token is expired" : "invalid JWT");
    }
    if (claims.role !== "authenticated" || typeof claims.sub !== "string") {
      throw authError(403, "bad_jwt", "invalid claim: missing sub claim");
    }
    return claims as Claims & { sub: string; session_id?: string };
  }

  private async openSession(tx: Tx, user: UserRow) {
    const session = await tx.query<{ id: string }>("INSERT INTO gateway.sessions (user_id) VALUES ($1) RETURNING id", [
      user.id,
    ]);
    return this.issue(tx, user, session.rows[0].id);
  }

  /** A new access token and a new single-use refresh token for the session. */
  private async issue(tx: Tx, user: UserRow, sessionId: string) {
    const now = Math.floor(Date.now() / 1000);
    const expiresAt = now + this.config.jwtExpirySeconds;
    const refreshToken = randomBytes(24).toString("base64url");
    await tx.query("INSERT INTO gateway.refresh_tokens (token_hash, session_id) VALUES ($1, $2)", [
      hashToken(refreshToken),
      sessionId,
    ]);
    const json = userJson(user);
    const accessToken = signJwt(
      {
        aud: "authenticated",
        exp: expiresAt,
        iat: now,
        iss: `${this.config.publicUrl}/auth/v1`,
        sub: user.id,
        email: user.email,
        phone: "",
        app_metadata: json.app_metadata,
        user_metadata: json.user_metadata,
        role: "authenticated",
        aal: "aal1",
        amr: [{ method: "password", timestamp: now }],
        session_id: sessionId,
        is_anonymous: false,
      },
      this.config.jwtSecret,
    );
    return {
      access_token: accessToken,
      token_type: "bearer",
      expires_in: this.config.jwtExpirySeconds,
      expires_at: expiresAt,
      refresh_token: refreshToken,
      user: json,
    };
  }
}
