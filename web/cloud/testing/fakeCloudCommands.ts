// The four native file commands of cloud backup on the fake host, over real files: digest,
// size, rename and a streamed download with progress messages that answers its bytes' digest.
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, renameSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import type { FakeHost } from "../../test/fake-host";

const sha256 = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");

export function installCloudCommands(host: FakeHost): void {
  host.registerCommand("cloud_storage_hash_file", (args) => sha256(readFileSync(String(args.path))));
  host.registerCommand("cloud_storage_file_size", (args) => statSync(String(args.path)).size);
  host.registerCommand("cloud_storage_rename_file", (args) => {
    renameSync(String(args.from), String(args.to));
    return null;
  });
  host.registerCommand("cloud_storage_download_to_file", async (args, ctx) => {
    const send = ctx.channel(args.onProgress);
    const response = await fetch(String(args.url), { headers: (args.headers as Record<string, string> | null) ?? {} });
    if (!response.ok) throw `HTTP ${response.status}`;
    const bytes = new Uint8Array(await response.arrayBuffer());
    const dest = String(args.destPath);
    mkdirSync(path.dirname(dest), { recursive: true });
    writeFileSync(dest, bytes);
    const declared = Number(response.headers.get("content-length") ?? 0);
    send({ downloaded: bytes.length, total: Math.max(declared, bytes.length) });
    return { bytes: bytes.length, sha256: sha256(bytes) };
  });
}
