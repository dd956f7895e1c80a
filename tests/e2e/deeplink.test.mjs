// A second start with a "hymnarion:" address hands it to the running program's page.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { after, before, test } from "node:test";

import { program, startProgram } from "./harness.mjs";

let s;
before(async () => {
  s = await startProgram();
  await s.waitFor(() => s.execute("return document.readyState === 'complete' && !!window.__HYM_IPC__"));
  const listening = await s.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__deepLinks = [];
     const ipc = window.__HYM_IPC__;
     ipc.invoke("plugin:event|listen", { event: "deep-link://new-url", target: { kind: "Any" } }).then(() => {
       ipc.addListener("deep-link://new-url", (e) => window.__deepLinks.push(e.payload));
       done(true);
     }, (e) => done(String(e)));`,
  );
  assert.equal(listening, true);
});
after(async () => {
  await s?.close();
});

function secondStart(arg, limitMs) {
  return new Promise((resolve) => {
    const child = spawn(program, [arg], { env: { ...process.env, ...s.env }, stdio: "ignore" });
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      resolve({ exited: false });
    }, limitMs);
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve({ exited: true, code });
    });
  });
}

test("the address reaches the running page as exactly that list, and the second start ends", async () => {
  const address = "hymnarion://oauth-success?org_id=abc";
  const started = await secondStart(address, 10000);
  assert.deepEqual(started, { exited: true, code: 0 });
  const links = await s.waitFor(() => s.execute("return window.__deepLinks.length && window.__deepLinks"), {
    what: "the deep-link event",
  });
  assert.deepEqual(links, [[address]]);
});
