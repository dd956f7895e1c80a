// Query strings built to smuggle SQL or reach what is not exposed: each is
// refused with a clear error, and nothing in the database changes.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { admin, newOrg, newSong, newUser, raw, type TestUser } from "./support.js";

after(() => admin.end());

let owner: TestUser;
let orgId: string;

before(async () => {
  owner = await newUser("Olga");
  orgId = await newOrg(owner);
  await newSong(owner, orgId, "Sentinel");
});

// Other test files run beside this one, so only what they never touch is compared.
const snapshot = async () =>
  (
    await admin.query(
      `
  SELECT (SELECT string_agg(title, ',' ORDER BY title) FROM public.songs WHERE org_id = $1) AS songs,
         (SELECT count(*) FROM auth.users WHERE id = $2) AS owner_account,
         (SELECT string_agg(n.nspname || '.' || c.relname, ',' ORDER BY n.nspname, c.relname) FROM pg_class c
            JOIN pg_namespace n ON n.oid = c.relnamespace
           WHERE n.nspname IN ('public', 'auth', 'private', 'gateway') AND c.relkind IN ('r', 'v')
             AND c.relname NOT LIKE 'contract\\_probe%') AS relations,
         (SELECT string_agg(rolname || ':' || rolbypassrls, ',' ORDER BY rolname) FROM pg_roles WHERE rolname NOT LIKE 'pg\\_%') AS roles`,
      [orgId, owner.user.id],
    )
  ).rows[0];

const cases: { name: string; path: string; method?: string; body?: string; status: number; code?: string }[] = [
  { name: "SQL in the select list", path: "/rest/v1/songs?select=id;drop table songs", status: 400, code: "PGRST100" },
  { name: "a subquery as a column", path: "/rest/v1/songs?select=(select password from auth.users)", status: 400 },
  {
    name: "a quoted identifier in the select list",
    path: '/rest/v1/songs?select="id"--',
    status: 400,
    code: "PGRST100",
  },
  { name: "an unknown column", path: "/rest/v1/songs?select=id,secret", status: 400, code: "42703" },
  {
    name: "SQL in a filter column",
    path: `/rest/v1/songs?${encodeURIComponent("id) or (1=1")}=eq.x`,
    status: 400,
    code: "PGRST100",
  },
  { name: "an unknown filter column", path: "/rest/v1/songs?nope=eq.1", status: 400, code: "42703" },
  { name: "an operator that is not offered", path: "/rest/v1/songs?title=like.*a*", status: 400, code: "PGRST100" },
  { name: "a negated operator", path: "/rest/v1/songs?title=not.eq.x", status: 400, code: "PGRST100" },
  { name: "a filter without operator", path: "/rest/v1/songs?title=Sentinel", status: 400, code: "PGRST100" },
  { name: 'an "or" group', path: "/rest/v1/songs?or=(title.eq.a,title.eq.b)", status: 400, code: "PGRST100" },
  { name: "SQL in the order", path: "/rest/v1/songs?order=title;delete from songs", status: 400, code: "PGRST100" },
  {
    name: "an order modifier that does not exist",
    path: "/rest/v1/songs?order=title.sideways",
    status: 400,
    code: "PGRST100",
  },
  {
    name: "a limit that is not a number",
    path: "/rest/v1/songs?limit=1;drop table songs",
    status: 400,
    code: "PGRST100",
  },
  { name: "a table of another schema", path: "/rest/v1/auth.users?select=*", status: 404, code: "PGRST205" },
  { name: "the gateway's own tables", path: "/rest/v1/sessions", status: 404, code: "PGRST205" },
  { name: "an unknown table", path: "/rest/v1/pg_user", status: 404, code: "PGRST205" },
  {
    name: "an embedding without a relationship",
    path: "/rest/v1/songs?select=id,users(email)",
    status: 404,
    code: "PGRST205",
  },
  {
    name: "a filter on an embedding that is not selected",
    path: "/rest/v1/song_groups?select=song_id&songs.org_id=eq.x",
    status: 400,
    code: "PGRST108",
  },
  {
    name: "a procedure outside the exposed schema",
    path: "/rest/v1/rpc/user_has_permission",
    method: "POST",
    body: '{"p_user_id":null,"p_org_id":null,"p_permission":"x"}',
    status: 404,
    code: "PGRST202",
  },
  {
    name: "an extension function (random ids)",
    path: "/rest/v1/rpc/gen_random_uuid",
    method: "POST",
    body: "{}",
    status: 404,
    code: "PGRST202",
  },
  {
    name: "an extension function (password hashing)",
    path: "/rest/v1/rpc/gen_salt",
    method: "POST",
    body: '{"":"bf"}',
    status: 404,
    code: "PGRST202",
  },
  {
    name: "an argument the procedure does not have",
    path: "/rest/v1/rpc/delete_song",
    method: "POST",
    body: '{"p_song_id":null,"p_extra":"1); drop table songs; --"}',
    status: 404,
    code: "PGRST202",
  },
  {
    name: "an insert naming a column that does not exist",
    path: "/rest/v1/groups",
    method: "POST",
    body: '{"name":"x","org_id":null,"id; drop table songs":"1"}',
    status: 400,
    code: "42703",
  },
  {
    name: "a body that is not JSON",
    path: "/rest/v1/groups",
    method: "POST",
    body: '{"name":',
    status: 400,
    code: "PGRST102",
  },
];

test("malicious or malformed requests are refused with a clear error and change nothing", async () => {
  const before = await snapshot();
  for (const c of cases) {
    const res = await raw(c.path, {
      method: c.method ?? "GET",
      token: owner.session.access_token,
      body: c.body,
      headers: c.body ? { "Content-Type": "application/json" } : undefined,
    });
    const body = await res.json();
    assert.equal(res.status, c.status, `${c.name}: ${JSON.stringify(body)}`);
    if (c.code) assert.equal(body.code, c.code, c.name);
    assert.equal(typeof body.message, "string", `${c.name} explains itself`);
  }
  assert.deepEqual(await snapshot(), before);
});

test("values are data, never SQL", async () => {
  const before = await snapshot();
  const values = ["x' OR '1'='1", "'; DROP TABLE songs; --", "Sentinel\\", "$1", '"Sentinel"'];
  for (const v of values) {
    const eq = await owner.client.from("songs").select("title").eq("title", v);
    assert.deepEqual(eq.data, [], `eq ${v}`);
    const list = await owner.client.from("songs").select("title").in("title", [v, "Sentinel"]);
    assert.deepEqual(list.data, [{ title: "Sentinel" }], `in ${v}`);
  }
  const rpc = await owner.client.rpc("redeem_invite_code", { p_code: "' OR 1=1; --" });
  assert.deepEqual(rpc.data, { ok: false, error: "invalid_code" });
  assert.deepEqual(await snapshot(), before);
});
