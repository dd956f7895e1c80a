// A small stand-in for the cloud storage provider: consent page, grants,
// quota, files, and resumable uploads on loopback. The edge function calls its
// methods directly; clients reach only the consent page, the upload session
// address and the authorised file download.
import { createHash, randomBytes, randomUUID } from "node:crypto";
import { createReadStream } from "node:fs";
import { appendFile, mkdir, rename, rm, stat } from "node:fs/promises";
import type { IncomingMessage, ServerResponse } from "node:http";
import { join } from "node:path";
import type { Config } from "../config.js";
import { inTransaction, type Db } from "../db.js";
import { bearerToken, HttpError, MAX_BODY_BYTES, readBody, sendEmpty, sendJson } from "../http.js";

export class InvalidGrant extends Error {
  constructor() {
    super("The provider no longer accepts this grant");
  }
}

export interface ProviderAccount {
  id: string;
  email: string;
  folderId: string;
}
export interface Grant {
  accessToken: string;
  refreshToken: string;
  account: ProviderAccount;
}
export interface ProviderFile {
  id: string;
  name: string;
  size: number;
  mimeType: string | null;
}

interface UploadSession {
  folderId: string;
  name: string;
  mimeType: string;
  total: number;
  received: number;
  chain: Promise<void>;
  startedAt: number;
}

const CODE_LIFETIME_MS = 10 * 60_000;
// An upload left unfinished this long is dropped with its bytes.
const UPLOAD_LIFETIME_MS = 24 * 3600_000;
/**
 * Answers an error without reading the request's body; the connection closes after
 * the answer, so a body still on its way is not read either.
 */
function refuse(res: ServerResponse, status: number, message: string): Promise<void> {
  sendJson(res, status, { error: { code: status, message } }, { Connection: "close" });
  return Promise.resolve();
}

const token = () => randomBytes(32).toString("base64url");
const digest = (t: string) => createHash("sha256").update(t).digest("hex");

export class FakeProvider {
  private readonly codes = new Map<string, { redirectUri: string; expires: number }>();
  private readonly uploads = new Map<string, UploadSession>();

  constructor(
    private readonly db: Db,
    private readonly config: Config,
  ) {}

  private get base(): string {
    return `${this.config.publicUrl}/provider`;
  }

  consentUrl(state: string, redirectUri: string): string {
    const u = new URL(`${this.base}/oauth/authorize`);
    u.search = new URLSearchParams({
      response_type: "code",
      client_id: "hymnarion",
      redirect_uri: redirectUri,
      state,
      scope: "drive.file",
      access_type: "offline",
      prompt: "consent",
    }).toString();
    return u.toString();
  }

  /** Trades a consent code for a grant on a fresh account with its own folder. */
  async exchangeCode(code: string, redirectUri: string): Promise<Grant> {
    const entry = this.codes.get(code);
    this.codes.delete(code);
    if (!entry || entry.expires < Date.now() || entry.redirectUri !== redirectUri) throw new InvalidGrant();
    const account: ProviderAccount = {
      id: randomUUID(),
      email: `drive-${randomBytes(4).toString("hex")}@provider.test`,
      folderId: randomUUID(),
    };
    const grant = { accessToken: token(), refreshToken: token(), account };
    await this.db.query(
      `INSERT INTO gateway.provider_accounts (id, email, folder_id, access_token_hash, refresh_token_hash) VALUES ($1, $2, $3, $4, $5)`,
      [account.id, account.email, account.folderId, digest(grant.accessToken), digest(grant.refreshToken)],
    );
    return grant;
  }

  private async account(accessToken: string): Promise<ProviderAccount> {
    const found = await this.db.query(
      "SELECT id, email, folder_id FROM gateway.provider_accounts WHERE access_token_hash = $1 AND NOT revoked",
      [digest(accessToken)],
    );
    if (!found.rowCount) throw new InvalidGrant();
    const r = found.rows[0];
    return { id: r.id, email: r.email, folderId: r.folder_id };
  }

  async about(accessToken: string): Promise<{ account: ProviderAccount; limit: number; usage: number }> {
    const account = await this.account(accessToken);
    const used = await this.db.query(
      "SELECT coalesce(sum(size), 0) AS usage FROM gateway.provider_files WHERE folder_id = $1",
      [account.folderId],
    );
    return { account, limit: this.config.providerQuotaBytes, usage: Number(used.rows[0].usage) };
  }

  async findFile(accessToken: string, query: { id?: string; name?: string }): Promise<ProviderFile | undefined> {
    const account = await this.account(accessToken);
    const found = await this.db.query(
      `SELECT id, name, size, mime_type FROM gateway.provider_files
        WHERE folder_id = $1 AND ($2::text IS NULL OR id = $2) AND ($3::text IS NULL OR name = $3)
        ORDER BY created_at DESC LIMIT 1`,
      [account.folderId, query.id ?? null, query.name ?? null],
    );
    const r = found.rows[0];
    return r && { id: r.id, name: r.name, size: Number(r.size), mimeType: r.mime_type };
  }

  /** Opens a resumable upload; the answer is the session address, which alone authorises the upload. */
  async startUpload(accessToken: string, name: string, size: number, mimeType: string): Promise<string> {
    const account = await this.account(accessToken);
    await this.dropStaleUploads();
    const id = token();
    this.uploads.set(id, {
      folderId: account.folderId,
      name,
      mimeType,
      total: size,
      received: 0,
      chain: Promise.resolve(),
      startedAt: Date.now(),
    });
    return `${this.base}/upload/${id}`;
  }

  private async dropStaleUploads(): Promise<void> {
    const limit = Date.now() - UPLOAD_LIFETIME_MS;
    for (const [id, s] of this.uploads) {
      if (s.startedAt >= limit) continue;
      this.uploads.delete(id);
      await rm(this.partPath(id), { force: true });
    }
  }

  /** The SHA-256 of a stored file's bytes, as 64 lower-case hexadecimal digits. */
  async fileDigest(accessToken: string, fileId: string): Promise<string | null> {
    const file = await this.findFile(accessToken, { id: fileId });
    if (!file) return null;
    const hash = createHash("sha256");
    for await (const piece of createReadStream(this.filePath(file.id))) hash.update(piece as Buffer);
    return hash.digest("hex");
  }

  async deleteFile(accessToken: string, fileId: string): Promise<boolean> {
    const account = await this.account(accessToken);
    const gone = await this.db.query("DELETE FROM gateway.provider_files WHERE folder_id = $1 AND id = $2", [
      account.folderId,
      fileId,
    ]);
    if (gone.rowCount) await rm(this.filePath(fileId), { force: true });
    return (gone.rowCount ?? 0) > 0;
  }

  async revoke(accessToken: string): Promise<void> {
    await this.db.query("UPDATE gateway.provider_accounts SET revoked = true WHERE access_token_hash = $1", [
      digest(accessToken),
    ]);
  }

  private filePath(id: string): string {
    return join(this.config.providerDir, "files", id);
  }

  private partPath(session: string): string {
    return join(this.config.providerDir, "uploads", digest(session));
  }

  async handle(req: IncomingMessage, res: ServerResponse, url: URL, path: string): Promise<void> {
    try {
      if (req.method === "GET" && path === "/oauth/authorize") return this.consent(res, url);
      const upload = /^\/upload\/([A-Za-z0-9_-]+)$/.exec(path);
      if (req.method === "PUT" && upload) return await this.chunk(req, res, upload[1]);
      const file = /^\/files\/([A-Za-z0-9-]+)$/.exec(path);
      if (req.method === "GET" && file) return await this.download(req, res, file[1]);
      sendJson(res, 404, { error: { code: 404, message: "Not found" } });
    } catch (err) {
      if (res.headersSent) return void res.destroy();
      if (err instanceof HttpError) return refuse(res, err.status, err.message);
      console.error("[provider] request failed:", err);
      sendJson(res, 500, { error: { code: 500, message: "Internal error" } });
    }
  }

  /** The consent page: this stand-in agrees at once and returns to the caller with a code. */
  private consent(res: ServerResponse, url: URL): void {
    const redirectUri = url.searchParams.get("redirect_uri") ?? "";
    const state = url.searchParams.get("state") ?? "";
    if (!redirectUri.startsWith(`${this.config.publicUrl}/`) || !state) {
      return sendJson(res, 400, { error: "invalid_request", error_description: "redirect_uri and state are required" });
    }
    const code = token();
    this.codes.set(code, { redirectUri, expires: Date.now() + CODE_LIFETIME_MS });
    const back = new URL(redirectUri);
    back.searchParams.set("code", code);
    back.searchParams.set("state", state);
    res.writeHead(302, { Location: back.toString() });
    res.end();
  }

  /**
   * One chunk of a resumable upload. The session, the range and the declared length are
   * checked before any of the body is read, so a caller without a session, or with a chunk
   * larger than a body may be, costs nothing.
   */
  private chunk(req: IncomingMessage, res: ServerResponse, id: string): Promise<void> {
    const session = this.uploads.get(id);
    if (!session) return refuse(res, 404, "Upload session not found");
    const range = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(String(req.headers["content-range"] ?? ""));
    const start = Number(range?.[1]);
    const end = Number(range?.[2]);
    if (!range || Number(range[3]) !== session.total || end < start || end >= session.total) {
      return refuse(res, 400, "Invalid Content-Range");
    }
    const length = end - start + 1;
    if (length > MAX_BODY_BYTES) return refuse(res, 413, "Request body too large");
    const declared = req.headers["content-length"];
    if (declared !== undefined && Number(declared) !== length) {
      return refuse(res, 400, "Content-Range does not match the body length");
    }
    // Chunks of one session are taken strictly one after another.
    const run = session.chain.then(() => this.takeChunk(req, res, id, session, start, length));
    session.chain = run.catch(() => undefined);
    return run;
  }

  private async takeChunk(
    req: IncomingMessage,
    res: ServerResponse,
    id: string,
    s: UploadSession,
    start: number,
    length: number,
  ): Promise<void> {
    // Without a declared length the body may still not grow past the range it claims.
    const body = await readBody(req, length);
    if (body.length !== length) {
      return sendJson(res, 400, { error: { code: 400, message: "Content-Range does not match the body length" } });
    }
    const kept = (): Record<string, string> => (s.received > 0 ? { Range: `bytes=0-${s.received - 1}` } : {});
    // A chunk that does not continue where the stored bytes end is not taken; the answer says where to go on.
    if (start !== s.received) return sendEmpty(res, 308, kept());
    await mkdir(join(this.config.providerDir, "uploads"), { recursive: true });
    await appendFile(this.partPath(id), body);
    s.received += body.length;
    if (s.received < s.total) return sendEmpty(res, 308, kept());
    const file = await this.store(id, s);
    sendJson(res, 200, {
      kind: "drive#file",
      id: file.id,
      name: file.name,
      mimeType: file.mimeType,
      size: String(file.size),
    });
  }

  /** Moves a finished upload into place; an older file of the same name is replaced. */
  private async store(sessionId: string, s: UploadSession): Promise<ProviderFile> {
    this.uploads.delete(sessionId);
    const id = randomUUID();
    await mkdir(join(this.config.providerDir, "files"), { recursive: true });
    await rename(this.partPath(sessionId), this.filePath(id));
    const replaced = await inTransaction(this.db, async (tx) => {
      const old = await tx.query("DELETE FROM gateway.provider_files WHERE folder_id = $1 AND name = $2 RETURNING id", [
        s.folderId,
        s.name,
      ]);
      await tx.query(
        "INSERT INTO gateway.provider_files (id, folder_id, name, size, mime_type) VALUES ($1, $2, $3, $4, $5)",
        [id, s.folderId, s.name, s.total, s.mimeType],
      );
      return old.rows.map((r) => r.id as string);
    });
    await Promise.all(replaced.map((old) => rm(this.filePath(old), { force: true })));
    return { id, name: s.name, size: s.total, mimeType: s.mimeType };
  }

  private async download(req: IncomingMessage, res: ServerResponse, id: string): Promise<void> {
    const accessToken = bearerToken(req);
    const unauthorised = () => sendJson(res, 401, { error: { code: 401, message: "Invalid or missing credentials" } });
    if (!accessToken) return unauthorised();
    let file: ProviderFile | undefined;
    try {
      file = await this.findFile(accessToken, { id });
    } catch (err) {
      if (err instanceof InvalidGrant) return unauthorised();
      throw err;
    }
    if (!file) return sendJson(res, 404, { error: { code: 404, message: `File not found: ${id}` } });
    const info = await stat(this.filePath(id));
    res.writeHead(200, {
      "Content-Type": file.mimeType ?? "application/octet-stream",
      "Content-Length": String(info.size),
    });
    createReadStream(this.filePath(id)).pipe(res);
  }
}
