// Users, organisations and rights on the throw-away stand-in, made through a second client
// that talks to it directly (as another computer would), plus the app's own signed-in client.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { inject } from "vitest";
import { useAuthStore } from "../auth";
import { appConfig } from "../settings";
import { supabase } from "../supabase";

export const backendUrl = inject("backendUrl");
// The stand-in's service-role key for its default secret (bypasses row-level security; tests only).
const SERVICE_ROLE_KEY =
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJoeW1uYXJpb24tbG9jYWwiLCJyb2xlIjoic2VydmljZV9yb2xlIiwiaWF0IjoxNzgwMDAwMDAwLCJleHAiOjIxMDAwMDAwMDB9.-trauhWhbJcPlHtsX7GeqaNpJhNB-1spKEPxa65F0cY";

const unique = (prefix: string) => `${prefix}-${Math.random().toString(36).slice(2, 10)}`;
const noSession = { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false };

export function must<T>(result: { data: T; error: unknown }, what: string): T {
  if (result.error) throw new Error(`${what}: ${JSON.stringify(result.error)}`);
  return result.data;
}

export const serviceClient = () => createClient(backendUrl, SERVICE_ROLE_KEY, { auth: noSession });

async function signUp(client: SupabaseClient, name: string) {
  const email = `${unique(name.toLowerCase())}@example.com`;
  const { data, error } = await client.auth.signUp({ email, password: "correct horse", options: { data: { name } } });
  if (error || !data.session || !data.user) throw error ?? new Error("sign-up gave no session");
  return { session: data.session, user: data.user };
}

/** Signs the app's own client up as a new user and makes it the store's user. */
export async function signUpApp(name = "Ana") {
  const { session, user } = await signUp(supabase, name);
  useAuthStore.getState().setSession(session);
  return user;
}

/** Another signed-in user on another computer. */
export async function otherUser(name = "Bruno") {
  const client = createClient(backendUrl, appConfig.supabaseAnonKey, { auth: noSession });
  const { user } = await signUp(client, name);
  return { client, user };
}

export async function newOrg(client: SupabaseClient, ownerId: string): Promise<string> {
  const org = must(
    await client
      .from("organizations")
      .insert({ name: unique("Igreja"), owner_id: ownerId })
      .select("id")
      .single(),
    "organization",
  ) as { id: string };
  must(await client.from("organization_members").insert({ user_id: ownerId, org_id: org.id }), "membership");
  return org.id;
}

/** The member joins through an invite and gets an organisation-wide role with these keys. */
export async function joinWith(
  owner: SupabaseClient,
  member: { client: SupabaseClient; user: { id: string } },
  orgId: string,
  permissions: string[],
) {
  const invite = must(
    await owner.rpc("create_invite_code", { p_org_id: orgId, p_label: null, p_expires_at: null }),
    "invite",
  ) as { code: string };
  must(await member.client.rpc("redeem_invite_code", { p_code: invite.code }), "redeem");
  const role = must(
    await owner
      .from("roles")
      .insert({ org_id: orgId, name: unique("Papel") })
      .select("id")
      .single(),
    "role",
  ) as { id: string };
  must(
    await owner.from("role_permissions").insert(permissions.map((permission) => ({ role_id: role.id, permission }))),
    "grants",
  );
  must(
    await owner.rpc("assign_user_role", {
      p_user_id: member.user.id,
      p_org_id: orgId,
      p_role_id: role.id,
      p_group_id: null,
    }),
    "assign",
  );
}

export async function addSong(
  client: SupabaseClient,
  orgId: string,
  userId: string,
  title = unique("Canção"),
): Promise<string> {
  const song = must(
    await client
      .from("songs")
      .insert({
        org_id: orgId,
        youtube_url: `https://youtu.be/${unique("v")}`,
        title,
        artist: "Artista",
        added_by: userId,
      })
      .select("id")
      .single(),
    "song",
  ) as { id: string };
  return song.id;
}
