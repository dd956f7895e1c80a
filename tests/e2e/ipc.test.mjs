// Channels and answers keep their order end to end: every progress message of a download
// reaches the page before the command's answer, which carries the written file's digest.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { readFileSync, statSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { startProgram } from "./harness.mjs";

let s;
let server;
const size = 24 * 1024 * 1024;

before(async () => {
  server = createServer((req, res) => {
    res.writeHead(200, { "Content-Length": String(size), "Content-Type": "application/octet-stream" });
    const chunk = Buffer.alloc(256 * 1024, 7);
    let sent = 0;
    const pump = () => {
      while (sent < size) {
        sent += chunk.length;
        if (!res.write(chunk)) return res.once("drain", () => setTimeout(pump, 5));
      }
      res.end();
    };
    pump();
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  s = await startProgram();
  await s.waitFor(() => s.execute("return document.readyState === 'complete' && !!window.__HYM_IPC__"));
});
after(async () => {
  await s?.close();
  server?.close();
});

test("progress messages arrive in order and before the answer", async () => {
  const dest = path.join(s.env.XDG_DATA_HOME, "com.hymnarion.app", "audio", "restored.mp3");
  const url = `http://127.0.0.1:${server.address().port}/file`;
  const result = await s.executeAsync(
    `const done = arguments[arguments.length - 1];
     const ipc = window.__HYM_IPC__;
     const seen = [];
     let answered = false, lateMessages = 0;
     const id = ipc.transformCallback((m) => { if (answered) lateMessages++; seen.push(m); });
     ipc.invoke("cloud_storage_download_to_file",
                { url: arguments[0], destPath: arguments[1], headers: null, onProgress: "__CHANNEL__:" + id })
       // A message sent before the answer but delivered after it would arrive ahead of the
       // answer to a later call, which goes out through the same queue.
       .then((answer) => { answered = true; return ipc.invoke("plugin:app|version", {}).then(() => done({ answer, seen, lateMessages })); },
             (error) => done({ error: String(error) }));`,
    [url, dest],
  );
  assert.equal(result.error, undefined);
  assert.equal(result.answer.bytes, size);
  assert.equal(result.lateMessages, 0);
  assert.ok(result.seen.length >= 1);
  for (let i = 1; i < result.seen.length; i++) assert.ok(result.seen[i].downloaded >= result.seen[i - 1].downloaded);
  const last = result.seen.at(-1);
  assert.equal(last.downloaded, size);
  assert.ok(last.total >= size);
  assert.ok(result.seen.every((m) => m.downloaded > 0));
  assert.equal(statSync(dest).size, size);
  assert.equal(result.answer.sha256, createHash("sha256").update(readFileSync(dest)).digest("hex"));
});
