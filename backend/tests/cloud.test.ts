// The edge function cloud-storage-proxy with the fake storage provider, and
// public storage objects, as the cloud backup and the updater use them.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { mkdir, writeFile } from "node:fs/promises";
import { connect as connectSocket } from "node:net";
import { after, before, describe, test } from "node:test";
import {
  admin,
  BACKEND_URL,
  grant,
  join,
  newOrg,
  newUser,
  parties,
  raw,
  STORAGE_DIR,
  type TestUser,
  unique,
} from "./support.js";

after(() => admin.end());

const CHUNK = 256 * 1024;

/** Calls the edge function exactly as the front end's client does: bearer token and JSON body only. */
async function proxy(user: TestUser | undefined, path: string, body: object, method = "POST") {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (user) headers.Authorization = `Bearer ${user.session.access_token}`;
  const res = await fetch(`${BACKEND_URL}/functions/v1/cloud-storage-proxy/${path}`, {
    method,
    headers,
    body: JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

/**
 * Sends only the head of a request and answers the status of the reply, which must
 * come while the body the head announces has not been sent.
 */
function statusBeforeBody(head: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const socket = connectSocket(Number(new URL(BACKEND_URL).port), "127.0.0.1");
    let reply = "";
    socket.on("data", (d) => {
      reply += d.toString("latin1");
      const line = /^HTTP\/1\.1 (\d{3}) /.exec(reply);
      if (line) {
        socket.destroy();
        resolve(Number(line[1]));
      }
    });
    socket.on("error", reject);
    socket.on("close", () => reject(new Error(`closed without an answer: ${JSON.stringify(reply)}`)));
    socket.write(head);
  });
}

/** Runs the browser part of a provider sign-in: consent page, then the backend's callback. */
async function consent(authUrl: string): Promise<Response> {
  const page = await fetch(authUrl, { redirect: "manual" });
  assert.equal(page.status, 302);
  return fetch(page.headers.get("location")!, { redirect: "manual" });
}

async function connect(owner: TestUser, orgId: string): Promise<void> {
  const init = await proxy(owner, "oauth-init", { org_id: orgId });
  assert.equal(init.status, 200, JSON.stringify(init.body));
  const done = await consent(init.body.authUrl);
  assert.equal(done.status, 302);
  assert.equal(done.headers.get("location"), `hymnarion://oauth-success?org_id=${orgId}`);
}

/** Sends a file to an upload session in chunks, answering each status. */
async function putChunk(sessionUrl: string, bytes: Buffer, start: number, end: number) {
  const res = await fetch(sessionUrl, {
    method: "PUT",
    body: new Uint8Array(bytes.subarray(start, end)),
    headers: { "Content-Range": `bytes ${start}-${end - 1}/${bytes.length}`, "Content-Length": String(end - start) },
  });
  return { status: res.status, range: res.headers.get("range"), text: await res.text() };
}

describe("cloud-storage-proxy", () => {
  let owner: TestUser;
  let member: TestUser;
  let outsider: TestUser;
  let orgId: string;

  before(async () => {
    ({ owner, member, outsider, orgId } = await parties());
  });

  test("refuses callers without a session, without the permission or with a bad request", async () => {
    const cases: [TestUser | undefined, string, object, number, string][] = [
      [undefined, "quota", { org_id: orgId }, 401, "unauthorized"],
      [member, "oauth-init", { org_id: orgId }, 403, "forbidden"],
      [outsider, "oauth-init", { org_id: orgId }, 403, "forbidden"],
      [outsider, "quota", { org_id: orgId }, 403, "forbidden"],
      [owner, "oauth-init", { org_id: orgId, provider: "other_drive" }, 400, "unsupported_provider"],
      [owner, "quota", { org_id: "x'; drop table songs; --" }, 400, "invalid_request"],
      [owner, "quota", {}, 400, "invalid_request"],
      [owner, "quota", { org_id: orgId }, 404, "not_connected"],
      [owner, "no-such-operation", { org_id: orgId }, 404, "not_found"],
    ];
    for (const [who, path, body, status, code] of cases) {
      const res = await proxy(who, path, body);
      assert.equal(res.status, status, `${path} ${JSON.stringify(body)}: ${JSON.stringify(res.body)}`);
      assert.equal(res.body.code, code);
      assert.equal(typeof res.body.error, "string");
    }
  });

  test("connecting, quota, upload, download, delete and disconnect", async () => {
    await connect(owner, orgId);
    const account = await member.client
      .from("cloud_storage_accounts_public")
      .select("*")
      .eq("org_id", orgId)
      .maybeSingle();
    assert.equal(account.data.provider, "google_drive");
    assert.equal(account.data.connected_by, owner.user.id);
    assert.ok(account.data.account_email && account.data.app_folder_id);
    assert.ok(!Object.keys(account.data).some((k) => k.includes("token")), "the view carries no tokens");
    const tokens = await raw("/rest/v1/cloud_storage_tokens?select=*", { token: owner.session.access_token });
    assert.equal(tokens.status, 404, "the token table is not reachable by clients");

    const quota = await proxy(member, "quota", { org_id: orgId });
    assert.equal(quota.status, 200);
    assert.equal(quota.body.used, 0);
    assert.equal(quota.body.available, quota.body.total);

    const bytes = randomBytes(CHUNK * 2 + 1000);
    const filename = `${crypto.randomUUID()}.mp3`;
    const session = await proxy(member, "upload-session", {
      org_id: orgId,
      filename,
      size: bytes.length,
      mime_type: "audio/mpeg",
    });
    assert.equal(session.status, 200, JSON.stringify(session.body));
    const url: string = session.body.sessionUrl;
    assert.ok(url.startsWith(`${BACKEND_URL}/`));
    assert.deepEqual(await putChunk(url, bytes, 0, CHUNK), { status: 308, range: `bytes=0-${CHUNK - 1}`, text: "" });
    // A chunk that skips ahead is not taken; the answer says what is stored.
    const skipped = await putChunk(url, bytes, CHUNK * 2, bytes.length);
    assert.deepEqual([skipped.status, skipped.range], [308, `bytes=0-${CHUNK - 1}`]);
    assert.equal((await putChunk(url, bytes, CHUNK, CHUNK * 2)).status, 308);
    const last = await putChunk(url, bytes, CHUNK * 2, bytes.length);
    assert.equal(last.status, 200);
    const stored = JSON.parse(last.text);
    assert.equal(stored.size, String(bytes.length));
    assert.ok(stored.id);

    const again = await proxy(member, "upload-session", {
      org_id: orgId,
      filename,
      size: bytes.length,
      mime_type: "audio/mpeg",
    });
    // The stored file's digest comes with it, so the client records what a restore will receive.
    const sha256 = createHash("sha256").update(bytes).digest("hex");
    assert.deepEqual(again.body, { alreadyExists: true, fileId: stored.id, size: bytes.length, hash: sha256 });
    assert.equal((await proxy(member, "quota", { org_id: orgId })).body.used, bytes.length);

    const link = await proxy(member, "download-url", { org_id: orgId, file_id: stored.id });
    assert.equal(link.body.filename, filename);
    const file = await fetch(link.body.url, { headers: { Authorization: `Bearer ${link.body.accessToken}` } });
    assert.equal(file.status, 200);
    assert.ok(Buffer.from(await file.arrayBuffer()).equals(bytes));
    assert.equal((await fetch(link.body.url)).status, 401, "the download needs the authorisation header");
    assert.equal((await fetch(link.body.url, { headers: { Authorization: "Bearer wrong" } })).status, 401);
    assert.equal((await proxy(outsider, "download-url", { org_id: orgId, file_id: stored.id })).status, 403);

    assert.equal(
      (await proxy(member, "file", { org_id: orgId, file_id: stored.id }, "DELETE")).status,
      403,
      "deleting needs manage_songs",
    );
    const removed = await proxy(owner, "file", { org_id: orgId, file_id: stored.id }, "DELETE");
    assert.deepEqual([removed.status, removed.body], [200, { ok: true }]);
    assert.equal((await proxy(member, "download-url", { org_id: orgId, file_id: stored.id })).body.code, "not_found");

    assert.equal((await proxy(member, "disconnect", { org_id: orgId })).status, 403);
    assert.deepEqual((await proxy(owner, "disconnect", { org_id: orgId })).body, { ok: true });
    const none = await member.client
      .from("cloud_storage_accounts_public")
      .select("org_id")
      .eq("org_id", orgId)
      .maybeSingle();
    assert.equal(none.data, null);
    assert.equal(
      (await admin.query("SELECT 1 FROM private.cloud_storage_tokens WHERE org_id = $1", [orgId])).rowCount,
      0,
    );
  });

  test("songs added with no account connected are no_account, and pending once one connects", async () => {
    const boss = await newUser("Bia");
    const org = await newOrg(boss);
    const addSong = async (title: string, extra: object = {}) => {
      const { data, error } = await boss.client
        .from("songs")
        .insert({ org_id: org, youtube_url: `https://youtu.be/${unique("v")}`, title, artist: "", ...extra })
        .select("id, backup_status")
        .single();
      assert.equal(error, null);
      return data as { id: string; backup_status: string };
    };
    const status = async (id: string) =>
      (await boss.client.from("songs").select("backup_status").eq("id", id).single()).data?.backup_status;

    const before = await addSong("Antes", { source: "upload", backup_status: "pending" });
    assert.equal(before.backup_status, "no_account", "an explicit pending becomes no_account too");
    assert.equal((await addSong("Sem campo")).backup_status, "no_account");

    await connect(boss, org);
    assert.equal(await status(before.id), "pending", "connecting makes them pending");
    const during = await addSong("Com conta");
    assert.equal(during.backup_status, "pending");

    const uploaded = await addSong("Guardada");
    await admin.query(
      "UPDATE public.songs SET backup_status = 'uploaded', cloud_file_id = 'f', cloud_file_size = 1 WHERE id = $1",
      [uploaded.id],
    );
    assert.deepEqual((await proxy(boss, "disconnect", { org_id: org })).body, { ok: true });
    assert.equal(await status(during.id), "no_account", "a song still waiting for its upload has no account now");
    assert.equal(await status(uploaded.id), "uploaded", "a stored copy stays recorded");
    assert.equal((await addSong("Depois")).backup_status, "no_account");
  });

  test(
    "the provider answers an unknown session, a bad range or an oversized chunk from the headers alone",
    {
      timeout: 120_000,
    },
    async () => {
      const boss = await newUser("Bia");
      const org = await newOrg(boss);
      await connect(boss, org);
      const total = 100 * 1024 * 1024;
      const session = await proxy(boss, "upload-session", {
        org_id: org,
        filename: `${crypto.randomUUID()}.mp3`,
        size: total,
        mime_type: "audio/mpeg",
      });
      const known = new URL(session.body.sessionUrl).pathname;
      const unknown = `/provider/upload/${"x".repeat(43)}`;
      const mib = 1024 * 1024;
      // [what, path, Content-Range, Content-Length, status]; no byte of any body is ever sent.
      const cases: [string, string, string, number, number][] = [
        ["a made-up session", unknown, `bytes 0-${60 * mib - 1}/${total}`, 60 * mib, 404],
        ["a 65 MiB chunk", known, `bytes 0-${65 * mib - 1}/${total}`, 65 * mib, 413],
        ["a range of another total", known, `bytes 0-9/${total + 1}`, 10, 400],
        ["a range past the end", known, `bytes 0-${total}/${total}`, total + 1, 400],
        ["a length that is not the range's", known, `bytes 0-9/${total}`, 60 * mib, 400],
      ];
      for (const [what, path, range, length, status] of cases) {
        const head =
          `PUT ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Range: ${range}\r\n` +
          `Content-Length: ${length}\r\nContent-Type: application/octet-stream\r\n\r\n`;
        assert.equal(await statusBeforeBody(head), status, what);
      }
      // The refused chunks left the session as it was.
      const bytes = randomBytes(CHUNK);
      const res = await fetch(session.body.sessionUrl, {
        method: "PUT",
        body: new Uint8Array(bytes),
        headers: { "Content-Range": `bytes 0-${CHUNK - 1}/${total}` },
      });
      assert.deepEqual([res.status, res.headers.get("range")], [308, `bytes=0-${CHUNK - 1}`]);
    },
  );

  test("a grant the provider no longer accepts answers code invalid_grant", async () => {
    const boss = await newUser("Bia");
    const org = await newOrg(boss);
    await connect(boss, org);
    const folder = await admin.query("SELECT app_folder_id FROM public.cloud_storage_accounts WHERE org_id = $1", [
      org,
    ]);
    await admin.query("UPDATE gateway.provider_accounts SET revoked = true WHERE folder_id = $1", [
      folder.rows[0].app_folder_id,
    ]);
    for (const [path, body] of [
      ["quota", { org_id: org }],
      ["upload-session", { org_id: org, filename: "a.mp3", size: 10, mime_type: "audio/mpeg" }],
    ] as const) {
      const res = await proxy(boss, path, body);
      assert.equal(res.status, 401);
      assert.equal(res.body.code, "invalid_grant");
    }
  });

  test("the sign-in state is single-use and bound to a user who still holds manage_integrations", async () => {
    const boss = await newUser("Bia");
    const helper = await newUser("Caio");
    const org = await newOrg(boss);
    await join(boss, helper, org);
    await grant(boss, helper, org, ["manage_integrations"]);

    const init = await proxy(helper, "oauth-init", { org_id: org });
    assert.equal(init.status, 200);
    const page = await fetch(init.body.authUrl, { redirect: "manual" });
    const callback = page.headers.get("location")!;
    // The helper loses the permission before the browser comes back.
    await boss.client.rpc("assign_user_role", {
      p_user_id: helper.user.id,
      p_org_id: org,
      p_role_id: null,
      p_group_id: null,
    });
    const refused = await fetch(callback, { redirect: "manual" });
    assert.equal(refused.status, 403);
    assert.equal((await fetch(callback, { redirect: "manual" })).status, 400, "a used state is not accepted again");
    const forged = new URL(callback);
    forged.searchParams.set("state", "guessed");
    assert.equal((await fetch(forged, { redirect: "manual" })).status, 400);
    assert.equal(
      (await admin.query("SELECT 1 FROM public.cloud_storage_accounts WHERE org_id = $1", [org])).rowCount,
      0,
    );

    const late = await proxy(boss, "oauth-init", { org_id: org });
    await admin.query("UPDATE gateway.oauth_states SET expires_at = now() - interval '1 second' WHERE org_id = $1", [
      org,
    ]);
    assert.equal((await consent(late.body.authUrl)).status, 400, "an expired state is refused");
  });
});

describe("public storage objects", () => {
  test("serves the update feed and nothing outside the storage folder", async () => {
    const feed = { version: "0.20.3", notes: "Correções", pub_date: "2026-12-01T00:00:00Z", platforms: {} };
    await mkdir(`${STORAGE_DIR}/app-releases`, { recursive: true });
    await writeFile(`${STORAGE_DIR}/app-releases/latest.json`, JSON.stringify(feed));
    const res = await fetch(`${BACKEND_URL}/storage/v1/object/public/app-releases/latest.json`);
    assert.equal(res.status, 200);
    assert.match(res.headers.get("content-type")!, /application\/json/);
    assert.deepEqual(await res.json(), feed);
    for (const path of [
      "app-releases/missing.json",
      "app-releases/%2E%2E/%2E%2E/pg/PG_VERSION",
      "%2E%2E/schema.sha256",
      "app-releases/..%2F..%2Fschema.sha256",
      "app-releases",
    ]) {
      const bad = await fetch(`${BACKEND_URL}/storage/v1/object/public/${path}`);
      assert.equal(bad.status, 404, path);
    }
  });
});
