// One way to report a caught failure: a console line with its tags and, when the build has a
// crash-report endpoint, a report sent through the native crash-report bridge.
import * as Sentry from "@sentry/browser";
import { addBreadcrumb, sendEnvelope } from "../platform";
import { appConfig } from "./settings";

export interface ErrorContext {
  feature?: string;
  step?: string;
  extras?: Record<string, unknown>;
}

export const IGNORED_ERRORS: (string | RegExp)[] = [
  "ResizeObserver loop limit exceeded",
  "ResizeObserver loop completed with undelivered notifications",
  "Rendered more hooks than during the previous render",
  "Rendered fewer hooks than expected",
  /resource id \d+ is invalid/,
];

// The host's own command channel: requests to it are not worth a breadcrumb.
const IPC_PATH = "/__ipc__/";

let started = false;
let bridgeOff = false;

const crashReportingEnabled = () => appConfig.sentryDsn !== undefined;

function tagText(context: ErrorContext): string {
  const feature = context.feature ?? "app";
  return context.step ? `[${feature}:${context.step}]` : `[${feature}]`;
}

export function reportError(error: unknown, context?: ErrorContext): void {
  try {
    if (context) console.error(tagText(context), error);
    else console.error(error);
    if (!crashReportingEnabled()) return;
    Sentry.withScope((scope) => {
      if (context?.feature) scope.setTag("feature", context.feature);
      if (context?.step) scope.setTag("step", context.step);
      if (context?.extras) scope.setContext("extras", context.extras);
      Sentry.captureException(error);
    });
  } catch {
    // Reporting must never fail its caller.
  }
}

function switchBridgeOff(error: unknown): void {
  if (bridgeOff) return;
  bridgeOff = true;
  console.error("[crash-report] native bridge failed; crash reporting is off for this page:", error);
}

function bridgeTransport(options: Parameters<typeof Sentry.createTransport>[0]) {
  // The bridge answers for the native side; the SDK is always told the send went through.
  return Sentry.createTransport(options, async (request) => {
    if (!bridgeOff) await sendEnvelope(request.body).catch(switchBridgeOff);
    return { statusCode: 200 };
  });
}

function isIpcRequest(breadcrumb: Sentry.Breadcrumb): boolean {
  if (breadcrumb.category !== "fetch" && breadcrumb.category !== "xhr") return false;
  const url = breadcrumb.data?.url;
  return typeof url === "string" && url.includes(IPC_PATH);
}

/** Breadcrumbs live on the native side only; the page keeps none. */
function forwardBreadcrumb(breadcrumb: Sentry.Breadcrumb): null {
  if (!bridgeOff && !isIpcRequest(breadcrumb)) {
    Promise.resolve()
      .then(() => addBreadcrumb(breadcrumb as Record<string, unknown>))
      .catch(switchBridgeOff);
  }
  return null;
}

export function crashReportingOptions(dsn: string): Sentry.BrowserOptions {
  return {
    dsn,
    environment: appConfig.mode,
    tracesSampleRate: 0.1,
    replaysSessionSampleRate: 0,
    replaysOnErrorSampleRate: 1,
    // No personal data by default: no user fields, cookies, headers or bodies are collected.
    dataCollection: { userInfo: false, cookies: false, httpHeaders: false, httpBodies: [] },
    integrations: [
      Sentry.browserTracingIntegration(),
      Sentry.replayIntegration({ maskAllText: true, blockAllMedia: true }),
    ],
    ignoreErrors: IGNORED_ERRORS,
    transport: bridgeTransport,
    beforeBreadcrumb: forwardBreadcrumb,
  };
}

export function initCrashReporting(): void {
  if (started) return;
  started = true;
  if (!appConfig.sentryDsn) return;
  Sentry.init(crashReportingOptions(appConfig.sentryDsn));
}

export function setCrashReportUser(user: { id: string; orgId?: string | null } | null): void {
  if (!crashReportingEnabled()) return;
  if (!user) {
    Sentry.setUser(null);
    return;
  }
  Sentry.setUser({ id: user.id });
  if (user.orgId) Sentry.setTag("org_id", user.orgId);
}
