import path from "node:path";
import { symlinkSync, writeFileSync } from "node:fs";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Channel, invoke, listen } from "../../platform/ipc";
import { Database } from "../../platform/sql";
import * as fs from "../../platform/fs";
import { BaseDirectory, appLocalDataDir, basename, extname, join } from "../../platform/path";
import { exit, relaunch } from "../../platform/process";
import { getCurrentWindow } from "../../platform/window";
import { installFakeHost, readMigrations, registerCommand, type FakeHost } from "./index";

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});
afterEach(() => host.dispose());

describe("the fake host's SQL plugin", () => {
  it("loads the real migrations once and answers typed rows", async () => {
    const db = await Database.load("sqlite:hymnarion.db");
    const versions = await db.select<{ version: number; success: number }[]>(
      "SELECT version, success FROM _hym_migrations ORDER BY version",
    );
    expect(versions.map((v) => v.version)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect(versions.every((v) => v.success === 1)).toBe(true);
    await Database.load("sqlite:hymnarion.db");
    expect(await db.select("PRAGMA foreign_keys")).toEqual([{ foreign_keys: 1 }]);

    const result = await db.execute("INSERT INTO analytics_queue (payload) VALUES (?)", [{ event: "x" }]);
    expect(result).toEqual({ rowsAffected: 1, lastInsertId: 1 });
    expect(await db.select("SELECT id, payload, NULL AS n, 1.5 AS r FROM analytics_queue")).toEqual([
      { id: 1, payload: '{"event":"x"}', n: null, r: 1.5 },
    ]);
    await expect(db.execute("INSERT INTO song_groups (song_id, group_id) VALUES ('a', 'b')")).rejects.toBe(
      "FOREIGN KEY constraint failed",
    );
  });

  it("refuses a database whose applied migration was changed", async () => {
    await Database.load("sqlite:hymnarion.db");
    const changed = readMigrations().map((m) => (m.version === 2 ? { ...m, sql: m.sql.replace("\r\n", "\n") } : m));
    // The same files, opened by a build whose version 2 differs by one line end.
    host = installFakeHost({ root: host.folders.root, migrations: changed });
    await expect(Database.load("sqlite:hymnarion.db")).rejects.toBe(
      "migration 2 was previously applied but has been modified",
    );
  });
});

describe("the fake host's fs and path plugins", () => {
  it("work inside the application's folders", async () => {
    const dir = await join(await appLocalDataDir(), "audio");
    expect(dir).toBe(path.join(host.folders.AppLocalData, "audio"));
    expect(await fs.exists(dir)).toBe(false);
    await fs.mkdir(dir, { recursive: true });
    const file = await join(dir, "song.m4a");
    const bytes = new Uint8Array([0, 1, 2, 255]);
    await fs.writeFile(file, bytes);
    expect(await fs.readFile(file)).toEqual(bytes);
    expect((await fs.stat(file)).size).toBe(4);
    await fs.rename(file, `${file}.partial`);
    expect((await fs.readDir(dir)).map((e) => e.name)).toEqual(["song.m4a.partial"]);
    await fs.mkdir(host.folders.AppConfig, { recursive: true });
    await fs.writeTextFile("notes.txt", "a\nb", { baseDir: BaseDirectory.AppConfig });
    expect(await fs.readTextFile("notes.txt", { baseDir: BaseDirectory.AppConfig })).toBe("a\nb");
    await fs.remove(dir, { recursive: true });
    expect(await fs.exists(dir)).toBe(false);
    expect(await basename("/a/b.mp3", ".mp3")).toBe("b");
    expect(await extname("/a/b.mp3")).toBe("mp3");
  });

  it("refuses paths outside the scope with the host's message", async () => {
    const local = host.folders.AppLocalData;
    await fs.mkdir(local, { recursive: true });
    symlinkSync(host.folders.home, path.join(local, "link"));
    writeFileSync(path.join(host.folders.home, "secret"), "x");
    const refused = [
      path.join(host.folders.Desktop, "a.txt"),
      path.join(local, "..", "..", "..", "secret"),
      path.join(local, "link", "secret"),
      path.join(local, "%2e%2e", "%2e%2e", "%2e%2e", "secret"),
      "relative.txt",
    ];
    for (const p of refused) await expect(fs.readTextFile(p)).rejects.toBe(`forbidden path: ${p}`);
  });
});

describe("the fake bridge", () => {
  it("runs registered commands with channels, bodies and events", async () => {
    registerCommand("ensure_thing", async (args, ctx) => {
      const send = ctx.channel(args.onProgress);
      send({ downloaded: 1, total: 2 });
      return { size: ctx.body?.length ?? 0 };
    });
    const seen: unknown[] = [];
    const onProgress = new Channel((m) => seen.push(m));
    const answer = await invoke("ensure_thing", { onProgress }, { body: new Uint8Array(3) });
    expect(seen).toEqual([{ downloaded: 1, total: 2 }]);
    expect(answer).toEqual({ size: 3 });
    await expect(invoke("nothing_here")).rejects.toBe("Command nothing_here not found");

    const events: unknown[] = [];
    await listen("media-next", (e) => events.push(e.payload));
    host.emit("media-next", { held: false });
    expect(events).toEqual([{ held: false }]);

    await getCurrentWindow().setFocus();
    await relaunch();
    await exit(3);
    expect(host.process).toEqual({ exitCode: 3, restarts: 1 });
  });

  it("refuses plugin commands from a window other than main", async () => {
    host = installFakeHost({ windowLabel: "other" });
    await expect(Database.load("sqlite:hymnarion.db")).rejects.toBe("Command plugin:sql|load not allowed by ACL");
  });
});
