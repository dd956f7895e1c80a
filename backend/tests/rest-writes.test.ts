// Writes through the REST service and the error shape the front end reads.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { admin, BACKEND_URL, join, newOrg, newSong, newUser, parties, raw, unique, type TestUser } from "./support.js";

after(() => admin.end());

describe("table writes", () => {
  let owner: TestUser;
  let member: TestUser;
  let outsider: TestUser;
  let orgId: string;

  before(async () => {
    ({ owner, member, outsider, orgId } = await parties());
  });

  test("an insert answers the inserted row as a single object when asked, and nothing otherwise", async () => {
    const made = await owner.client
      .from("groups")
      .insert({ org_id: orgId, name: "Louvor", color_index: 3 })
      .select()
      .single();
    assert.equal(made.error, null);
    assert.equal(made.data.name, "Louvor");
    assert.equal(made.data.color_index, 3);
    assert.match(made.data.id, /^[0-9a-f-]{36}$/);
    const quiet = await owner.client.from("groups").insert({ org_id: orgId, name: "Coral" });
    assert.equal(quiet.error, null);
    assert.equal(quiet.data, null);
    assert.equal(quiet.status, 201);
  });

  test("a batch of analytics events goes in with one call although nobody may read them back", async () => {
    const events = [1, 2, 3].map((n) => ({
      org_id: orgId,
      user_id: member.user.id,
      event_type: "song_played",
      song_id: null,
      playlist_id: null,
      metadata: { n },
      app_version: "0.20.2",
      platform: null,
      occurred_at: new Date(Date.UTC(2026, 0, n)).toISOString(),
    }));
    const sent = await member.client.from("analytics_events").insert(events);
    assert.equal(sent.error, null);
    const stored = await admin.query(
      "SELECT metadata->>'n' AS n FROM public.analytics_events WHERE user_id = $1 ORDER BY occurred_at",
      [member.user.id],
    );
    assert.deepEqual(
      stored.rows.map((r) => r.n),
      ["1", "2", "3"],
    );
    const empty = await member.client.from("analytics_events").insert([]);
    assert.equal(empty.error, null);
    assert.equal(
      (await admin.query("SELECT count(*)::int AS n FROM public.analytics_events WHERE user_id = $1", [member.user.id]))
        .rows[0].n,
      3,
      "an empty batch adds no row",
    );
    const read = await member.client.from("analytics_events").select("id");
    assert.ok(read.error, "analytics events cannot be read by clients");
    const forged = await member.client.from("analytics_events").insert({ ...events[0], user_id: owner.user.id });
    assert.equal(forged.error?.code, "42501", "events of another user are refused");
  });

  test("database refusals keep their codes: 42501 for a write not permitted, 23505 for a duplicate", async () => {
    const url = `https://youtu.be/${unique("dup")}`;
    const first = await owner.client
      .from("songs")
      .insert({ org_id: orgId, youtube_url: url, title: "A", artist: "B", added_by: owner.user.id });
    assert.equal(first.error, null);
    const cases = [
      {
        who: owner,
        row: { org_id: orgId, youtube_url: url, title: "A", artist: "B", added_by: owner.user.id },
        code: "23505",
        status: 409,
      },
      {
        who: member,
        row: {
          org_id: orgId,
          youtube_url: `https://youtu.be/${unique("m")}`,
          title: "A",
          artist: "B",
          added_by: member.user.id,
        },
        code: "42501",
        status: 403,
      },
      {
        who: outsider,
        row: {
          org_id: orgId,
          youtube_url: `https://youtu.be/${unique("o")}`,
          title: "A",
          artist: "B",
          added_by: outsider.user.id,
        },
        code: "42501",
        status: 403,
      },
    ];
    for (const c of cases) {
      const res = await c.who.client.from("songs").insert(c.row);
      assert.equal(res.error?.code, c.code);
      assert.equal(res.status, c.status);
      assert.equal(typeof res.error?.message, "string");
      assert.ok("details" in res.error! && "hint" in res.error!, "the error carries details and hint");
    }
  });

  test("updates and deletes by key change only what the caller may change", async () => {
    const group = (await owner.client.from("groups").insert({ org_id: orgId, name: "Velho" }).select("id").single())
      .data!;
    const renamed = await owner.client
      .from("groups")
      .update({ name: "Novo", color_index: 5 })
      .eq("id", group.id)
      .select("id, name, color_index");
    assert.deepEqual(renamed.data, [{ id: group.id, name: "Novo", color_index: 5 }]);
    // Row-level security filters the rows: the write answers no rows, and nothing changes.
    for (const who of [member, outsider]) {
      const upd = await who.client.from("groups").update({ name: "Hacked" }).eq("id", group.id).select("id");
      assert.deepEqual(upd.data, []);
      const del = await who.client.from("groups").delete().eq("id", group.id).select("id");
      assert.deepEqual(del.data, []);
    }
    const still = await admin.query("SELECT name FROM public.groups WHERE id = $1", [group.id]);
    assert.equal(still.rows[0].name, "Novo");
    const gone = await owner.client.from("groups").delete().eq("id", group.id);
    assert.equal(gone.error, null);
    assert.equal((await admin.query("SELECT 1 FROM public.groups WHERE id = $1", [group.id])).rowCount, 0);
  });

  test("a write that asks for one object but touches several is refused and undone", async () => {
    const a = await newSong(owner, orgId, "Same");
    const b = await newSong(owner, orgId, "Same");
    const res = await owner.client
      .from("songs")
      .update({ duration_seconds: 99 })
      .eq("org_id", orgId)
      .eq("title", "Same")
      .select("id")
      .single();
    assert.equal(res.error?.code, "PGRST116");
    assert.equal(res.status, 406);
    const rows = await admin.query("SELECT duration_seconds FROM public.songs WHERE id IN ($1, $2)", [a, b]);
    assert.deepEqual(
      rows.rows.map((r) => r.duration_seconds),
      [null, null],
    );
  });

  test("an update or delete without any filter is refused", async () => {
    for (const method of ["PATCH", "DELETE"]) {
      const res = await raw("/rest/v1/songs", {
        method,
        token: owner.session.access_token,
        headers: { "Content-Type": "application/json" },
        body: method === "PATCH" ? '{"duration_seconds":1}' : undefined,
      });
      assert.equal(res.status, 400);
      assert.equal((await res.json()).code, "21000");
    }
  });
});

describe("reads", () => {
  test("a table added while the gateway runs is served once it exists, under its own access rules", async () => {
    const table = unique("contract_probe").replace("-", "_");
    const user = await newUser();
    const missing = await user.client.from(table).select("*");
    assert.equal(missing.error?.code, "PGRST205");
    await admin.query(`CREATE TABLE public.${table} (id int PRIMARY KEY, owner uuid NOT NULL);
      ALTER TABLE public.${table} ENABLE ROW LEVEL SECURITY;
      CREATE POLICY mine ON public.${table} FOR SELECT TO authenticated USING (owner = auth.uid());
      GRANT SELECT ON public.${table} TO authenticated;
      INSERT INTO public.${table} VALUES (1, '${user.user.id}'), (2, gen_random_uuid());`);
    try {
      // The catalogue is reloaded at most once a second, so ask until the table is known.
      let res = await user.client.from(table).select("id");
      while (res.error?.code === "PGRST205") {
        await new Promise((r) => setTimeout(r, 200));
        res = await user.client.from(table).select("id");
      }
      assert.deepEqual(res.data, [{ id: 1 }]);
    } finally {
      await admin.query(`DROP TABLE public.${table}`);
    }
  });

  test("in, order and limit, as the members and ownership screens read profiles and lists", async () => {
    const [owner, m1, m2] = await Promise.all([newUser("Olga"), newUser("Ana Souza"), newUser("Bia Lima")]);
    const orgId = await newOrg(owner);
    await join(owner, m1, orgId);
    await join(owner, m2, orgId);
    const profiles = await owner.client
      .from("user_profiles")
      .select("user_id, full_name, email")
      .in("user_id", [m1.user.id, m2.user.id])
      .order("full_name", { ascending: false });
    assert.equal(profiles.error, null);
    assert.deepEqual(
      profiles.data!.map((p) => p.full_name),
      ["Bia Lima", "Ana Souza"],
    );
    const first = await owner.client
      .from("user_profiles")
      .select("full_name")
      .in("user_id", [m1.user.id, m2.user.id])
      .order("full_name")
      .limit(1);
    assert.deepEqual(first.data, [{ full_name: "Ana Souza" }]);
    const orgs = await m1.client.from("organizations").select("id, name");
    assert.deepEqual(
      orgs.data!.map((o) => o.id),
      [orgId],
      "only the organisations of the user",
    );
    await newSong(owner, orgId, "Zeta");
    await newSong(owner, orgId, "Eta");
    const nested = await m1.client
      .from("organizations")
      .select("id, members:organization_members(user_id), songs(title)")
      .eq("id", orgId)
      .single();
    assert.equal(nested.error, null);
    assert.equal(nested.data!.members.length, 3, "children embed as a list, under their alias");
    assert.deepEqual(nested.data!.songs.map((s: { title: string }) => s.title).sort(), ["Eta", "Zeta"]);
  });

  test("the probe of the connectivity monitor gets an answer below 500 with the API key; preflights pass", async () => {
    const res = await raw("/rest/v1/", { method: "HEAD" });
    assert.ok(res.status >= 200 && res.status < 500);
    const without = await fetch(`${BACKEND_URL}/rest/v1/`, { method: "HEAD" });
    assert.equal(without.status, 401);
    const preflight = await fetch(`${BACKEND_URL}/rest/v1/songs`, {
      method: "OPTIONS",
      headers: {
        Origin: "app://localhost",
        "Access-Control-Request-Method": "PATCH",
        "Access-Control-Request-Headers": "apikey, x-client-info, prefer",
      },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get("access-control-allow-headers"), "apikey, x-client-info, prefer");
  });
});
