import * as Sentry from "@sentry/browser";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke } from "../platform/ipc";
import { initCrashReporting, reportError, setCrashReportUser } from "./errors";
import { appConfig } from "./settings";

const DSN = "https://0123456789abcdef0123456789abcdef@reports.example/42";

vi.mock("./settings", () => ({ appConfig: { mode: "production", sentryDsn: undefined } }));
vi.mock("../platform/ipc", () => ({ invoke: vi.fn(async () => null) }));
vi.mock("@sentry/browser", async (importOriginal) => {
  const original = await importOriginal<typeof import("@sentry/browser")>();
  return { ...original, init: vi.fn(original.init) };
});

const config = appConfig as { sentryDsn?: string };
const invokeMock = vi.mocked(invoke);

/** The error events that reached the bridge, parsed from their envelopes. */
function sentEvents(): Record<string, any>[] {
  return invokeMock.mock.calls
    .filter(([cmd]) => cmd === "plugin:sentry|envelope")
    .flatMap(([, args]) =>
      String((args as { envelope: string }).envelope)
        .split("\n")
        .slice(1),
    )
    .map((line) => {
      try {
        return JSON.parse(line);
      } catch {
        return null;
      }
    })
    .filter((item) => item && item.exception);
}

let consoleError: ReturnType<typeof vi.spyOn>;
beforeAll(() => {
  config.sentryDsn = DSN;
  initCrashReporting();
  initCrashReporting();
});
beforeEach(() => {
  config.sentryDsn = DSN;
  invokeMock.mockClear();
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => consoleError.mockRestore());

describe("reportError", () => {
  it.each([
    [{ feature: "sync", step: "reactive-pass" }, "[sync:reactive-pass]"],
    [{ step: "x" }, "[app:x]"],
    [{ feature: "org-select" }, "[org-select]"],
  ])("logs the tags %j as %s", (context, tags) => {
    const error = new Error("boom");
    reportError(error, context);
    expect(consoleError).toHaveBeenCalledWith(tags, error);
  });

  it("logs the error alone without a context", () => {
    reportError("plain");
    expect(consoleError).toHaveBeenCalledWith("plain");
  });

  it("sends each report with only its own tags and extras", async () => {
    reportError(new Error("first"), { feature: "sync", step: "reactive-pass", extras: { songId: "s1" } });
    reportError(new Error("second"), { feature: "playlist" });
    await vi.waitFor(() => expect(sentEvents()).toHaveLength(2));
    const [first, second] = sentEvents();
    expect(first.tags).toMatchObject({ feature: "sync", step: "reactive-pass" });
    expect(first.contexts.extras).toEqual({ songId: "s1" });
    expect(second.tags.feature).toBe("playlist");
    expect(second.tags.step).toBeUndefined();
    expect(second.contexts?.extras).toBeUndefined();
  });

  it.each([
    ["ResizeObserver loop limit exceeded", "marker 1"],
    ["resource id 17 is invalid", "marker 2"],
  ])("does not send %s", async (message, marker) => {
    reportError(new Error(message), { feature: "audio" });
    // A distinct marker per case: the SDK drops an event equal to the one before it.
    reportError(new Error(marker), { feature: "audio" });
    await vi.waitFor(() => expect(sentEvents()).toHaveLength(1));
    expect(sentEvents()[0].exception.values[0].value).toBe(marker);
  });

  it("sends nothing without an endpoint, and the user setter does nothing", async () => {
    config.sentryDsn = undefined;
    const setUser = vi.spyOn(Sentry, "setUser");
    reportError(new Error("local only"), { feature: "sync" });
    setCrashReportUser({ id: "u1", orgId: "o1" });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(sentEvents()).toHaveLength(0);
    expect(setUser).not.toHaveBeenCalled();
  });
});

describe("crash reporting", () => {
  it("starts the SDK once with the bridge's settings", () => {
    expect(Sentry.init).toHaveBeenCalledTimes(1);
    expect(vi.mocked(Sentry.init).mock.calls[0][0]).toMatchObject({
      dsn: DSN,
      environment: "production",
      tracesSampleRate: 0.1,
      replaysSessionSampleRate: 0,
      replaysOnErrorSampleRate: 1,
      dataCollection: { userInfo: false },
    });
  });

  it("sets the user and the organisation tag, and clearing the user keeps the tag", async () => {
    setCrashReportUser({ id: "u1", orgId: "o1" });
    setCrashReportUser(null);
    reportError(new Error("after sign-out"), { feature: "login" });
    await vi.waitFor(() => expect(sentEvents()).toHaveLength(1));
    expect(sentEvents()[0].user?.id).toBeUndefined();
    expect(sentEvents()[0].tags.org_id).toBe("o1");
  });

  it("keeps breadcrumbs on the native side only, except those of the host's own command channel", async () => {
    Sentry.addBreadcrumb({
      category: "fetch",
      data: { url: "app://localhost/__ipc__/plugin%3Ahttp%7Cfetch", method: "POST" },
    });
    Sentry.addBreadcrumb({ category: "navigation", data: { from: "/", to: "/library" } });
    await vi.waitFor(() => expect(invokeMock).toHaveBeenCalledTimes(1));
    expect(invokeMock).toHaveBeenCalledWith("plugin:sentry|breadcrumb", {
      breadcrumb: expect.objectContaining({ category: "navigation" }),
    });
    reportError(new Error("with crumbs"), { feature: "audio" });
    await vi.waitFor(() => expect(sentEvents()).toHaveLength(1));
    expect(sentEvents()[0].breadcrumbs ?? []).toEqual([]);
  });

  it("switches the bridge off for the page after its first failure", async () => {
    invokeMock.mockRejectedValueOnce("Command plugin:sentry|envelope not allowed by ACL");
    reportError(new Error("lost"), { feature: "audio" });
    await vi.waitFor(() =>
      expect(consoleError.mock.calls.some(([line]: unknown[]) => String(line).startsWith("[crash-report]"))).toBe(true),
    );
    invokeMock.mockClear();
    reportError(new Error("dropped"), { feature: "audio" });
    Sentry.addBreadcrumb({ message: "dropped too" });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(invokeMock).not.toHaveBeenCalled();
  });
});
