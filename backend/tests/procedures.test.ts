// Each remote procedure through the client: the success path for a caller who
// may act, and the refusals for one who may not, as RpcEnvelope answers.
import assert from "node:assert/strict";
import { after, describe, test } from "node:test";
import { admin, grant, join, newClient, newOrg, newSong, newUser, type TestUser } from "./support.js";

after(() => admin.end());

/** One organisation with its people and a service of two sections. */
async function world() {
  const [owner, setlister, member, outsider] = await Promise.all([
    newUser("Olga"),
    newUser("Sara"),
    newUser("Maria"),
    newUser("Otto"),
  ]);
  const org = await newOrg(owner);
  await newOrg(outsider);
  await join(owner, setlister, org);
  await join(owner, member, org);
  const setlistRole = await grant(owner, setlister, org, ["add_songs_to_playlist"]);
  const group = (await owner.client.from("groups").insert({ org_id: org, name: "Louvor" }).select("id").single()).data!
    .id as string;
  const [song, song2, song3] = await Promise.all([
    newSong(owner, org, "Alfa"),
    newSong(owner, org, "Beta"),
    newSong(owner, org, "Gama"),
  ]);
  const playlist = (
    await owner.client.rpc("create_playlist", {
      p_org_id: org,
      p_name: "Culto",
      p_scheduled_at: "2027-01-03T12:00:00Z",
      p_scheduled_end: "2027-01-03T14:00:00Z",
    })
  ).data.id as string;
  await owner.client.rpc("add_song_to_playlist", {
    p_playlist_id: playlist,
    p_song_id: song,
    p_section_id: "s1",
    p_group_id: group,
  });
  await owner.client.rpc("add_song_to_playlist", {
    p_playlist_id: playlist,
    p_song_id: song2,
    p_section_id: "s2",
    p_section_label: "Avulso",
  });
  const invite = (
    await owner.client.rpc("create_invite_code", { p_org_id: org, p_label: "Equipe", p_expires_at: null })
  ).data as { id: string; code: string };
  return { owner, setlister, member, outsider, org, group, song, song2, song3, playlist, invite, setlistRole };
}

type World = Awaited<ReturnType<typeof world>>;
type Who = "owner" | "setlister" | "member" | "outsider";

interface Case {
  proc: string;
  args: (w: World) => Record<string, unknown>;
  refused: [Who, string, ((w: World) => Record<string, unknown>)?][];
  by: Who;
  check?: (w: World, answer: any) => Promise<void> | void;
}

const later = (h: number) => `2027-02-0${h}T10:00:00Z`;
const entries = async (playlist: string) =>
  (
    await admin.query(
      "SELECT section_id, song_id, position, section_label FROM public.playlist_songs WHERE playlist_id = $1 ORDER BY position",
      [playlist],
    )
  ).rows;

const cases: Case[] = [
  {
    proc: "update_song",
    by: "owner",
    args: (w) => ({
      p_song_id: w.song,
      p_org_id: w.org,
      p_youtube_url: "https://youtu.be/new",
      p_thumbnail_url: null,
      p_duration_seconds: 180,
      p_title: "Alfa 2",
      p_artist: "Novo",
      p_song_type: "vs",
      p_group_ids: [w.group],
    }),
    refused: [
      ["member", "forbidden"],
      ["outsider", "not_found"],
    ],
    check: async (w) => {
      const song = (await admin.query("SELECT title, song_type FROM public.songs WHERE id = $1", [w.song])).rows[0];
      assert.deepEqual(song, { title: "Alfa 2", song_type: "vs" });
    },
  },
  {
    proc: "delete_song",
    by: "owner",
    args: (w) => ({ p_song_id: w.song3 }),
    refused: [
      ["member", "forbidden"],
      ["outsider", "not_found"],
    ],
    check: async (w) =>
      assert.equal((await admin.query("SELECT 1 FROM public.songs WHERE id = $1", [w.song3])).rowCount, 0),
  },
  {
    proc: "create_playlist",
    by: "owner",
    args: (w) => ({ p_org_id: w.org, p_name: " Ensaio ", p_scheduled_at: later(1), p_scheduled_end: later(2) }),
    refused: [
      ["member", "forbidden"],
      ["outsider", "not_found"],
      [
        "owner",
        "invalid_time_range",
        (w) => ({ p_org_id: w.org, p_name: "X", p_scheduled_at: later(2), p_scheduled_end: later(1) }),
      ],
    ],
    check: async (_w, a) =>
      assert.equal(
        (await admin.query("SELECT name FROM public.playlists WHERE id = $1", [a.id])).rows[0].name,
        "Ensaio",
      ),
  },
  {
    proc: "update_playlist",
    by: "owner",
    args: (w) => ({ p_id: w.playlist, p_name: "Culto da noite", p_scheduled_at: later(1), p_scheduled_end: later(2) }),
    refused: [
      ["member", "forbidden"],
      ["outsider", "not_found"],
      [
        "owner",
        "invalid_time_range",
        (w) => ({ p_id: w.playlist, p_name: "X", p_scheduled_at: later(2), p_scheduled_end: later(2) }),
      ],
    ],
  },
  {
    proc: "duplicate_playlist",
    by: "owner",
    args: (w) => ({ p_source_id: w.playlist, p_new_name: "Cópia", p_scheduled_at: null, p_scheduled_end: null }),
    refused: [
      ["member", "forbidden"],
      ["outsider", "not_found"],
    ],
    check: async (w, a) =>
      assert.deepEqual(
        (await entries(a.id)).map((e) => e.song_id),
        [w.song, w.song2],
      ),
  },
  {
    proc: "delete_playlist",
    by: "owner",
    args: (w) => ({ p_id: w.playlist }),
    refused: [
      ["member", "forbidden"],
      ["setlister", "forbidden"],
      ["outsider", "not_found"],
    ],
  },
  {
    proc: "add_song_to_playlist",
    by: "setlister",
    args: (w) => ({ p_playlist_id: w.playlist, p_song_id: w.song3, p_section_id: "s1" }),
    refused: [
      ["member", "forbidden"],
      ["outsider", "not_found"],
      [
        "setlister",
        "already_in_section",
        (w) => ({ p_playlist_id: w.playlist, p_song_id: w.song, p_section_id: "s1" }),
      ],
    ],
    check: async (w, a) => {
      assert.equal(a.position, 2);
      assert.deepEqual(
        (await entries(w.playlist)).map((e) => e.song_id),
        [w.song, w.song3, w.song2],
      );
    },
  },
  {
    proc: "remove_song_from_playlist",
    by: "setlister",
    args: (w) => ({ p_playlist_id: w.playlist, p_section_id: "s1", p_song_id: w.song }),
    refused: [
      ["member", "forbidden"],
      ["outsider", "not_found"],
      ["setlister", "not_found", (w) => ({ p_playlist_id: w.playlist, p_section_id: "s1", p_song_id: w.song2 })],
    ],
  },
  {
    proc: "rename_playlist_section",
    by: "setlister",
    args: (w) => ({ p_playlist_id: w.playlist, p_section_id: "s2", p_new_label: "Ofertório" }),
    refused: [
      ["member", "forbidden"],
      ["outsider", "not_found"],
      ["setlister", "invalid_label", (w) => ({ p_playlist_id: w.playlist, p_section_id: "s2", p_new_label: "   " })],
    ],
    check: async (w) =>
      assert.equal((await entries(w.playlist)).find((e) => e.section_id === "s2").section_label, "Ofertório"),
  },
  {
    proc: "delete_playlist_section",
    by: "setlister",
    args: (w) => ({ p_playlist_id: w.playlist, p_section_id: "s2" }),
    refused: [
      ["member", "forbidden"],
      ["outsider", "not_found"],
    ],
    check: async (w) =>
      assert.deepEqual(
        (await entries(w.playlist)).map((e) => e.section_id),
        ["s1"],
      ),
  },
  {
    proc: "move_playlist_song",
    by: "setlister",
    args: (w) => ({
      p_playlist_id: w.playlist,
      p_song_id: w.song,
      p_from_section_id: "s1",
      p_to_section_id: "s2",
      p_to_position: 2,
    }),
    refused: [
      ["member", "forbidden"],
      ["outsider", "not_found"],
      [
        "setlister",
        "not_found",
        (w) => ({
          p_playlist_id: w.playlist,
          p_song_id: w.song3,
          p_from_section_id: "s1",
          p_to_section_id: "s2",
          p_to_position: 1,
        }),
      ],
    ],
    check: async (w) =>
      assert.deepEqual(
        (await entries(w.playlist)).map((e) => [e.section_id, e.song_id]),
        [
          ["s2", w.song2],
          ["s2", w.song],
        ],
      ),
  },
  {
    proc: "move_playlist_section",
    by: "setlister",
    args: (w) => ({ p_playlist_id: w.playlist, p_section_id: "s2", p_target_index: 1 }),
    refused: [
      ["member", "forbidden"],
      ["outsider", "not_found"],
    ],
    check: async (w) =>
      assert.deepEqual(
        (await entries(w.playlist)).map((e) => e.section_id),
        ["s2", "s1"],
      ),
  },
  {
    proc: "create_invite_code",
    by: "owner",
    args: (w) => ({ p_org_id: w.org, p_label: "Banda", p_expires_at: null }),
    refused: [
      ["member", "forbidden"],
      ["outsider", "not_found"],
    ],
    check: (_w, a) => assert.match(a.code, /^[A-Z2-9]{8}$/),
  },
  {
    proc: "revoke_invite_code",
    by: "owner",
    args: (w) => ({ p_code_id: w.invite.id }),
    refused: [
      ["member", "forbidden"],
      ["outsider", "not_found"],
    ],
    check: async (w) => {
      const stranger = await newUser("Nina");
      assert.deepEqual((await stranger.client.rpc("redeem_invite_code", { p_code: w.invite.code })).data, {
        ok: false,
        error: "invalid_code",
      });
    },
  },
  {
    proc: "redeem_invite_code",
    by: "outsider",
    args: (w) => ({ p_code: ` ${w.invite.code.toLowerCase()} ` }),
    refused: [["outsider", "invalid_code", () => ({ p_code: "NOPE2345" })]],
    check: async (w, a) => {
      assert.equal(a.org_id, w.org);
      const expired = (
        await w.owner.client.rpc("create_invite_code", {
          p_org_id: w.org,
          p_label: null,
          p_expires_at: "2020-01-01T00:00:00Z",
        })
      ).data;
      const late = await newUser("Lia");
      assert.deepEqual((await late.client.rpc("redeem_invite_code", { p_code: expired.code })).data, {
        ok: false,
        error: "expired_code",
      });
    },
  },
  {
    proc: "ensure_owner_role",
    by: "member",
    args: (w) => ({ p_org_id: w.org }),
    refused: [["outsider", "not_found"]],
    check: async (w, a) =>
      assert.equal((await admin.query("SELECT name FROM public.roles WHERE id = $1", [a.id])).rows[0].name, "Dono"),
  },
  {
    proc: "assign_user_role",
    by: "owner",
    args: (w) => ({ p_user_id: w.member.user.id, p_org_id: w.org, p_role_id: w.setlistRole, p_group_id: null }),
    refused: [
      ["member", "forbidden"],
      ["setlister", "forbidden"],
      ["outsider", "not_found"],
      [
        "owner",
        "not_found",
        (w) => ({ p_user_id: w.outsider.user.id, p_org_id: w.org, p_role_id: w.setlistRole, p_group_id: null }),
      ],
    ],
  },
  {
    proc: "remove_user_from_org",
    by: "owner",
    args: (w) => ({ p_user_id: w.member.user.id, p_org_id: w.org }),
    refused: [
      ["setlister", "forbidden"],
      ["owner", "cannot_remove_owner", (w) => ({ p_user_id: w.owner.user.id, p_org_id: w.org })],
      ["outsider", "not_found"],
    ],
    check: async (w) => {
      const left = await w.setlister.client.rpc("remove_user_from_org", {
        p_user_id: w.setlister.user.id,
        p_org_id: w.org,
      });
      assert.equal(left.data.ok, true, "a member may leave");
    },
  },
  {
    proc: "transfer_ownership",
    by: "owner",
    args: (w) => ({ p_org_id: w.org, p_new_owner_id: w.member.user.id }),
    refused: [
      ["member", "forbidden", (w) => ({ p_org_id: w.org, p_new_owner_id: w.member.user.id })],
      ["outsider", "not_found"],
      ["owner", "not_found", (w) => ({ p_org_id: w.org, p_new_owner_id: w.outsider.user.id })],
    ],
    check: async (w) =>
      assert.equal(
        (await admin.query("SELECT owner_id FROM public.organizations WHERE id = $1", [w.org])).rows[0].owner_id,
        w.member.user.id,
      ),
  },
  {
    proc: "delete_organization",
    by: "owner",
    args: (w) => ({ p_org_id: w.org }),
    refused: [
      ["member", "forbidden"],
      ["outsider", "not_found"],
    ],
    check: async (w) =>
      assert.equal((await admin.query("SELECT 1 FROM public.songs WHERE org_id = $1", [w.org])).rowCount, 0),
  },
];

describe("remote procedures", { concurrency: true }, () => {
  for (const c of cases) {
    test(c.proc, async () => {
      const w = await world();
      for (const [who, code, args] of c.refused) {
        const res = await w[who].client.rpc(c.proc, (args ?? c.args)(w));
        assert.equal(res.error, null, `${c.proc} as ${who}: ${JSON.stringify(res.error)}`);
        assert.deepEqual(res.data, { ok: false, error: code }, `${c.proc} as ${who}`);
      }
      const res = await w[c.by].client.rpc(c.proc, c.args(w));
      assert.equal(res.error, null, JSON.stringify(res.error));
      assert.equal(res.data.ok, true, `${c.proc} as ${c.by}: ${JSON.stringify(res.data)}`);
      await c.check?.(w, res.data);
    });
  }

  test("server_now answers the backend time, also without a session", async () => {
    const before = Date.now();
    const res = await newClient().rpc("server_now");
    assert.equal(res.error, null);
    const t = Date.parse(res.data);
    assert.ok(Math.abs(t - before) < 60_000, `${res.data} is the current time`);
  });

  test("an outsider's call takes no lock on the organisation or its service", async () => {
    const w = await world();
    const calls: [string, Record<string, unknown>][] = [
      ["remove_user_from_org", { p_user_id: w.member.user.id, p_org_id: w.org }],
      ["transfer_ownership", { p_org_id: w.org, p_new_owner_id: w.outsider.user.id }],
      ["delete_organization", { p_org_id: w.org }],
      [
        "assign_user_role",
        { p_user_id: w.member.user.id, p_org_id: w.org, p_role_id: w.setlistRole, p_group_id: null },
      ],
      ["delete_playlist", { p_id: w.playlist }],
      ["move_playlist_section", { p_playlist_id: w.playlist, p_section_id: "s2", p_target_index: 1 }],
    ];
    const outsider = await admin.connect();
    const other = await admin.connect();
    try {
      for (const [proc, args] of calls) {
        // The outsider's transaction stays open after the call, holding whatever the call locked.
        await outsider.query(
          `BEGIN; SET LOCAL ROLE authenticated; SELECT set_config('request.jwt.claims', $$${JSON.stringify({ sub: w.outsider.user.id, role: "authenticated" })}$$, true)`,
        );
        const names = Object.keys(args);
        const answer = await outsider.query(
          `SELECT public.${proc}(${names.map((n, i) => `${n} => $${i + 1}`).join(", ")}) AS a`,
          names.map((n) => args[n]),
        );
        assert.deepEqual(answer.rows[0].a, { ok: false, error: "not_found" }, proc);
        for (const [table, id] of [
          ["organizations", w.org],
          ["playlists", w.playlist],
        ]) {
          const locked = await other.query(`SELECT 1 FROM public.${table} WHERE id = $1 FOR UPDATE NOWAIT`, [id]).then(
            () => false,
            (err) => err.code === "55P03",
          );
          assert.equal(locked, false, `${proc} left ${table} locked`);
        }
        await outsider.query("ROLLBACK");
      }
    } finally {
      await outsider.query("ROLLBACK").catch(() => undefined);
      outsider.release();
      other.release();
    }
  });

  test("procedures need a signed-in user", async () => {
    const res = await newClient().rpc("delete_song", { p_song_id: "00000000-0000-0000-0000-000000000000" });
    assert.equal(res.error?.code, "42501");
  });
});
