// The edge function `cloud-storage-proxy`: the organisation's cloud storage
// account on behalf of its members. Provider tokens stay in a table that no
// client role can read; every answer carries a JSON body.
import { createHash, randomBytes } from "node:crypto";
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Config } from "../config.js";
import { asCaller, inTransaction, type Db } from "../db.js";
import { bearerToken, HttpError, readJson, sendJson } from "../http.js";
import type { Claims } from "../jwt.js";
import { claimsOf } from "../auth/claims.js";
import { FakeProvider, InvalidGrant } from "../provider/fake-provider.js";

const STATE_LIFETIME = "10 minutes";
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const digest = (t: string) => createHash("sha256").update(t).digest("hex");

const fail = (status: number, code: string, error: string) => new HttpError(status, { error, code });
const forbidden = () => fail(403, "forbidden", "You do not have permission for this action");
const notConnected = () => fail(404, "not_connected", "No cloud storage account is connected for this organisation");

type Body = Record<string, unknown>;

function text(body: Body, key: string, max = 1024): string {
  const v = body[key];
  if (typeof v !== "string" || v === "" || v.length > max) throw fail(400, "invalid_request", `${key} is required`);
  return v;
}

function orgId(body: Body): string {
  const v = text(body, "org_id", 64);
  if (!UUID.test(v)) throw fail(400, "invalid_request", "org_id must be a UUID");
  return v;
}

export class CloudStorageProxy {
  constructor(
    private readonly db: Db,
    private readonly config: Config,
    private readonly provider: FakeProvider,
  ) {}

  private get callbackUrl(): string {
    return `${this.config.publicUrl}/functions/v1/cloud-storage-proxy/oauth-callback`;
  }

  async handle(req: IncomingMessage, res: ServerResponse, url: URL, op: string): Promise<void> {
    try {
      if (op === "oauth-callback" && req.method === "GET") return await this.oauthCallback(res, url);
      const claims = this.userClaims(req);
      const raw = await readJson(req).catch(() => undefined);
      const body: Body = typeof raw === "object" && raw !== null && !Array.isArray(raw) ? (raw as Body) : {};
      const method = req.method ?? "POST";
      const route = `${method} ${op}`;
      switch (route) {
        case "POST oauth-init":
          return sendJson(res, 200, await this.oauthInit(claims, body));
        case "POST quota":
          return sendJson(res, 200, await this.quota(claims, body));
        case "POST upload-session":
          return sendJson(res, 200, await this.uploadSession(claims, body));
        case "POST download-url":
          return sendJson(res, 200, await this.downloadUrl(claims, body));
        case "DELETE file":
          return sendJson(res, 200, await this.deleteFile(claims, body));
        case "POST disconnect":
          return sendJson(res, 200, await this.disconnect(claims, body));
        default:
          throw fail(404, "not_found", `Unknown operation: ${method} ${op}`);
      }
    } catch (err) {
      if (err instanceof InvalidGrant) return sendJson(res, 401, { error: err.message, code: "invalid_grant" });
      if (err instanceof HttpError) return sendJson(res, err.status, err.body);
      console.error("[cloud-storage-proxy] failed:", err);
      sendJson(res, 500, { error: "Internal error", code: "internal" });
    }
  }

  private userClaims(req: IncomingMessage): Claims & { sub: string } {
    const token = bearerToken(req);
    if (!token) throw fail(401, "unauthorized", "Missing authorization header");
    let claims: Claims;
    try {
      claims = claimsOf(token, this.config.jwtSecret);
    } catch {
      throw fail(401, "unauthorized", "Invalid or expired token");
    }
    if (claims.role !== "authenticated" || typeof claims.sub !== "string")
      throw fail(401, "unauthorized", "A signed-in user is required");
    return claims as Claims & { sub: string };
  }

  /** Membership, or a permission key, checked by the schema's own rules under the caller's claims. */
  private async require(claims: Claims, org: string, permission?: string): Promise<void> {
    const ok = await asCaller(this.db, claims, async (tx) => {
      const r = permission
        ? await tx.query("SELECT private.has_permission($1, $2) AS ok", [org, permission])
        : await tx.query("SELECT private.is_member($1) AS ok", [org]);
      return r.rows[0]?.ok === true;
    });
    if (!ok) throw forbidden();
  }

  private async accessToken(org: string): Promise<string> {
    const r = await this.db.query("SELECT access_token FROM private.cloud_storage_tokens WHERE org_id = $1", [org]);
    if (!r.rowCount) throw notConnected();
    return r.rows[0].access_token;
  }

  private async oauthInit(claims: Claims & { sub: string }, body: Body) {
    const org = orgId(body);
    const provider = body.provider ?? "google_drive";
    if (provider !== "google_drive") throw fail(400, "unsupported_provider", "Only google_drive is supported");
    await this.require(claims, org, "manage_integrations");
    // The state is random and bound, by its digest, to this organisation and this user.
    const state = randomBytes(32).toString("base64url");
    await this.db.query(
      `INSERT INTO gateway.oauth_states (state_hash, org_id, user_id, expires_at) VALUES ($1, $2, $3, now() + interval '${STATE_LIFETIME}')`,
      [digest(state), org, claims.sub],
    );
    return { authUrl: this.provider.consentUrl(state, this.callbackUrl) };
  }

  private async oauthCallback(res: ServerResponse, url: URL): Promise<void> {
    const state = url.searchParams.get("state") ?? "";
    const code = url.searchParams.get("code") ?? "";
    const bound = await this.db.query(
      `DELETE FROM gateway.oauth_states WHERE state_hash = $1 RETURNING org_id, user_id, expires_at > now() AS fresh`,
      [digest(state)],
    );
    const entry = bound.rows[0];
    if (!state || !code || !entry || !entry.fresh) throw fail(400, "invalid_state", "Unknown or expired sign-in state");
    // The user who started the sign-in must still be allowed to connect the account.
    const allowed = await this.db.query("SELECT private.user_has_permission($1, $2, $3) AS ok", [
      entry.user_id,
      entry.org_id,
      "manage_integrations",
    ]);
    if (allowed.rows[0]?.ok !== true) throw forbidden();
    const grant = await this.provider.exchangeCode(code, this.callbackUrl);
    const about = await this.provider.about(grant.accessToken);
    await inTransaction(this.db, async (tx) => {
      const previous = await tx.query("SELECT access_token FROM private.cloud_storage_tokens WHERE org_id = $1", [
        entry.org_id,
      ]);
      await tx.query(
        `INSERT INTO public.cloud_storage_accounts (org_id, provider, account_email, account_user_id, app_folder_id, connected_by,
                                                    connected_at, last_quota_total, last_quota_used, last_quota_check_at)
         VALUES ($1, 'google_drive', $2, $3, $4, $5, now(), $6, $7, now())
         ON CONFLICT (org_id) DO UPDATE SET account_email = excluded.account_email, account_user_id = excluded.account_user_id,
           app_folder_id = excluded.app_folder_id, connected_by = excluded.connected_by, connected_at = excluded.connected_at,
           last_quota_total = excluded.last_quota_total, last_quota_used = excluded.last_quota_used,
           last_quota_check_at = excluded.last_quota_check_at`,
        [
          entry.org_id,
          about.account.email,
          about.account.id,
          about.account.folderId,
          entry.user_id,
          about.limit,
          about.usage,
        ],
      );
      await tx.query(
        `INSERT INTO private.cloud_storage_tokens (org_id, access_token, refresh_token, scope) VALUES ($1, $2, $3, 'drive.file')
         ON CONFLICT (org_id) DO UPDATE SET access_token = excluded.access_token, refresh_token = excluded.refresh_token, scope = excluded.scope`,
        [entry.org_id, grant.accessToken, grant.refreshToken],
      );
      if (previous.rowCount) await this.provider.revoke(previous.rows[0].access_token);
    });
    res.writeHead(302, {
      Location: `${this.config.oauthSuccessUrl}?org_id=${encodeURIComponent(entry.org_id)}`,
      "Content-Type": "application/json",
    });
    res.end(JSON.stringify({ ok: true, org_id: entry.org_id }));
  }

  private async quota(claims: Claims, body: Body) {
    const org = orgId(body);
    await this.require(claims, org);
    const about = await this.provider.about(await this.accessToken(org));
    await this.db.query(
      "UPDATE public.cloud_storage_accounts SET last_quota_total = $2, last_quota_used = $3, last_quota_check_at = now() WHERE org_id = $1",
      [org, about.limit, about.usage],
    );
    return { total: about.limit, used: about.usage, available: Math.max(0, about.limit - about.usage) };
  }

  private async uploadSession(claims: Claims, body: Body) {
    const org = orgId(body);
    const filename = text(body, "filename", 255);
    if (filename.includes("/")) throw fail(400, "invalid_request", 'filename must not contain "/"');
    const size = body.size;
    if (typeof size !== "number" || !Number.isSafeInteger(size) || size <= 0)
      throw fail(400, "invalid_request", "size must be a positive integer");
    const mimeType =
      typeof body.mime_type === "string" && body.mime_type !== "" ? body.mime_type : "application/octet-stream";
    await this.require(claims, org);
    const token = await this.accessToken(org);
    const existing = await this.provider.findFile(token, { name: filename });
    // The stored file's own digest, so the client records what a restore will really receive.
    if (existing && existing.size === size) {
      return {
        alreadyExists: true,
        fileId: existing.id,
        size: existing.size,
        hash: await this.provider.fileDigest(token, existing.id),
      };
    }
    const about = await this.provider.about(token);
    if (about.usage + size > about.limit) throw fail(507, "quota_exceeded", "The cloud storage account is full");
    return { sessionUrl: await this.provider.startUpload(token, filename, size, mimeType) };
  }

  private async downloadUrl(claims: Claims, body: Body) {
    const org = orgId(body);
    const fileId = text(body, "file_id", 128);
    await this.require(claims, org);
    const token = await this.accessToken(org);
    const file = await this.provider.findFile(token, { id: fileId });
    if (!file) throw fail(404, "not_found", "File not found");
    return {
      url: `${this.config.publicUrl}/provider/files/${encodeURIComponent(file.id)}?alt=media`,
      accessToken: token,
      filename: file.name,
    };
  }

  private async deleteFile(claims: Claims, body: Body) {
    const org = orgId(body);
    const fileId = text(body, "file_id", 128);
    await this.require(claims, org, "manage_songs");
    if (!(await this.provider.deleteFile(await this.accessToken(org), fileId)))
      throw fail(404, "not_found", "File not found");
    return { ok: true };
  }

  private async disconnect(claims: Claims, body: Body) {
    const org = orgId(body);
    await this.require(claims, org, "manage_integrations");
    const token = await this.accessToken(org);
    await this.provider.revoke(token);
    // The tokens row goes with the account by cascade.
    await this.db.query("DELETE FROM public.cloud_storage_accounts WHERE org_id = $1", [org]);
    return { ok: true };
  }
}
