// The one backend client of the front end. Every HTTP request goes through the host's HTTP
// plugin so that the capability's address scope applies; realtime keeps its own websocket.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { fetch as hostFetch } from "../platform";
import { appConfig } from "./settings";

export const supabase: SupabaseClient = createClient(appConfig.supabaseUrl, appConfig.supabaseAnonKey, {
  auth: {
    // The default storage key is "sb-" + the host's first label + "-auth-token"; session restore walks it.
    persistSession: true,
    autoRefreshToken: true,
    detectSessionInUrl: false,
  },
  global: { fetch: hostFetch as typeof globalThis.fetch },
});
