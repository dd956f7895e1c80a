import { describe, expect, it } from "vitest";
import { envelopeId, readEnvelope } from "./procedures";

const id = "0b7e6a58-3c4f-4a51-9a3e-7f3d0d0f5e11";

describe("readEnvelope", () => {
  it.each([
    ["ok true", { data: { ok: true, id }, error: null }, true, null],
    ["ok as text", { data: { ok: "true" }, error: null }, false, null],
    ["ok 1", { data: { ok: 1 }, error: null }, false, null],
    ["no answer", { data: null, error: null }, false, null],
    ["an array", { data: [{ ok: true }], error: null }, false, null],
    ["a refusal", { data: { ok: false, error: "forbidden" }, error: null }, false, "forbidden"],
    ["ok true beside an error", { data: { ok: true }, error: { message: "boom" } }, false, null],
  ])("%s", (_label, result, ok, code) => {
    const outcome = readEnvelope(result);
    expect(outcome.ok).toBe(ok);
    if (!outcome.ok) expect(outcome.code).toBe(code);
  });

  it("tells a transport error from a refusal", () => {
    expect(readEnvelope({ data: null, error: { message: "down" } })).toMatchObject({ ok: false, transport: true });
    expect(readEnvelope({ data: { ok: false, error: "not_found" }, error: null })).toMatchObject({ ok: false, transport: false });
  });
});

describe("envelopeId", () => {
  it.each([
    [{ ok: true, id }, id],
    [{ ok: true }, null],
    [{ ok: true, id: "1; drop" }, null],
    [{ ok: false, error: "forbidden", id }, null],
  ])("%j", (data, expected) => expect(envelopeId(readEnvelope({ data, error: null }))).toBe(expected));
});
