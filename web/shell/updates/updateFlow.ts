// Updates from the signed feed of the host's updater: the quick check and install at boot, and
// the pieces the background notice shares with it.
import { reportError } from "../../core";
import { relaunch, check, type Update, getCurrentWindow } from "../../platform";

export const RELAUNCH_FOCUS_KEY = "hymnarion_relaunch_focus_pending";

export const BOOT_CHECK_LIMIT_MS = 3_000;
export const BOOT_DOWNLOAD_LIMIT_MS = 60_000;
export const BACKGROUND_DOWNLOAD_LIMIT_MS = 300_000;

/** What the flow needs of an offered update. */
export type PendingUpdate = Pick<Update, "version" | "download" | "install">;

/** Settles as `promise` does, or rejects once `ms` have passed; the work itself goes on. */
export function withTimeout<T>(promise: Promise<T>, ms: number, label: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`Timeout após ${ms}ms: ${label}`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** A build without a feed answers this; it is not a failure worth a word. */
export function isMissingFeed(error: unknown): boolean {
  return errorText(error).includes("does not have any endpoints");
}

class BootCheckTimeout {}

export async function checkUpdateAtBoot(): Promise<PendingUpdate | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<BootCheckTimeout>((resolve) => {
    timer = setTimeout(() => resolve(new BootCheckTimeout()), BOOT_CHECK_LIMIT_MS);
  });
  try {
    const result = await Promise.race([check(), limit]);
    return result instanceof BootCheckTimeout ? null : result;
  } catch (error) {
    if (!isMissingFeed(error)) reportError(error, { feature: "updater", step: "check-boot" });
    return null;
  } finally {
    clearTimeout(timer);
  }
}

export function setRelaunchFocusFlag(): void {
  try {
    window.localStorage.setItem(RELAUNCH_FOCUS_KEY, "1");
  } catch {
    // Without storage the new instance simply does not raise its window.
  }
}

export async function installUpdateAtBoot(update: PendingUpdate): Promise<void> {
  await withTimeout(update.download(), BOOT_DOWNLOAD_LIMIT_MS, "download do update no boot");
  await update.install();
  setRelaunchFocusFlag();
  await relaunch();
}

/** After an update relaunch, bring the window to the front once. */
export async function focusAfterRelaunch(): Promise<void> {
  let pending: string | null;
  try {
    pending = window.localStorage.getItem(RELAUNCH_FOCUS_KEY);
  } catch {
    return;
  }
  if (pending !== "1") return;
  try {
    window.localStorage.removeItem(RELAUNCH_FOCUS_KEY);
  } catch {
    // The flag stays; the next start tries once more.
  }
  const win = getCurrentWindow();
  try {
    await win.show();
    await win.unminimize();
    await win.setFocus();
  } catch (error) {
    console.warn("[post-relaunch-focus] falha ao focar janela:", error);
  }
}
