// Build-time settings: read once when the code loads, never from disk or the native side.

export type BuildEnv = Readonly<Record<string, string | undefined>>;

// A fresh build talks to the local backend stand-in with its publishable key (the vendor's
// "sb_publishable_" form), which is a local setting and no secret; a deployment sets its own
// address and key at build time.
export const STAND_IN_ENV: BuildEnv = {
  VITE_SUPABASE_URL: "http://127.0.0.1:54321",
  VITE_SUPABASE_ANON_KEY: "sb_publishable_YI2GtOySHfo4CrwbQeDEuOGsglxvkVU",
};

/** The build's settings: the stand-in defaults, overridden by any value the build was given (also an empty one). */
export const buildEnv: BuildEnv = { ...STAND_IN_ENV, ...pickViteEntries(import.meta.env) };

function pickViteEntries(env: Record<string, unknown>): Record<string, string> {
  const picked: Record<string, string> = {};
  for (const [name, value] of Object.entries(env)) {
    if (name.startsWith("VITE_") && typeof value === "string") picked[name] = value;
  }
  return picked;
}

export function requireSetting(name: string, env: BuildEnv = buildEnv): string {
  const value = env[name];
  if (typeof value !== "string" || value.length === 0) throw new Error(`Missing required env var: ${name}`);
  return value;
}

export function optionalSetting(name: string, env: BuildEnv = buildEnv): string | undefined {
  const value = env[name];
  return typeof value === "string" && value.length > 0 ? value : undefined;
}

export interface AppConfig {
  readonly supabaseUrl: string;
  readonly supabaseAnonKey: string;
  readonly sentryDsn?: string;
  readonly mode: "production";
}

export function readAppConfig(env: BuildEnv = buildEnv): AppConfig {
  // The required entries first, in this order, so the first missing one is named.
  const supabaseUrl = requireSetting("VITE_SUPABASE_URL", env);
  const supabaseAnonKey = requireSetting("VITE_SUPABASE_ANON_KEY", env);
  const sentryDsn = optionalSetting("VITE_SENTRY_DSN", env);
  return Object.freeze({
    supabaseUrl,
    supabaseAnonKey,
    ...(sentryDsn ? { sentryDsn } : {}),
    mode: "production" as const,
  });
}

export const appConfig: AppConfig = readAppConfig();
