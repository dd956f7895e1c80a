// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { YoutubeSearchResult } from "../../media";
import { SearchController, type SearchState } from "./searchController";

const result = (id: string): YoutubeSearchResult => ({
  id,
  title: id,
  channel: "c",
  duration: 1,
  webpage_url: `u/${id}`,
});

function setup(search: (text: string) => Promise<YoutubeSearchResult[]>) {
  const states: SearchState[] = [];
  const searchYoutube = vi.fn(search);
  const report = vi.fn();
  const controller = new SearchController({ searchYoutube, onChange: (s) => states.push(s), report });
  return { controller, searchYoutube, report, last: () => states[states.length - 1] };
}

describe("search as the user types", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("searches nothing under two characters, blanks included", async () => {
    const { controller, searchYoutube } = setup(async () => []);
    for (const text of ["a", "  ", " b "]) controller.textChanged(text);
    await vi.advanceTimersByTimeAsync(2000);
    expect(searchYoutube).not.toHaveBeenCalled();
  });

  it("waits 500 ms after the last keystroke; ab, abc, ab searches ab once", async () => {
    const { controller, searchYoutube, last } = setup(async (t) => [result(t)]);
    controller.textChanged("ab");
    await vi.advanceTimersByTimeAsync(300);
    controller.textChanged("abc");
    await vi.advanceTimersByTimeAsync(300);
    controller.textChanged("ab");
    await vi.advanceTimersByTimeAsync(499);
    expect(searchYoutube).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(searchYoutube.mock.calls).toEqual([["ab"]]);
    expect(last()).toEqual({ results: [result("ab")], searching: false, status: "none" });
    controller.textChanged("ab");
    await vi.advanceTimersByTimeAsync(1000);
    expect(searchYoutube).toHaveBeenCalledTimes(1);
    controller.searchNow("ab");
    expect(searchYoutube).toHaveBeenCalledTimes(2);
  });

  it("drops the answer of an older search that arrives after a newer one", async () => {
    const answers: Record<string, (r: YoutubeSearchResult[]) => void> = {};
    const { controller, last } = setup((text) => new Promise((resolve) => (answers[text] = resolve)));
    controller.searchNow("first");
    controller.searchNow("second");
    answers.second([result("new")]);
    await Promise.resolve();
    answers.first([result("old")]);
    await vi.advanceTimersByTimeAsync(0);
    expect(last().results).toEqual([result("new")]);
  });

  it("retries once at once, reporting each failure, then shows the failure", async () => {
    const { controller, searchYoutube, report, last } = setup(async () => Promise.reject(new Error("down")));
    controller.searchNow("hino");
    await vi.advanceTimersByTimeAsync(0);
    expect(searchYoutube).toHaveBeenCalledTimes(2);
    expect(report.mock.calls.map((c) => c[1])).toEqual([1, 2]);
    expect(last()).toEqual({ results: [], searching: false, status: "failed" });
  });

  it("an empty answer shows the empty status; a reset drops a pending delay and a running search", async () => {
    let resolve: (r: YoutubeSearchResult[]) => void = () => {};
    const { controller, searchYoutube, last } = setup(() => new Promise((r) => (resolve = r)));
    controller.searchNow("abc");
    controller.reset();
    resolve([result("late")]);
    await vi.advanceTimersByTimeAsync(0);
    expect(last()).toEqual({ results: [], searching: false, status: "none" });
    controller.textChanged("xyz");
    controller.reset();
    await vi.advanceTimersByTimeAsync(1000);
    expect(searchYoutube).toHaveBeenCalledTimes(1);

    const empty = setup(async () => []);
    empty.controller.searchNow("nada");
    await vi.advanceTimersByTimeAsync(0);
    expect(empty.last().status).toBe("empty");
  });
});
