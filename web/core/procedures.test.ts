import { describe, expect, it } from "vitest";
import { envelopeOutcome } from "./procedures";

describe("a procedure answer", () => {
  it.each([
    ["ok true", { data: { ok: true, id: "x" }, error: null }, { ok: true }],
    ["ok as text", { data: { ok: "true" }, error: null }, { ok: false, callFailed: false, code: null }],
    ["ok as 1", { data: { ok: 1 }, error: null }, { ok: false, callFailed: false, code: null }],
    [
      "refusal",
      { data: { ok: false, error: "forbidden" }, error: null },
      { ok: false, callFailed: false, code: "forbidden" },
    ],
    ["ok true beside an error code", { data: { ok: true, error: "forbidden" }, error: null }, { ok: true }],
    ["no answer", { data: null, error: null }, { ok: false, callFailed: false, code: null }],
    ["a list", { data: [{ ok: true }], error: null }, { ok: false, callFailed: false, code: null }],
    [
      "oversized code",
      { data: { ok: false, error: "x".repeat(500) }, error: null },
      { ok: false, callFailed: false, code: null },
    ],
    ["call error", { data: null, error: { message: "fetch failed" } }, { ok: false, callFailed: true, code: null }],
    [
      "ok true beside a call error",
      { data: { ok: true }, error: { message: "boom" } },
      { ok: false, callFailed: true, code: null },
    ],
  ])("%s", (_, result, expected) => {
    expect(envelopeOutcome(result)).toMatchObject(expected);
  });
});
