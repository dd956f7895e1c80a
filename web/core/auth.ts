// Who is signed in. At boot the backend client gets a short time to produce its session;
// otherwise the session it persisted in local storage is used, so the app starts offline.
import type { Session, User } from "@supabase/supabase-js";
import { create } from "zustand";
import { supabase } from "./supabase";

export const SESSION_RESTORE_TIMEOUT_MS = 3_000;

type SignedOutListener = () => void;
const signedOutListeners = new Set<SignedOutListener>();

/** Runs `listener` after each sign-out has cleared the store (the permission store forgets its keys). */
export function onSignedOut(listener: SignedOutListener): () => void {
  signedOutListeners.add(listener);
  return () => {
    signedOutListeners.delete(listener);
  };
}

interface AuthState {
  user: User | null;
  session: Session | null;
  loading: boolean;
  setSession: (session: Session | null) => void;
  signOut: () => Promise<void>;
}

export const useAuthStore = create<AuthState>()((set) => ({
  user: null,
  session: null,
  loading: true,
  setSession: (session) => set({ session, user: session?.user ?? null, loading: false }),
  signOut: async () => {
    try {
      const { error } = await supabase.auth.signOut();
      // Backend unreachable: end the session on this computer anyway, so the next start is signed out.
      if (error) await supabase.auth.signOut({ scope: "local" });
    } catch (error) {
      console.warn("[auth] sign-out failed:", error);
    }
    set({ user: null, session: null, loading: false });
    for (const listener of [...signedOutListeners]) listener();
  },
}));

export type RestoreSource = "fresh" | "cached" | "none";

export interface RestoreOptions {
  timeoutMs?: number;
  storage?: Storage;
}

export async function restoreSession(
  options: RestoreOptions = {},
): Promise<{ session: Session | null; source: RestoreSource }> {
  const timeoutMs = options.timeoutMs ?? SESSION_RESTORE_TIMEOUT_MS;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), timeoutMs);
  });
  const current = supabase.auth.getSession().then(
    ({ data }) => data.session ?? null,
    () => null,
  );
  const fresh = await Promise.race([current, timeout]);
  clearTimeout(timer);
  if (fresh) return { session: fresh, source: "fresh" };
  const cached = findCachedSession(options.storage ?? window.localStorage);
  return cached ? { session: cached, source: "cached" } : { session: null, source: "none" };
}

/** The first persisted session record ("sb-…-auth-token") that names a user; null on any doubt. */
export function findCachedSession(storage: Storage): Session | null {
  try {
    for (let index = 0; index < storage.length; index++) {
      const key = storage.key(index);
      if (!key || !key.startsWith("sb-") || !key.endsWith("-auth-token")) continue;
      const value = storage.getItem(key);
      if (!value) continue;
      const record = JSON.parse(value) as Partial<Session> | null;
      if (record && typeof record === "object" && record.user) return record as Session;
    }
    return null;
  } catch {
    return null;
  }
}
