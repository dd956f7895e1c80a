// Password authentication as the sign-in screen and the session store use it.
import assert from "node:assert/strict";
import { after, describe, test } from "node:test";
import type { AddressInfo } from "node:net";
import { DEFAULT_JWT_SECRET, loadConfig } from "../gateway/src/config.js";
import { startGateway } from "../gateway/src/server.js";
import { isEmailAddress, SignInThrottle } from "../gateway/src/auth/service.js";
import { signJwt } from "../gateway/src/jwt.js";
import { admin, ANON_KEY, BACKEND_URL, newClient, newUser, raw, SIGNED_ANON_KEY, unique } from "./support.js";

after(() => admin.end());

describe("sign-up", () => {
  test("confirms at once, answers a session and keeps the name in the user metadata", async () => {
    const { user, session } = await newUser("Maria da Silva");
    assert.equal(user.user_metadata.name, "Maria da Silva");
    assert.ok(session.access_token && session.refresh_token);
    assert.ok(user.identities && user.identities.length > 0, "a fresh account has an identity");
    const profile = await admin.query("SELECT full_name FROM public.user_profiles WHERE user_id = $1", [user.id]);
    assert.equal(profile.rows[0].full_name, "Maria da Silva");
    const stored = await admin.query("SELECT encrypted_password FROM auth.users WHERE id = $1", [user.id]);
    assert.notEqual(stored.rows[0].encrypted_password, "correct horse", "the password is not stored in clear");
  });

  // The screen maps these texts by containment (lower case).
  const refusals: { name: string; email: (taken: string) => string; password: string; contains: string[] }[] = [
    {
      name: "an address that already has an account",
      email: (taken) => taken.toUpperCase(),
      password: "another secret",
      contains: ["already registered"],
    },
    {
      name: "a password shorter than 6 characters",
      email: () => `${unique("short")}@example.com`,
      password: "12345",
      contains: ["password", "at least"],
    },
    {
      name: "an address without a domain",
      email: () => "not-an-address",
      password: "long enough",
      contains: ["validate email"],
    },
  ];
  for (const r of refusals) {
    test(`refuses ${r.name} with the text the screen maps`, async () => {
      const existing = await newUser();
      const { data, error } = await newClient().auth.signUp({ email: r.email(existing.email), password: r.password });
      assert.ok(error, "an error is answered");
      for (const part of r.contains)
        assert.ok(error.message.toLowerCase().includes(part), `"${error.message}" contains "${part}"`);
      assert.equal(data.session, null);
    });
  }
});

describe("bounded inputs", () => {
  test("an address beyond the limit is refused with the text the screen maps", async () => {
    // A dotted domain of this size made the old pattern backtrack for seconds (scripts/bench-gateway.ts times it).
    for (const email of [`a@${".".repeat(16 * 1024)} `, `${"a".repeat(309)}@example.com`]) {
      const { error } = await newClient().auth.signUp({ email, password: "long enough" });
      assert.ok(error?.message.includes("validate email"), error?.message);
    }
  });

  test('the address form: one "@", no blanks, a dot inside the domain', () => {
    const cases: [string, boolean][] = [
      ["ana@example.com", true],
      ["a@b.c", true],
      ["a@b..c", true],
      ["a@.c", false],
      ["a@b.", false],
      ["a@bc", false],
      ["a b@c.d", false],
      ["a@b@c.d", false],
      ["@b.c", false],
      [`${"a".repeat(300)}@example.com`, true],
      [`${"a".repeat(309)}@example.com`, false],
    ];
    for (const [email, ok] of cases) assert.equal(isEmailAddress(email), ok, email);
  });

  test("a password longer than the hash reads is refused at sign-up; its first 72 bytes do not sign in", async () => {
    const email = `${unique("long")}@example.com`;
    const tooLong = "é".repeat(37); // 74 bytes in 37 characters
    const refused = await newClient().auth.signUp({ email, password: tooLong });
    assert.equal(refused.error?.message, "Password cannot be longer than 72 characters.");
    assert.equal(refused.data.session, null);
    const atLimit = "x".repeat(72);
    const { error } = await newClient().auth.signUp({ email, password: atLimit });
    assert.equal(error, null);
    const prefixOnly = await newClient().auth.signInWithPassword({ email, password: atLimit + "extra" });
    assert.equal(prefixOnly.error?.message, "Invalid login credentials");
  });

  test("a name beyond its limit is refused at sign-up", async () => {
    const { error } = await newClient().auth.signUp({
      email: `${unique("named")}@example.com`,
      password: "long enough",
      options: { data: { name: "n".repeat(201) } },
    });
    assert.equal(error?.message, "Name cannot be longer than 200 characters.");
  });

  test("repeated failed sign-ins for one address answer 429 for a while, other addresses still sign in", async () => {
    const victim = await newUser();
    const bystander = await newUser();
    for (let i = 0; i < 5; i++) {
      const bad = await newClient().auth.signInWithPassword({ email: victim.email, password: `wrong ${i}` });
      assert.equal(bad.error?.message, "Invalid login credentials");
    }
    const blocked = await newClient().auth.signInWithPassword({ email: victim.email, password: victim.password });
    assert.equal(blocked.error?.status, 429);
    assert.equal(blocked.data.session, null);
    const other = await newClient().auth.signInWithPassword({ email: bystander.email, password: bystander.password });
    assert.equal(other.error, null);
  });

  test("the throttle lets the address in again once the window has passed, and forgets it after a success", () => {
    let now = 0;
    const throttle = new SignInThrottle(3, 1000, () => now);
    for (let i = 0; i < 3; i++) throttle.failed("a@b.c");
    assert.equal(throttle.blocked("a@b.c"), true);
    assert.equal(throttle.blocked("x@b.c"), false);
    now = 1001;
    assert.equal(throttle.blocked("a@b.c"), false);
    throttle.failed("a@b.c");
    throttle.failed("a@b.c");
    throttle.succeeded("a@b.c");
    throttle.failed("a@b.c");
    assert.equal(throttle.blocked("a@b.c"), false);
  });
  test("made-up addresses never push a throttled address out, and a spray over many addresses is stopped", () => {
    let now = 0;
    const throttle = new SignInThrottle(3, 1000, () => now, { maxAddresses: 4, maxFailuresOverall: 50 });
    for (let i = 0; i < 3; i++) throttle.failed("victim@b.c");
    // More made-up addresses than the table holds, each failing once.
    let sprayed = 0;
    while (!throttle.blocked(`spray-${sprayed}@b.c`)) throttle.failed(`spray-${sprayed++}@b.c`);
    assert.equal(sprayed, 47, "the spray is stopped at the overall bound");
    assert.equal(throttle.blocked("victim@b.c"), true, "the throttled address is still throttled");
    assert.equal(throttle.blocked("anyone@b.c"), true, "while the spray lasts every address waits");
    now = 1001;
    assert.equal(throttle.blocked("anyone@b.c"), false, "the overall bound passes with the window");
    assert.equal(throttle.blocked("victim@b.c"), false);
  });

  test("a throttled address stays throttled through a spray of failed sign-ins of made-up addresses", async () => {
    const config = loadConfig();
    const gateway = await startGateway({
      ...config,
      port: 0,
      signInFailures: { max: 5, windowSeconds: 300, maxOverall: 40 },
    });
    try {
      const url = `http://127.0.0.1:${(gateway.server.address() as AddressInfo).port}/auth/v1/token?grant_type=password`;
      const signIn = (email: string, password: string) =>
        fetch(url, {
          method: "POST",
          headers: { apikey: ANON_KEY, "Content-Type": "application/json" },
          body: JSON.stringify({ email, password }),
        }).then((r) => r.status);
      const victim = await newUser();
      for (let i = 0; i < 5; i++) assert.equal(await signIn(victim.email, `wrong ${i}`), 400);
      assert.equal(await signIn(victim.email, victim.password), 429);
      let sprayed = 0;
      for (; sprayed < 100; sprayed++) {
        if ((await signIn(`${unique("made-up")}@example.com`, "guess")) === 429) break;
      }
      assert.equal(sprayed, 35, "the spray is answered 429 once the failures of all addresses reach the bound");
      assert.equal(await signIn(victim.email, victim.password), 429);
    } finally {
      await gateway.close();
    }
  });
});

describe("sign-in", () => {
  test('answers a session for the right password and "Invalid login credentials" otherwise', async () => {
    const { email, password, user } = await newUser();
    const ok = await newClient().auth.signInWithPassword({ email, password });
    assert.equal(ok.error, null);
    assert.equal(ok.data.user?.id, user.id);
    for (const attempt of [
      { email, password: "wrong password" },
      { email: `${unique("nobody")}@example.com`, password },
    ]) {
      const bad = await newClient().auth.signInWithPassword(attempt);
      assert.equal(bad.error?.message, "Invalid login credentials");
      assert.equal(bad.data.session, null);
    }
  });
});

describe("sessions", () => {
  test("a refresh rotates the tokens; a used refresh token is served again only for a few seconds", async () => {
    const { client, session } = await newUser();
    const first = await client.auth.refreshSession();
    assert.equal(first.error, null);
    assert.notEqual(first.data.session?.refresh_token, session.refresh_token);
    assert.equal(first.data.user?.id, session.user.id);
    // A client whose answer got lost repeats the same refresh at once.
    const repeat = await newClient().auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal(repeat.error, null);
    const fresh = await client.auth.getUser();
    assert.equal(fresh.data.user?.id, session.user.id);
  });

  test("a refresh token used again after its grace period ends the whole session", async () => {
    const { client, session } = await newUser();
    const first = await client.auth.refreshSession();
    assert.equal(first.error, null);
    const current = first.data.session!;
    await admin.query(
      "UPDATE gateway.refresh_tokens SET revoked_at = now() - interval '1 minute' WHERE token_hash = encode(sha256(convert_to($1, 'UTF8')), 'hex')",
      [session.refresh_token],
    );
    // Someone who copied the old token tries it.
    const reuse = await newClient().auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal((reuse.error as { code?: string } | null)?.code, "refresh_token_already_used");
    // The rightful client's newest tokens go with the session.
    const next = await newClient().auth.refreshSession({ refresh_token: current.refresh_token });
    assert.ok(next.error, "the newest refresh token of the session is refused too");
    const user = await newClient().auth.getUser(current.access_token);
    assert.ok(user.error, "the session of the access token no longer exists");
    const other = await newUser();
    assert.equal((await other.client.auth.refreshSession()).error, null, "other sessions are untouched");
  });

  test("sign-out announces SIGNED_OUT and ends the session at the backend", async () => {
    const { client, session } = await newUser();
    const events: string[] = [];
    client.auth.onAuthStateChange((event) => events.push(event));
    const out = await client.auth.signOut();
    assert.equal(out.error, null);
    assert.ok(events.includes("SIGNED_OUT"));
    assert.equal((await client.auth.getSession()).data.session, null);
    const other = newClient();
    const refreshed = await other.auth.refreshSession({ refresh_token: session.refresh_token });
    assert.ok(refreshed.error, "the refresh token of a signed-out session is refused");
    const user = await other.auth.getUser(session.access_token);
    assert.ok(user.error, "the session of the access token no longer exists");
  });

  test('an expired access token is refused as "JWT expired" but does not block its own refresh', async () => {
    const { session } = await newUser();
    const claims = JSON.parse(Buffer.from(session.access_token.split(".")[1], "base64url").toString());
    const expired = signJwt(
      { ...claims, exp: Math.floor(Date.now() / 1000) - 10 },
      process.env.HYM_JWT_SECRET ?? DEFAULT_JWT_SECRET,
    );
    const rest = await raw("/rest/v1/organizations?select=id", { token: expired });
    assert.equal(rest.status, 401);
    assert.deepEqual(await rest.json(), { code: "PGRST303", message: "JWT expired", details: null, hint: null });
    const refreshed = await raw("/auth/v1/token?grant_type=refresh_token", {
      method: "POST",
      token: expired,
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ refresh_token: session.refresh_token }),
    });
    assert.equal(refreshed.status, 200);
    assert.ok((await refreshed.json()).access_token);
  });

  test("the publishable key and the signed anon key both stand for the anonymous role; another key of the same form does not", async () => {
    const asKey = (key: string, bearer?: string) =>
      fetch(`${BACKEND_URL}/rest/v1/rpc/server_now`, {
        method: "POST",
        headers: {
          apikey: key,
          ...(bearer ? { Authorization: `Bearer ${bearer}` } : {}),
          "Content-Type": "application/json",
        },
        body: "{}",
      });
    for (const key of [ANON_KEY, SIGNED_ANON_KEY]) {
      assert.equal((await asKey(key)).status, 200);
      assert.equal((await asKey(key, key)).status, 200, "the client sends its key as the bearer token too");
    }
    const stranger = `sb_publishable_${"A".repeat(31)}`;
    assert.equal((await asKey(stranger)).status, 401);
    assert.equal((await asKey(ANON_KEY, stranger)).status, 401);
    const songs = await fetch(`${BACKEND_URL}/rest/v1/songs?select=id`, {
      headers: { apikey: ANON_KEY, Authorization: `Bearer ${ANON_KEY}` },
    });
    assert.equal(songs.status, 401, "the anonymous role reads no table");
  });

  test("a token signed with another secret is refused by every service", async () => {
    const { session } = await newUser();
    const [head, body] = session.access_token.split(".");
    const forged = `${head}.${body}.${Buffer.from("forged signature").toString("base64url")}`;
    const user = await newClient().auth.getUser(forged);
    assert.ok(user.error);
    const rest = await raw("/rest/v1/organizations?select=id", { token: forged });
    assert.equal(rest.status, 401);
    assert.equal((await rest.json()).code, "PGRST301");
    const fn = await fetch(`${BACKEND_URL}/functions/v1/cloud-storage-proxy/quota`, {
      method: "POST",
      headers: { Authorization: `Bearer ${forged}`, "Content-Type": "application/json" },
      body: "{}",
    });
    assert.equal(fn.status, 401);
  });
});
