// Global set-up of the integration tests: a throw-away backend stand-in on free ports with its
// own data folder, so a stand-in that is already running is not disturbed.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";

const scripts = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../backend/scripts");

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() =>
        typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port")),
      );
    });
    server.on("error", reject);
  });
}

declare module "vitest" {
  export interface ProvidedContext {
    backendUrl: string;
  }
}

export default async function setup(project: TestProject) {
  const data = mkdtempSync(path.join(tmpdir(), "hym-web-integration-"));
  const env = {
    ...process.env,
    HYM_BACKEND_DATA: data,
    HYM_BACKEND_PORT: String(await freePort()),
    HYM_PG_PORT: String(await freePort()),
  };
  execFileSync("bash", [path.join(scripts, "start.sh")], { env, stdio: "inherit" });
  project.provide("backendUrl", `http://127.0.0.1:${env.HYM_BACKEND_PORT}`);
  return () => {
    try {
      execFileSync("bash", [path.join(scripts, "stop.sh")], { env, stdio: "inherit" });
    } finally {
      rmSync(data, { recursive: true, force: true });
    }
  };
}
