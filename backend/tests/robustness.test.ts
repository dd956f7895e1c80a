// No single request stops the gateway: what cannot be parsed is a 400, an
// unexpected failure a 500, and the next request is served as usual.
import assert from "node:assert/strict";
import { createServer, type Server } from "node:http";
import { connect } from "node:net";
import { after, describe, test } from "node:test";
import { guardRequest, guardUpgrade } from "../gateway/src/guard.js";
import { admin, ANON_KEY, BACKEND_URL, raw } from "./support.js";

after(() => admin.end());

/** Sends `text` over a fresh connection and answers the status line of the reply. */
function rawRequest(port: number, text: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const socket = connect(port, "127.0.0.1");
    let reply = "";
    socket.on("data", (d) => (reply += d.toString("latin1")));
    socket.on("error", reject);
    socket.on("close", () => resolve(reply.split("\r\n")[0]));
    socket.end(text);
  });
}

const gatewayPort = Number(new URL(BACKEND_URL).port);
const stillServing = async () =>
  assert.equal((await raw("/rest/v1/", { method: "HEAD" })).status, 200, "the gateway still answers");

describe("requests that cannot be parsed", () => {
  const cases: [string, string][] = [
    [
      "an absolute-form address with a port out of range",
      "GET http://a:99999/ HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
    ],
    [
      "an absolute-form REST address with a port out of range",
      `GET http://a:99999/rest/v1/songs?apikey=${ANON_KEY} HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n`,
    ],
    [
      "a websocket upgrade whose address does not parse",
      "GET http://a:99999/realtime/v1/websocket HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
    ],
    ["a request line the HTTP parser refuses", "GET / HTTP/9\r\n\r\n"],
  ];
  for (const [name, text] of cases) {
    test(`${name} answers 400`, async () => {
      assert.match(await rawRequest(gatewayPort, text), /^HTTP\/1\.1 400 /);
      await stillServing();
    });
  }

  test("a malformed percent escape in a REST path is a 400, not a 500", async () => {
    const res = await raw("/rest/v1/songs%E0%A4%A", {});
    assert.equal(res.status, 400);
    assert.equal((await res.json()).code, "PGRST100");
    await stillServing();
  });
});

describe("the guard", () => {
  let server: Server;
  let port: number;

  after(() => new Promise((resolve) => server.close(resolve)));

  test("an unexpected error answers 500, one after the answer began ends that answer, and the next request is served", async () => {
    const quiet = console.error;
    console.error = () => undefined;
    server = createServer(
      (req, res) =>
        void guardRequest(req, res, async () => {
          if (req.url === "/throws") throw new Error("unexpected");
          if (req.url === "/throws-late") {
            res.writeHead(200);
            res.write("partial");
            throw new Error("late");
          }
          res.end("fine");
        }),
    );
    server.on("upgrade", (_req, socket) =>
      guardUpgrade(socket, () => {
        throw new TypeError("broken upgrade");
      }),
    );
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    port = (server.address() as { port: number }).port;
    try {
      const failed = await fetch(`http://127.0.0.1:${port}/throws`);
      assert.equal(failed.status, 500);
      assert.deepEqual(await failed.json(), { message: "Internal error" });
      await assert.rejects(
        fetch(`http://127.0.0.1:${port}/throws-late`).then((r) => r.text()),
        "a cut answer is not passed off as whole",
      );
      assert.match(
        await rawRequest(port, "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"),
        /^HTTP\/1\.1 500 /,
      );
      assert.equal(await (await fetch(`http://127.0.0.1:${port}/`)).text(), "fine");
    } finally {
      console.error = quiet;
    }
  });
});
