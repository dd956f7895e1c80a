// Upload session addresses and provider tokens are rights in themselves: a failure that
// quotes one is passed on with it blanked out, so it cannot reach a log or a report.
export function withoutSecret(error: unknown, secret: string): unknown {
  if (!secret) return error;
  if (typeof error === "string") return error.split(secret).join("[redacted]");
  if (error instanceof Error && error.message.includes(secret)) {
    error.message = error.message.split(secret).join("[redacted]");
    if (typeof error.stack === "string") error.stack = error.stack.split(secret).join("[redacted]");
  }
  return error;
}
