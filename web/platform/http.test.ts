import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type CommandHandler, type FakeHost } from "../test/fake-host";
import { httpCommands } from "../test/fake-host/http";
import { fetch } from "./http";

interface Seen {
  method: string;
  url: string;
  headers: IncomingMessage["headers"];
  body: Buffer;
}

let server: Server;
let base = "";
const seen: Seen[] = [];
let closedEarly = 0;
const big = Buffer.alloc(3 * 1024 * 1024 + 11, 0);
for (let i = 0; i < big.length; i++) big[i] = (i * 31 + (i >> 9)) & 0xff;

function route(req: IncomingMessage, res: ServerResponse, body: Buffer) {
  seen.push({ method: req.method ?? "", url: req.url ?? "", headers: req.headers, body });
  res.on("close", () => {
    if (!res.writableFinished) closedEarly++;
  });
  switch (req.url) {
    case "/echo":
      res.writeHead(201, { "Content-Type": "application/octet-stream", "X-Reply": "yes" });
      res.end(body);
      return;
    case "/missing":
      res.writeHead(404, "Not Found", { "Content-Type": "text/plain" });
      res.end("no such row");
      return;
    case "/big":
      res.writeHead(200, { "Content-Type": "application/octet-stream" });
      res.end(big);
      return;
    case "/moved":
      res.writeHead(302, { Location: "/missing" });
      res.end();
      return;
    case "/hang":
      return; // never answers
    case "/trickle":
      res.writeHead(200);
      res.write("first");
      return; // the rest never comes
    default:
      res.writeHead(204);
      res.end();
  }
}

beforeAll(async () => {
  server = createServer((req, res) => {
    const parts: Buffer[] = [];
    req.on("data", (c: Buffer) => parts.push(c));
    req.on("end", () => route(req, res, Buffer.concat(parts)));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(() => {
  server.closeAllConnections();
  server.close();
});

// The native host starts a request given "send" at once and answers its head, and given
// "markLast" ends each body piece in a mark (1 on the last); the fake host's own commands do
// neither.
const marked = new Set<number>();
const nativeLike: Record<string, CommandHandler> = {
  "plugin:http|fetch": async (args, ctx) => {
    const rid = (await httpCommands["plugin:http|fetch"](args, ctx)) as number;
    if (args.markLast) marked.add(rid);
    if (!args.send) return rid;
    const head = (await httpCommands["plugin:http|fetch_send"]({ rid }, ctx)) as object;
    return { ...head, markLast: marked.has(rid) };
  },
  "plugin:http|fetch_send": async (args, ctx) => {
    const head = (await httpCommands["plugin:http|fetch_send"](args, ctx)) as object;
    return { ...head, markLast: marked.has(Number(args.rid)) };
  },
  "plugin:http|fetch_read_body": async (args, ctx) => {
    const piece = (await httpCommands["plugin:http|fetch_read_body"](args, ctx)) as Uint8Array;
    if (!marked.has(Number(args.rid))) return piece;
    // The mark goes on the next piece when this one is not known to be the last.
    const out = new Uint8Array(piece.byteLength + 1);
    out.set(piece);
    out[piece.byteLength] = piece.byteLength === 0 ? 1 : 0;
    return out;
  },
};

const waitFor = async (ready: () => boolean) => {
  for (let i = 0; i < 500 && !ready(); i++) await new Promise((r) => setTimeout(r, 5));
};

describe.each([
  ["a host that starts requests on fetch_send", {}],
  ["a host that starts requests given send and marks the last piece", nativeLike],
])("fetch through the HTTP plugin, %s", (_, commands) => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost({ commands });
    seen.length = 0;
  });

  it("sends method, caller-set headers and binary bytes unchanged and answers the response", async () => {
    const payload = new Uint8Array(70_000).map((_, i) => (i * 7) & 0xff);
    const res = await fetch(`${base}/echo`, {
      method: "PUT",
      headers: { "Content-Range": "bytes 0-69999/140000", "User-Agent": "Hymnarion-test" },
      body: payload,
    });
    expect(res.status).toBe(201);
    expect(res.headers.get("x-reply")).toBe("yes");
    // Compared whole: an element-wise comparison of 70,000 bytes is slow on a busy machine.
    expect(Buffer.from(await res.arrayBuffer()).equals(Buffer.from(payload))).toBe(true);
    expect(seen[0].method).toBe("PUT");
    expect(seen[0].headers["content-range"]).toBe("bytes 0-69999/140000");
    expect(seen[0].headers["user-agent"]).toBe("Hymnarion-test");
    // Without a signal the host is asked to start the request at once.
    expect(host.calls.find((c) => c.cmd === "plugin:http|fetch")?.args.send).toBe(true);
  });

  it("gives 4xx answers and redirects as responses, and streams large bodies", async () => {
    const missing = await fetch(`${base}/missing`);
    expect([missing.status, missing.statusText, await missing.text()]).toEqual([404, "Not Found", "no such row"]);

    const manual = await fetch(`${base}/moved`, { redirect: "manual" });
    expect(manual.status).toBe(302);
    const followed = await fetch(`${base}/moved`);
    expect(followed.status).toBe(404);

    const res = await fetch(`${base}/big`);
    expect(Buffer.from(await res.arrayBuffer()).equals(big)).toBe(true);

    const empty = await fetch(`${base}/nothing`, { method: "DELETE" });
    expect(empty.status).toBe(204);
    expect(await empty.text()).toBe("");
  });

  it("reads a body's first piece small, the rest whole", async () => {
    const res = await fetch(`${base}/big`);
    expect(Buffer.from(await res.arrayBuffer()).equals(big)).toBe(true);
    const reads = host.calls.filter((c) => c.cmd === "plugin:http|fetch_read_body").map((c) => c.args.limit);
    expect(reads[0]).toBe(64 * 1024);
    expect(reads.slice(1).every((limit) => limit === undefined)).toBe(true);
  });

  it("rejects with the scope's message for a refused address, and with an error for a failed request", async () => {
    await expect(fetch("https://unlisted.example/x")).rejects.toThrow(
      "url not allowed on the configured scope: https://unlisted.example/x",
    );
    const dead = createServer();
    await new Promise<void>((resolve) => dead.listen(0, "127.0.0.1", resolve));
    const port = (dead.address() as AddressInfo).port;
    await new Promise((resolve) => dead.close(resolve));
    const failed = await fetch(`http://127.0.0.1:${port}/x`).catch((e: unknown) => e);
    expect(failed).toBeInstanceOf(Error);
  });

  it("an abort cancels a waiting request and a body being read", async () => {
    const waiting = new AbortController();
    const pending = fetch(`${base}/hang`, { signal: waiting.signal });
    await waitFor(() => seen.some((s) => s.url === "/hang"));
    waiting.abort();
    await expect(pending).rejects.toThrow("Request cancelled");
    await waitFor(() => closedEarly > 0);
    expect(closedEarly).toBeGreaterThan(0);

    const reading = new AbortController();
    const res = await fetch(`${base}/trickle`, { signal: reading.signal });
    const reader = res.body!.getReader();
    expect(new TextDecoder().decode((await reader.read()).value)).toBe("first");
    const next = reader.read();
    reading.abort();
    await expect(next).rejects.toThrow("Request cancelled");

    const already = new AbortController();
    already.abort();
    await expect(fetch(`${base}/echo`, { signal: already.signal })).rejects.toThrow("Request cancelled");
    // A request that a signal may cancel is started apart, so that it can be cancelled before its head.
    const created = host.calls.filter((c) => c.cmd === "plugin:http|fetch");
    expect(created.map((c) => c.args.send)).toEqual([undefined, undefined]);
  });
});

describe("a marked body", () => {
  it("ends with the piece marked last, without a read for the end", async () => {
    const pieces = [Uint8Array.of(0x68, 0x69, 0), Uint8Array.of(0x21, 1)];
    const host = installFakeHost({
      commands: {
        "plugin:http|fetch": () => ({
          status: 200,
          statusText: "OK",
          url: `${base}/x`,
          headers: [],
          rid: 7,
          markLast: true,
        }),
        "plugin:http|fetch_read_body": () => {
          const piece = pieces.shift();
          if (!piece) throw "resource id 7 is invalid";
          return piece;
        },
      },
    });
    expect(await (await fetch(`${base}/x`)).text()).toBe("hi!");
    expect(host.calls.filter((c) => c.cmd === "plugin:http|fetch_read_body")).toHaveLength(2);
    expect(host.calls.some((c) => c.cmd === "plugin:http|fetch_cancel_body")).toBe(false);
  });
});
