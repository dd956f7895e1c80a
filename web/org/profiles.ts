// Names and e-mail addresses of users from the backend's profiles; a failed read gives none.
import { supabase } from "../core";
import { shortUserId } from "./avatar";

export interface Profile {
  full_name: string | null;
  email: string | null;
}

// Ids per request, so that long member lists stay within a request line's length.
const IDS_PER_REQUEST = 100;

export async function fetchProfiles(
  userIds: readonly string[],
  columns: "user_id, full_name" | "user_id, full_name, email",
): Promise<Map<string, Profile>> {
  const profiles = new Map<string, Profile>();
  const ids = [...new Set(userIds)];
  for (let start = 0; start < ids.length; start += IDS_PER_REQUEST) {
    try {
      const { data, error } = await supabase
        .from("user_profiles")
        .select(columns)
        .in("user_id", ids.slice(start, start + IDS_PER_REQUEST));
      if (error || !Array.isArray(data)) continue;
      for (const row of data as unknown as Record<string, unknown>[]) {
        if (typeof row.user_id !== "string") continue;
        profiles.set(row.user_id, {
          full_name: typeof row.full_name === "string" ? row.full_name : null,
          email: typeof row.email === "string" ? row.email : null,
        });
      }
    } catch {
      // No profiles for this part of the list: its users are shown by their ids.
    }
  }
  return profiles;
}

/** A member's name: the profile's, "(sem nome)" for a profile without one, the id's start without a profile. */
export function memberName(userId: string, profile: Profile | undefined): string {
  if (!profile) return shortUserId(userId);
  return profile.full_name ? profile.full_name : "(sem nome)";
}

/** A creator's name: the profile's, else the id's start. */
export function creatorName(userId: string, profile: Profile | undefined): string {
  return profile?.full_name ? profile.full_name : shortUserId(userId);
}

/** The signed-in user's id from the backend client; the empty text when it gives none (offline). */
export async function currentUserId(): Promise<string> {
  try {
    const { data } = await supabase.auth.getUser();
    return data.user?.id ?? "";
  } catch {
    return "";
  }
}
