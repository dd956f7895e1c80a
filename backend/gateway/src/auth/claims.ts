// Who is calling: the API key must be one of ours; the bearer token, when given,
// decides the role and claims, else the API key's own claims do.
import type { IncomingMessage } from 'node:http';
import { bearerToken, HttpError } from '../http.js';
import { JwtError, verifyJwt, type Claims } from '../jwt.js';
import { isRequestRole } from '../db.js';

export function claimsOf(token: string, secret: string): Claims {
  try {
    const claims = verifyJwt(token, secret);
    if (!isRequestRole(claims.role)) throw new JwtError('JWT role is not allowed');
    return claims;
  } catch (err) {
    const expired = err instanceof JwtError && err.expired;
    throw new HttpError(401, {
      code: expired ? 'PGRST303' : 'PGRST301',
      message: expired ? 'JWT expired' : (err as Error).message,
      details: null, hint: null,
    });
  }
}

export function apiKeyOf(req: IncomingMessage, url: URL): string | undefined {
  const header = req.headers.apikey;
  return (Array.isArray(header) ? header[0] : header) ?? url.searchParams.get('apikey') ?? undefined;
}

/** Claims of a request that must carry a valid API key. */
export function requestClaims(req: IncomingMessage, url: URL, secret: string): Claims {
  const key = apiKeyOf(req, url);
  if (!key) throw new HttpError(401, { message: 'No API key found in request', hint: 'No `apikey` request header or url param was found.' });
  const keyClaims = claimsOf(key, secret);
  const token = bearerToken(req);
  return token ? claimsOf(token, secret) : keyClaims;
}
