// @vitest-environment node
import { describe, expect, it } from "vitest";
import { appConfig, readAppConfig, STAND_IN_ENV } from "./settings";

const url = "https://abcdefghij.example.co";
const key = "sb_publishable_0123456789abcdefghijklmnopqrstu";

describe("build-time settings", () => {
  it.each([
    ["absent", { VITE_SUPABASE_URL: url, VITE_SUPABASE_ANON_KEY: key }],
    ["empty", { VITE_SUPABASE_URL: url, VITE_SUPABASE_ANON_KEY: key, VITE_SENTRY_DSN: "" }],
  ])("leaves crash reporting off when the endpoint is %s", (_, env) => {
    const config = readAppConfig(env);
    expect(config).toEqual({ supabaseUrl: url, supabaseAnonKey: key, mode: "production" });
    expect("sentryDsn" in config).toBe(false);
  });

  it.each([
    [{ VITE_SUPABASE_URL: url, VITE_SUPABASE_ANON_KEY: "" }, "VITE_SUPABASE_ANON_KEY"],
    [{ VITE_SUPABASE_URL: url }, "VITE_SUPABASE_ANON_KEY"],
    [{ VITE_SUPABASE_URL: "", VITE_SUPABASE_ANON_KEY: "" }, "VITE_SUPABASE_URL"],
  ])("names the first missing required entry", (env, name) => {
    expect(() => readAppConfig(env)).toThrow(new Error(`Missing required env var: ${name}`));
  });

  it("carries the endpoint when it is given", () => {
    const dsn = "https://0123456789abcdef0123456789abcdef@reports.example/42";
    expect(readAppConfig({ VITE_SUPABASE_URL: url, VITE_SUPABASE_ANON_KEY: key, VITE_SENTRY_DSN: dsn }).sentryDsn).toBe(
      dsn,
    );
  });

  it("defaults to the local backend stand-in and its publishable key", () => {
    expect(STAND_IN_ENV.VITE_SUPABASE_URL).toBe("http://127.0.0.1:54321");
    expect(STAND_IN_ENV.VITE_SUPABASE_ANON_KEY).toMatch(/^sb_publishable_[A-Za-z0-9_-]{31}$/);
    expect(appConfig.mode).toBe("production");
  });
});
