// Settings of the local stand-in. Every value has a default suitable for this
// machine only; a deployment would set its own through the environment.
import { createHmac } from "node:crypto";
import { signJwt } from "./jwt.js";
import { DEFAULT_MAX_EMBEDDED_ROWS } from "./rest/sql.js";

export interface Config {
  host: string;
  port: number;
  /** Address clients use to reach this gateway (used in issued tokens and links). */
  publicUrl: string;
  pg: { host: string; port: number; database: string; user: string };
  jwtSecret: string;
  /** The publishable client key: accepted beside the signed anon key as the anonymous role. */
  publishableKey: string;
  jwtExpirySeconds: number;
  /** Rows a select answers at most when it asks for no range of its own. */
  maxRows: number;
  /** Bytes of JSON one answer may hold; a larger one is refused. */
  maxAnswerBytes: number;
  /** Rows the to-many embeddings of one request may fan out to, together; more are refused. */
  maxEmbeddedRows: number;
  /** Time-out of every statement run for the anonymous and the signed-in role. */
  statementTimeoutMs: { anon: number; authenticated: number };
  /** Statements one caller (a signed-in user, or the anonymous role) may have running, and waiting behind them. */
  callerStatements: { inFlight: number; waiting: number };
  /** Bounds of the realtime fan-out. */
  realtime: { socketsPerClient: number; channelsPerSocket: number; bindingsPerChannel: number };
  /** Failed sign-ins of one address within the window after which sign-in answers 429 until the window passes. */
  signInFailures: { max: number; windowSeconds: number; maxOverall: number };
  storageDir: string;
  /** Files of the fake storage provider. */
  providerDir: string;
  providerQuotaBytes: number;
  /** Where the provider's consent page sends the browser when sign-in completes. */
  oauthSuccessUrl: string;
}

export const DEFAULT_JWT_SECRET = "hymnarion-local-stand-in-jwt-secret-not-for-deployment";
// Fixed issue and expiry times keep the derived keys stable across restarts.
const KEY_ISSUED_AT = 1_780_000_000;
const KEY_EXPIRES_AT = 2_100_000_000;

export function apiKey(secret: string, role: "anon" | "service_role"): string {
  return signJwt({ iss: "hymnarion-local", role, iat: KEY_ISSUED_AT, exp: KEY_EXPIRES_AT }, secret);
}

/** The vendor's form of a publishable key: its fixed prefix and 31 characters of letters, digits, "-" and "_". */
export const PUBLISHABLE_KEY_FORM = /^sb_publishable_[A-Za-z0-9_-]{31}$/;

/** The default publishable key, derived from the secret so it stays the same across restarts. */
export function publishableKey(secret: string): string {
  return "sb_publishable_" + createHmac("sha256", secret).update("publishable key").digest("base64url").slice(0, 31);
}

const numberSetting = (value: string | undefined, fallback: number) =>
  value === undefined || value === "" ? fallback : Number(value);

export function loadConfig(env: NodeJS.ProcessEnv = process.env): Config {
  const port = Number(env.HYM_BACKEND_PORT ?? 54321);
  const host = env.HYM_BACKEND_HOST ?? "127.0.0.1";
  const jwtSecret = env.HYM_JWT_SECRET ?? DEFAULT_JWT_SECRET;
  const dataDir = env.HYM_BACKEND_DATA ?? new URL("../../.data", import.meta.url).pathname;
  return {
    host,
    port,
    publicUrl: env.HYM_BACKEND_PUBLIC_URL ?? `http://${host}:${port}`,
    pg: {
      host: env.HYM_PG_HOST ?? `${dataDir}/run`,
      port: Number(env.HYM_PG_PORT ?? 54329),
      database: env.HYM_PG_DATABASE ?? "postgres",
      user: env.HYM_PG_USER ?? "postgres",
    },
    jwtSecret,
    publishableKey: env.HYM_PUBLISHABLE_KEY || publishableKey(jwtSecret),
    jwtExpirySeconds: Number(env.HYM_JWT_EXPIRY ?? 3600),
    maxRows: numberSetting(env.HYM_MAX_ROWS, 1000),
    maxAnswerBytes: numberSetting(env.HYM_MAX_ANSWER_BYTES, 128 * 1024 * 1024),
    maxEmbeddedRows: numberSetting(env.HYM_MAX_EMBEDDED_ROWS, DEFAULT_MAX_EMBEDDED_ROWS),
    statementTimeoutMs: {
      anon: numberSetting(env.HYM_ANON_STATEMENT_TIMEOUT_MS, 3000),
      authenticated: numberSetting(env.HYM_STATEMENT_TIMEOUT_MS, 8000),
    },
    callerStatements: {
      inFlight: numberSetting(env.HYM_STATEMENTS_PER_CALLER, 4),
      waiting: numberSetting(env.HYM_STATEMENTS_WAITING_PER_CALLER, 1000),
    },
    realtime: {
      socketsPerClient: numberSetting(env.HYM_REALTIME_SOCKETS_PER_CLIENT, 100),
      channelsPerSocket: numberSetting(env.HYM_REALTIME_CHANNELS_PER_SOCKET, 100),
      bindingsPerChannel: numberSetting(env.HYM_REALTIME_BINDINGS_PER_CHANNEL, 100),
    },
    signInFailures: {
      max: numberSetting(env.HYM_SIGNIN_MAX_FAILURES, 5),
      windowSeconds: numberSetting(env.HYM_SIGNIN_FAILURE_WINDOW, 300),
      maxOverall: numberSetting(env.HYM_SIGNIN_MAX_FAILURES_OVERALL, 1000),
    },
    storageDir: env.HYM_STORAGE_DIR ?? `${dataDir}/storage`,
    providerDir: env.HYM_PROVIDER_DIR ?? `${dataDir}/provider`,
    providerQuotaBytes: Number(env.HYM_PROVIDER_QUOTA_BYTES ?? 15 * 1024 ** 3),
    oauthSuccessUrl: env.HYM_OAUTH_SUCCESS_URL ?? "hymnarion://oauth-success",
  };
}
