import { beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../test/fake-host";
import { Database } from "./sql";

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost({ migrations: [] });
});

describe("Database.select", () => {
  it("asks for the compact answer and hands its callers one object per row", async () => {
    const db = await Database.load("sqlite:rows.db");
    await db.execute("CREATE TABLE t (i INTEGER, s TEXT, n TEXT)");
    await db.execute("INSERT INTO t VALUES (?, ?, ?), (?, ?, ?)", [1, "um", null, 2, "dois", "x"]);
    const cases: [string, unknown[], Record<string, unknown>[]][] = [
      [
        "SELECT * FROM t ORDER BY i",
        [],
        [
          { i: 1, s: "um", n: null },
          { i: 2, s: "dois", n: "x" },
        ],
      ],
      ["SELECT s FROM t WHERE i = ?", [2], [{ s: "dois" }]],
      ["SELECT 1 AS a, 2 AS b, 3 AS a", [], [{ a: 3, b: 2 }]],
      ["SELECT * FROM t WHERE i > ?", [9], []],
    ];
    for (const [query, values, rows] of cases) await expect(db.select(query, values)).resolves.toEqual(rows);
    const selects = host.calls.filter((c) => c.cmd === "plugin:sql|select");
    expect(selects.every((c) => c.args.columnar === true)).toBe(true);
  });
});
