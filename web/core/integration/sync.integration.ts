// The data core against the backend stand-in: the app's client goes through the fake host's
// HTTP plugin (Node's fetch) and its mirror is the real schema on SQLite.
import "../../test/fake-host/http";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { currentFakeHost, installFakeHost } from "../../test/fake-host";
import { enqueueAnalytics, flushAnalyticsQueue, trackEvent, type AnalyticsEvent } from "../analytics";
import { getDatabase, getLastSync } from "../database";
import { subscribeOrgChanges, unsubscribeOrgChanges } from "../realtime";
import { supabase } from "../supabase";
import { syncOrganization } from "../sync";
import { addSong, joinWith, must, newOrg, otherUser, serviceClient, signUpApp } from "./support";

let orgId: string;
let ownerId: string;
let member: Awaited<ReturnType<typeof otherUser>>;

async function mirror<T = Record<string, unknown>>(sql: string, params: unknown[] = []): Promise<T[]> {
  return (await getDatabase()).select<T[]>(sql, params);
}

beforeAll(async () => {
  installFakeHost();
  ownerId = (await signUpApp()).id;
  orgId = await newOrg(supabase, ownerId);
  member = await otherUser();
  await joinWith(supabase, member, orgId, ["add_songs", "manage_songs", "manage_groups"]);
});
afterAll(async () => {
  unsubscribeOrgChanges();
  await supabase.removeAllChannels();
});

describe("synchronisation against the stand-in", () => {
  it("pulls the organisation first whole, then by change, keeping a replaced song's links", async () => {
    const songId = await addSong(member.client, orgId, member.user.id, "Primeira");
    const group = must(
      await member.client
        .from("groups")
        .insert({ org_id: orgId, name: "Louvor", color_index: 2 })
        .select("id")
        .single(),
      "group",
    ) as { id: string };
    must(await member.client.from("song_groups").insert({ song_id: songId, group_id: group.id }), "link");

    await syncOrganization(orgId);
    expect(await mirror("SELECT title FROM songs WHERE org_id = ?", [orgId])).toEqual([{ title: "Primeira" }]);
    expect(await mirror("SELECT owner_id FROM orgs WHERE id = ?", [orgId])).toEqual([{ owner_id: ownerId }]);
    expect(await mirror("SELECT COUNT(*) AS n FROM organization_members WHERE org_id = ?", [orgId])).toEqual([
      { n: 2 },
    ]);
    const firstMark = await getLastSync(orgId);
    expect(firstMark).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

    must(
      await member.client.rpc("update_song", {
        p_song_id: songId,
        p_org_id: orgId,
        p_youtube_url: "https://youtu.be/edited",
        p_thumbnail_url: null,
        p_duration_seconds: 180,
        p_title: "Editada",
        p_artist: "Artista",
        p_song_type: "normal",
        p_group_ids: [group.id],
      }),
      "edit",
    );
    await syncOrganization(orgId);
    expect(await mirror("SELECT title FROM songs WHERE id = ?", [songId])).toEqual([{ title: "Editada" }]);
    expect(await mirror("SELECT group_id FROM song_groups WHERE song_id = ?", [songId])).toEqual([
      { group_id: group.id },
    ]);
    expect(Date.parse((await getLastSync(orgId))!)).toBeGreaterThanOrEqual(Date.parse(firstMark!));

    must(await member.client.from("songs").delete().eq("id", songId), "delete");
    await syncOrganization(orgId);
    expect(await mirror("SELECT id FROM songs WHERE id = ?", [songId])).toEqual([]);
  });

  it("fails for an organisation the user cannot see, and keeps that organisation's mark absent", async () => {
    const foreign = await newOrg(member.client, member.user.id);
    await expect(syncOrganization(foreign)).rejects.toThrow(/^sync organization failed: /);
    expect(await getLastSync(foreign)).toBeNull();
  });

  it("brings a second client's change into the mirror through the realtime feed", async () => {
    subscribeOrgChanges(orgId);
    await vi.waitFor(() => expect(supabase.getChannels()[0]?.state).toBe("joined"), { timeout: 10_000 });
    const songId = await addSong(member.client, orgId, member.user.id, "Pelo feed");
    await vi.waitFor(
      async () =>
        expect(await mirror("SELECT title FROM songs WHERE id = ?", [songId])).toEqual([{ title: "Pelo feed" }]),
      {
        timeout: 10_000,
        interval: 100,
      },
    );
  });
});

describe("a large organisation", () => {
  it("comes in whole over pages, and only what the backend deleted leaves the mirror", async () => {
    const large = await newOrg(supabase, ownerId);
    const admin = serviceClient();
    const songs = Array.from({ length: 2100 }, (_, i) => ({
      org_id: large,
      youtube_url: `https://youtu.be/large${i}`,
      title: `Canção ${i}`,
      artist: "Artista",
      added_by: ownerId,
    }));
    for (let i = 0; i < songs.length; i += 700)
      must(await admin.from("songs").insert(songs.slice(i, i + 700)), "seed songs");
    await syncOrganization(large);
    expect(await mirror("SELECT COUNT(*) AS n FROM songs WHERE org_id = ?", [large])).toEqual([{ n: 2100 }]);
    const [gone] = await mirror<{ id: string }>("SELECT id FROM songs WHERE org_id = ? ORDER BY id DESC LIMIT 1", [
      large,
    ]);
    must(await admin.from("songs").delete().eq("id", gone.id), "delete");
    await syncOrganization(large);
    expect(await mirror("SELECT COUNT(*) AS n FROM songs WHERE org_id = ?", [large])).toEqual([{ n: 2099 }]);
  });
});

describe("the backend client's transport", () => {
  it("sends every request through the host's HTTP plugin, never the page's own fetch", async () => {
    const pageFetch = vi.spyOn(globalThis, "fetch").mockRejectedValue(new Error("the page's fetch was used"));
    const host = currentFakeHost();
    const before = host.calls.filter((call) => call.cmd === "plugin:http|fetch").length;
    try {
      must(await supabase.auth.refreshSession(), "refresh");
      await syncOrganization(orgId);
      trackEvent("app_opened");
      await vi.waitFor(async () => expect((await mirror("SELECT id FROM analytics_queue")).length).toBeGreaterThan(0));
      await flushAnalyticsQueue();
      expect(await mirror("SELECT id FROM analytics_queue")).toEqual([]);
    } finally {
      pageFetch.mockRestore();
    }
    expect(pageFetch).not.toHaveBeenCalled();
    // The refresh, the procedure, the pass's reads and the analytics insert.
    expect(host.calls.filter((call) => call.cmd === "plugin:http|fetch").length - before).toBeGreaterThanOrEqual(18);
  });
});

describe("analytics against the stand-in", () => {
  it("sends the queued events of the signed-in user in one batch and empties the queue", async () => {
    localStorage.setItem("hymnarion_org_id", orgId);
    trackEvent("app_opened");
    trackEvent("culto_started", { playlistId: null, metadata: { source: "test" } });
    await vi.waitFor(async () => expect(await mirror("SELECT id FROM analytics_queue")).toHaveLength(2));
    await flushAnalyticsQueue();
    expect(await mirror("SELECT id FROM analytics_queue")).toEqual([]);
    const stored = must(
      await serviceClient().from("analytics_events").select("event_type, org_id, metadata").eq("user_id", ownerId),
      "read back",
    ) as Record<string, unknown>[];
    expect(stored).toEqual(
      expect.arrayContaining([
        { event_type: "app_opened", org_id: orgId, metadata: {} },
        { event_type: "culto_started", org_id: orgId, metadata: { source: "test" } },
      ]),
    );
  });

  it("drops only the event the database refuses, for an organisation the user is no member of", async () => {
    const foreign = await newOrg(member.client, member.user.id);
    const event = (org: string, n: number): AnalyticsEvent => ({
      org_id: org,
      user_id: ownerId,
      event_type: "app_opened",
      song_id: null,
      playlist_id: null,
      metadata: { n },
      app_version: null,
      platform: null,
      occurred_at: new Date().toISOString(),
    });
    for (const [org, n] of [
      [orgId, 1],
      [foreign, 2],
      [orgId, 3],
    ] as const)
      await enqueueAnalytics(event(org, n));
    vi.spyOn(console, "error").mockImplementation(() => {});
    await flushAnalyticsQueue();
    expect(await mirror("SELECT id FROM analytics_queue")).toEqual([]);
    const stored = must(
      await serviceClient()
        .from("analytics_events")
        .select("metadata")
        .eq("user_id", ownerId)
        .eq("event_type", "app_opened"),
      "read back",
    ) as { metadata: { n?: number } }[];
    expect(
      stored
        .map((row) => row.metadata.n)
        .filter((n) => n !== undefined)
        .sort(),
    ).toEqual([1, 3]);
  });
});
