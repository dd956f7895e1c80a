import { beforeEach, describe, expect, it } from "vitest";
import { installFakeHost } from "../test/fake-host";
import { getDatabase, getLastSync, resetDatabaseForTests, setLastSync } from "./database";

beforeEach(() => {
  installFakeHost();
  resetDatabaseForTests();
});

describe("the local database handle", () => {
  it("gives concurrent callers the one handle, with foreign keys on", async () => {
    const [a, b] = await Promise.all([getDatabase(), getDatabase()]);
    expect(a).toBe(b);
    expect(await a.select("PRAGMA foreign_keys")).toEqual([{ foreign_keys: 1 }]);
  });

  it("answers every later call with the same failure when the load failed, without loading again", async () => {
    let loads = 0;
    installFakeHost({
      commands: {
        "plugin:sql|load": () => {
          loads++;
          throw "unable to open database file";
        },
      },
    });
    await expect(getDatabase()).rejects.toBe("unable to open database file");
    await expect(getLastSync("org-a")).rejects.toBe("unable to open database file");
    expect(loads).toBe(1);
  });

  it("keeps one mark per organisation and answers null for one never synchronised", async () => {
    expect(await getLastSync("org-a")).toBeNull();
    await setLastSync("org-b", "2026-01-01T00:00:00.000Z");
    await setLastSync("org-a", "2026-02-01T00:00:00.000Z");
    await setLastSync("org-a", "2026-03-01T00:00:00.000Z");
    expect(await getLastSync("org-a")).toBe("2026-03-01T00:00:00.000Z");
    expect(await getLastSync("org-b")).toBe("2026-01-01T00:00:00.000Z");
  });
});
