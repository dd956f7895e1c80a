// Who is calling: the API key must be one of ours; the bearer token, when given,
// decides the role and claims, else the API key's own claims do.
import type { IncomingMessage } from "node:http";
import { bearerToken, HttpError } from "../http.js";
import { JwtError, verifyJwt, type Claims } from "../jwt.js";
import { isRequestRole } from "../db.js";

/** What an API key or bearer token is checked against. */
export interface Keys {
  jwtSecret: string;
  publishableKey: string;
}

/** The claims a publishable key stands for: the anonymous role, like the signed anon key. */
const PUBLISHABLE_CLAIMS: Claims = Object.freeze({ iss: "hymnarion-local", role: "anon" });

export function claimsOf(token: string, secret: string): Claims {
  try {
    const claims = verifyJwt(token, secret);
    if (!isRequestRole(claims.role)) throw new JwtError("JWT role is not allowed");
    return claims;
  } catch (err) {
    const expired = err instanceof JwtError && err.expired;
    throw new HttpError(401, {
      code: expired ? "PGRST303" : "PGRST301",
      message: expired ? "JWT expired" : (err as Error).message,
      details: null,
      hint: null,
    });
  }
}

/** Claims of an API key or token: the publishable key, or a JWT signed with the secret. */
export function keyClaims(token: string, keys: Keys): Claims {
  if (token === keys.publishableKey) return { ...PUBLISHABLE_CLAIMS };
  return claimsOf(token, keys.jwtSecret);
}

export function apiKeyOf(req: IncomingMessage, url: URL): string | undefined {
  const header = req.headers.apikey;
  return (Array.isArray(header) ? header[0] : header) ?? url.searchParams.get("apikey") ?? undefined;
}

/** Claims of a request that must carry a valid API key. */
export function requestClaims(req: IncomingMessage, url: URL, keys: Keys): Claims {
  const key = apiKeyOf(req, url);
  if (!key)
    throw new HttpError(401, {
      message: "No API key found in request",
      hint: "No `apikey` request header or url param was found.",
    });
  const claims = keyClaims(key, keys);
  // Without a session the client sends its key as the bearer token too.
  const token = bearerToken(req);
  return token ? keyClaims(token, keys) : claims;
}
