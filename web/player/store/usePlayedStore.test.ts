import { beforeEach, describe, expect, it, vi } from "vitest";
import { loadPlayedMarks, PLAYED_STORAGE_KEY, usePlayedStore } from "./usePlayedStore";

const stored = () => JSON.parse(localStorage.getItem(PLAYED_STORAGE_KEY) ?? "null");
const storage = (text: string | null) => ({ getItem: () => text });

describe("usePlayedStore", () => {
  beforeEach(() => {
    localStorage.clear();
    usePlayedStore.setState({ playedByPlaylist: {} });
    vi.restoreAllMocks();
  });

  it("marks a song once per service, in order, and writes only on a change", () => {
    const write = vi.spyOn(Storage.prototype, "setItem");
    const { markPlayed } = usePlayedStore.getState();
    markPlayed("p1", "s1");
    markPlayed("p1", "s1");
    markPlayed("p1", "s2");
    markPlayed("p2", "s1");
    expect(write).toHaveBeenCalledTimes(3);
    expect(stored()).toEqual({ p1: ["s1", "s2"], p2: ["s1"] });
  });

  it("unmarking the last song removes the service's key; unmarking an unmarked song writes nothing", () => {
    const { markPlayed, unmarkPlayed } = usePlayedStore.getState();
    markPlayed("p1", "s1");
    markPlayed("p2", "s1");
    const write = vi.spyOn(Storage.prototype, "setItem");
    unmarkPlayed("p1", "s9");
    unmarkPlayed("p9", "s1");
    expect(write).not.toHaveBeenCalled();
    unmarkPlayed("p1", "s1");
    expect(stored()).toEqual({ p2: ["s1"] });
    expect(usePlayedStore.getState().playedByPlaylist).toEqual({ p2: ["s1"] });
  });

  it("keeps the marks in memory when the storage refuses the write", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    usePlayedStore.getState().markPlayed("p1", "s1");
    expect(usePlayedStore.getState().playedByPlaylist).toEqual({ p1: ["s1"] });
  });

  it.each([
    ["missing", null, {}],
    ["empty", "", {}],
    ["not JSON", "{p1:", {}],
    ["a number", "42", {}],
    ["a string", '"p1"', {}],
    ["null", "null", {}],
    ["an array", '["s1"]', {}],
    ["a valid map", '{"p1":["s1","s2"]}', { p1: ["s1", "s2"] }],
    ["values that are not lists", '{"p1":"s1","p2":{"0":"s1"},"p3":["s1"]}', { p3: ["s1"] }],
    ["lists with other items", '{"p1":["s1",7,null,{"x":1},"s2","s1"]}', { p1: ["s1", "s2"] }],
    ["a list left empty", '{"p1":[],"p2":[3]}', {}],
    ["a prototype key", '{"__proto__":["s1"],"p1":["s2"]}', { p1: ["s2"] }],
  ])("stored text that is %s loads as the valid marks only", (_name, text, marks) => {
    const loaded = loadPlayedMarks(storage(text));
    expect(loaded).toEqual(marks);
    expect(Object.getPrototypeOf(loaded)).toBe(Object.prototype);
  });

  it("a web view that refuses the page its storage loads as no marks", () => {
    const refused = vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new DOMException("The operation is insecure.", "SecurityError");
    });
    expect(loadPlayedMarks()).toEqual({});
    refused.mockRestore();
  });

  it("a storage that cannot be read loads as no marks", () => {
    const broken = {
      getItem: () => {
        throw new Error("SecurityError");
      },
    };
    expect(loadPlayedMarks(broken)).toEqual({});
  });
});
