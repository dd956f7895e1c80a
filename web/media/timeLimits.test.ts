// The waits users see, pinned to their values: each module's tests use its own constant, so a
// wrong value would fail nothing there.
import { describe, expect, it } from "vitest";
import { DOCK_EXIT_MS } from "./components/DownloadsDock";
import { DOWNLOAD_TIME_LIMIT_MS } from "./downloadRunner";

describe("time limits", () => {
  it.each([
    ["a download is ended after three minutes", DOWNLOAD_TIME_LIMIT_MS, 180_000],
    ["the downloads dock's exit lasts 200 ms", DOCK_EXIT_MS, 200],
  ])("%s", (_what, value, expected) => {
    expect(value).toBe(expected);
  });
});
