// The selects of a synchronisation pass: filters, inner embeddings, single and
// maybe-single objects, and what row-level security leaves to other users.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { admin, grant, newSong, parties, type TestUser } from "./support.js";
import { PASS_NAMES, runPass } from "./sync-pass.js";

after(() => admin.end());

describe("a synchronisation pass", () => {
  let owner: TestUser;
  let member: TestUser;
  let outsider: TestUser;
  let orgId: string;
  let otherOrg: string;
  const ids: Record<string, string> = {};

  before(async () => {
    ({ owner, member, outsider, orgId, otherOrg } = await parties());
    ids.role = await grant(owner, member, orgId, ["add_songs_to_playlist"]);
    ids.song = await newSong(owner, orgId, "Alfa");
    ids.otherSong = await newSong(outsider, otherOrg, "Beta");
    const group = await owner.client
      .from("groups")
      .insert({ org_id: orgId, name: "Louvor", color_index: 2 })
      .select("id")
      .single();
    ids.group = group.data!.id;
    await owner.client.from("song_groups").insert({ song_id: ids.song, group_id: ids.group });
    const otherGroup = await outsider.client
      .from("groups")
      .insert({ org_id: otherOrg, name: "Coral" })
      .select("id")
      .single();
    await outsider.client.from("song_groups").insert({ song_id: ids.otherSong, group_id: otherGroup.data!.id });
    const service = await owner.client.rpc("create_playlist", {
      p_org_id: orgId,
      p_name: "Culto",
      p_scheduled_at: "2027-01-03T12:00:00Z",
      p_scheduled_end: "2027-01-03T14:00:00Z",
    });
    ids.playlist = service.data.id;
    await owner.client.rpc("add_song_to_playlist", {
      p_playlist_id: ids.playlist,
      p_song_id: ids.song,
      p_section_id: "sec-1",
      p_group_id: ids.group,
    });
    const otherService = await outsider.client.rpc("create_playlist", {
      p_org_id: otherOrg,
      p_name: "Culto B",
      p_scheduled_at: null,
      p_scheduled_end: null,
    });
    await outsider.client.rpc("add_song_to_playlist", {
      p_playlist_id: otherService.data.id,
      p_song_id: ids.otherSong,
      p_section_id: "sec-b",
    });
    await owner.client.rpc("create_invite_code", { p_org_id: orgId, p_label: "Equipe", p_expires_at: null });
  });

  test("answers every query of the organisation without an error", async () => {
    const pass = await runPass(member.client, orgId);
    for (const name of PASS_NAMES) assert.equal(pass[name].error, null, `${name}: ${JSON.stringify(pass[name].error)}`);
    assert.deepEqual(
      pass.songs.data.map((s: any) => s.title),
      ["Alfa"],
    );
    assert.equal(Object.keys(pass.songs.data[0]).length, 16);
    assert.equal(pass.songs.data[0].song_type, "normal");
    assert.deepEqual(
      pass.groups.data.map((g: any) => [g.name, g.color_index]),
      [["Louvor", 2]],
    );
    assert.deepEqual(
      pass.playlists.data.map((p: any) => p.name),
      ["Culto"],
    );
    assert.equal(pass.organization.data.id, orgId, "single() answers the object itself");
    assert.equal(pass.organization.data.timezone, "America/Sao_Paulo");
    assert.deepEqual(
      new Set(pass.organization_members.data.map((m: any) => m.user_id)),
      new Set([owner.user.id, member.user.id]),
    );
    assert.ok(pass["roles (full)"].data.some((r: any) => r.id === ids.role));
    assert.deepEqual(
      pass.role_permissions.data.filter((p: any) => p.role_id === ids.role).map((p: any) => p.permission),
      ["add_songs_to_playlist"],
    );
    assert.ok(
      pass.user_role_assignments.data.some(
        (a: any) => a.user_id === member.user.id && a.role_id === ids.role && a.group_id === null,
      ),
    );
    assert.equal(pass.cloud_storage_accounts.data, null, "maybeSingle() answers null without an account");
  });

  test("inner embeddings keep only the rows whose parent belongs to the organisation", async () => {
    const pass = await runPass(owner.client, orgId);
    assert.deepEqual(pass.song_groups.data, [{ song_id: ids.song, group_id: ids.group, songs: { org_id: orgId } }]);
    assert.deepEqual(pass.playlist_songs.data, [
      {
        playlist_id: ids.playlist,
        section_id: "sec-1",
        song_id: ids.song,
        position: 1,
        group_id: ids.group,
        section_label: null,
        playlists: { org_id: orgId },
      },
    ]);
    // The superuser sees the other organisation's link too, so the filter, not the access rules, removed it.
    const all = await admin.query("SELECT count(*)::int AS n FROM public.song_groups WHERE song_id IN ($1, $2)", [
      ids.song,
      ids.otherSong,
    ]);
    assert.equal(all.rows[0].n, 2);
  });

  test("greater-or-equal on updated_at returns only rows changed at or after the mark", async () => {
    const song = await admin.query("SELECT updated_at FROM public.songs WHERE id = $1", [ids.song]);
    const mark: Date = song.rows[0].updated_at;
    const atMark = await runPass(owner.client, orgId, mark.toISOString());
    assert.ok(
      atMark.songs.data.some((s: any) => s.id === ids.song),
      "a row whose updated_at equals the mark is fetched again",
    );
    const later = new Date(Date.now() + 60_000).toISOString();
    const none = await runPass(owner.client, orgId, later);
    assert.deepEqual([none.songs.data, none.groups.data, none.playlists.data, none.roles.data], [[], [], [], []]);
    assert.ok(none.song_groups.data.length > 0, "links are pulled whole on every pass");
  });

  test("a user outside the organisation gets empty lists and an error for the one organisation row", async () => {
    const pass = await runPass(outsider.client, orgId);
    assert.equal(pass.organization.error?.code, "PGRST116");
    for (const name of PASS_NAMES.filter((n) => n !== "organization" && n !== "cloud_storage_accounts")) {
      assert.deepEqual(pass[name].data, [], `${name} is empty for an outsider`);
    }
    assert.equal(pass.cloud_storage_accounts.data, null);
  });

  test("invite codes are visible only to those who may invite", async () => {
    const asMember = await runPass(member.client, orgId);
    assert.deepEqual(asMember.org_invite_codes.data, []);
    const asOwner = await runPass(owner.client, orgId);
    assert.ok(
      asOwner.org_invite_codes.data.some(
        (c: any) => c.label === "Equipe" && c.is_active === true && /^[A-Z2-9]{8}$/.test(c.code),
      ),
    );
  });
});
