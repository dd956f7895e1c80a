// Binary bodies cross the IPC as raw bytes in both directions.
import assert from "node:assert/strict";
import { readFileSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { startProgram } from "./harness.mjs";

let s;
before(async () => {
  s = await startProgram();
  await s.waitFor(() => s.execute("return document.readyState === 'complete' && !!window.__HYM_IPC__"));
});
after(async () => {
  await s?.close();
});

test("a file's bytes are written and read back through the binary transport unchanged", async () => {
  const dir = path.join(s.env.XDG_DATA_HOME, "com.hymnarion.app", "audio");
  mkdirSync(dir, { recursive: true });
  const source = path.join(dir, "in.bin");
  const bytes = Buffer.alloc(3 * 1024 * 1024 + 17);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) & 0xff;
  writeFileSync(source, bytes);
  const copy = path.join(dir, "out.bin");
  const result = await s.executeAsync(
    `const done = arguments[arguments.length - 1];
     const ipc = window.__HYM_IPC__;
     (async () => {
       const data = await ipc.invoke("plugin:fs|read_file", { path: arguments[0] }, { binary: true });
       if (!(data instanceof Uint8Array)) return { error: "not bytes: " + Object.prototype.toString.call(data) };
       await ipc.invoke("plugin:fs|write_file", { path: arguments[1] }, { body: data });
       return { length: data.length, first: data[0], last: data[data.length - 1] };
     })().then(done, (e) => done({ error: String(e) }));`,
    [source, copy],
  );
  assert.equal(result.error, undefined);
  assert.equal(result.length, bytes.length);
  assert.ok(readFileSync(copy).equals(bytes));
});

test("a refused binary call rejects with the host's message", async () => {
  const outside = path.join(s.env.HOME, "Desktop", "x.bin");
  const result = await s.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__HYM_IPC__.invoke("plugin:fs|read_file", { path: arguments[0] }, { binary: true })
       .then(() => done({ ok: true }), (e) => done({ error: String(e) }));`,
    [outside],
  );
  assert.equal(result.error, `forbidden path: ${outside}`);
});
