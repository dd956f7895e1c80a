import { describe, expect, it } from "vitest";
import { envelopeOutcome } from "../core";
import { envelopeId } from "./procedures";

const id = "0b7e6a58-3c4f-4a51-9a3e-7f3d0d0f5e11";

describe("envelopeId", () => {
  it.each([
    [{ ok: true, id }, id],
    [{ ok: true }, null],
    [{ ok: true, id: "1; drop" }, null],
    [{ ok: false, error: "forbidden", id }, null],
  ])("%j", (data, expected) => expect(envelopeId(envelopeOutcome({ data, error: null }))).toBe(expected));
});
