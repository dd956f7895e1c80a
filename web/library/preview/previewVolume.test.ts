import { beforeEach, describe, expect, it } from "vitest";
import { readPreviewVolume } from "./usePreview";

describe("the stored preview volume", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [null, 0.7],
    ["0.35", 0.35],
    ["1.7", 1],
    ["-2", 0],
    ["abc", 0.7],
    ["", 0.7],
    ["Infinity", 0.7],
  ])("%j gives %d", (stored, volume) => {
    if (stored !== null) localStorage.setItem("hymnarion_preview_volume", stored);
    expect(readPreviewVolume()).toBe(volume);
  });
});
