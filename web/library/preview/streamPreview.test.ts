// @vitest-environment node
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { RANGE_BYTES, streamPreview, totalFromContentRange } from "./streamPreview";

const BYTES_PER_SECOND = 1_000_000;
const STREAM = new Uint8Array(RANGE_BYTES * 3 + 12_345).map((_, i) => (i * 7) % 256);

type Mode = "ranges" | "whole" | "no-total";
let mode: Mode = "ranges";
let gate: Promise<void> | null = null;
const requests: string[] = [];
let server: Server;
let base = "";

beforeAll(async () => {
  server = createServer(async (req, res) => {
    const range = req.headers.range ?? "";
    requests.push(range);
    if (gate) await gate;
    if (mode === "whole") {
      res.writeHead(200, { "Content-Length": STREAM.length });
      res.end(Buffer.from(STREAM));
      return;
    }
    const [, a, b] = /bytes=(\d+)-(\d+)/.exec(range) ?? [];
    const from = Number(a);
    const to = Math.min(Number(b), STREAM.length - 1);
    res.writeHead(206, { "Content-Range": `bytes ${from}-${to}/${mode === "no-total" ? "*" : STREAM.length}` });
    res.end(Buffer.from(STREAM.subarray(from, to + 1)));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/audio`;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

/** A media source whose buffer holds bytes as seconds and refuses appends beyond its capacity. */
class FakeSourceBuffer extends EventTarget {
  ranges: [number, number][] = [];
  appended: { at: number; length: number }[] = [];
  bytesHeld = 0;
  nextAt = 0;
  constructor(private capacity: number) {
    super();
  }
  get buffered() {
    const r = this.ranges;
    return { length: r.length, start: (i: number) => r[i][0], end: (i: number) => r[i][1] };
  }
  appendBuffer(bytes: Uint8Array) {
    if (this.bytesHeld + bytes.length > this.capacity) throw new DOMException("full", "QuotaExceededError");
    this.appended.push({ at: this.nextAt, length: bytes.length });
    const start = this.nextAt / BYTES_PER_SECOND;
    const end = (this.nextAt + bytes.length) / BYTES_PER_SECOND;
    const last = this.ranges[this.ranges.length - 1];
    if (last && Math.abs(last[1] - start) < 1e-9) last[1] = end;
    else this.ranges.push([start, end]);
    this.bytesHeld += bytes.length;
    this.nextAt += bytes.length;
    queueMicrotask(() => this.dispatchEvent(new Event("updateend")));
  }
  remove(_start: number, end: number) {
    const first = this.ranges[0];
    const cut = Math.min(end, first[1]) - first[0];
    this.bytesHeld -= Math.round(cut * BYTES_PER_SECOND);
    first[0] = Math.min(end, first[1]);
    if (first[0] >= first[1]) this.ranges.shift();
    queueMicrotask(() => this.dispatchEvent(new Event("updateend")));
  }
}

class FakeMediaSource extends EventTarget {
  readyState: "closed" | "open" | "ended" = "closed";
  buffer: FakeSourceBuffer;
  ended = 0;
  constructor(capacity = Infinity) {
    super();
    this.buffer = new FakeSourceBuffer(capacity);
  }
  open() {
    this.readyState = "open";
    this.dispatchEvent(new Event("sourceopen"));
  }
  addSourceBuffer() {
    return this.buffer as unknown as SourceBuffer;
  }
  endOfStream() {
    this.readyState = "ended";
    this.ended += 1;
  }
  /** Appending again reopens an ended source, as browsers do; the fake's next append goes at the jump. */
  seekAppendsTo(byte: number) {
    this.buffer.nextAt = byte;
    this.readyState = "open";
  }
}

function start(source: FakeMediaSource, currentTime = () => 0) {
  const onError = vi.fn();
  const onBuffered = vi.fn();
  const handle = streamPreview(base, source as unknown as MediaSource, {
    onBuffered,
    getCurrentTime: currentTime,
    onError,
    fetch: (url, init) => fetch(url, init),
    sleep: async () => {},
  });
  return { handle, onError, onBuffered };
}

// Generous: a busy machine slows the loopback server, and the wait ends as soon as the check holds.
const until = (check: () => boolean) => vi.waitFor(() => expect(check()).toBe(true), { timeout: 20000, interval: 5 });

describe("streamPreview against a range server", { timeout: 30_000 }, () => {
  it("fetches in 2 MiB ranges bounded by the Content-Range total, waits for the source to open, and ends", async () => {
    mode = "ranges";
    requests.length = 0;
    const source = new FakeMediaSource();
    const { handle, onError } = start(source);
    await new Promise((r) => setTimeout(r, 20));
    expect(requests).toEqual([]);
    source.open();
    await until(() => source.ended === 1);
    expect(requests).toEqual([
      `bytes=0-${RANGE_BYTES - 1}`,
      `bytes=${RANGE_BYTES}-${2 * RANGE_BYTES - 1}`,
      `bytes=${2 * RANGE_BYTES}-${3 * RANGE_BYTES - 1}`,
      `bytes=${3 * RANGE_BYTES}-${STREAM.length - 1}`,
    ]);
    expect(handle.getTotalSize()).toBe(STREAM.length);
    expect(source.buffer.bytesHeld).toBe(STREAM.length);
    expect(onError).not.toHaveBeenCalled();
  });

  it("a whole-body 200 ends the stream after that body", async () => {
    mode = "whole";
    requests.length = 0;
    const source = new FakeMediaSource();
    source.open();
    start(source);
    await until(() => source.ended === 1);
    expect(requests).toHaveLength(1);
    expect(source.buffer.bytesHeld).toBe(STREAM.length);
  });

  it("without a known total ranges are not bounded", async () => {
    mode = "no-total";
    requests.length = 0;
    const source = new FakeMediaSource();
    source.open();
    const { handle } = start(source);
    await until(() => requests.length >= 2);
    expect(requests[1]).toBe(`bytes=${RANGE_BYTES}-${2 * RANGE_BYTES - 1}`);
    handle.abort();
  });

  it("a jump drops the bytes in flight and continues from the jump", async () => {
    mode = "ranges";
    requests.length = 0;
    let release: () => void = () => {};
    gate = new Promise((r) => (release = r));
    const source = new FakeMediaSource();
    source.open();
    const { handle } = start(source);
    await until(() => requests.length === 1);
    const target = 5_000_000;
    source.seekAppendsTo(target);
    handle.jumpToByte(target + 0.7);
    gate = null;
    release();
    await until(() => source.ended === 1);
    expect(requests[1]).toBe(`bytes=${target}-${target + RANGE_BYTES - 1}`);
    expect(source.buffer.appended[0].at).toBe(target);
    expect(source.buffer.appended.some((a) => a.at === 0)).toBe(false);
  });

  it("a full buffer drops what lies more than 10 s behind the play position and goes on", async () => {
    mode = "ranges";
    requests.length = 0;
    const source = new FakeMediaSource(RANGE_BYTES * 2);
    source.open();
    // Play position 14.5 s: everything before 4.5 s may go.
    const { onError } = start(source, () => 14.5);
    await until(() => source.ended === 1);
    expect(onError).not.toHaveBeenCalled();
    // The first two ranges (0 to 4.19 s) lay wholly behind 4.5 s and were dropped to make room.
    expect(source.buffer.ranges[0][0]).toBeCloseTo((2 * RANGE_BYTES) / BYTES_PER_SECOND, 6);
  });

  it("a seek into evicted data after the last append fetches it again", async () => {
    mode = "ranges";
    const source = new FakeMediaSource();
    source.open();
    const { handle } = start(source);
    await until(() => source.ended === 1);
    requests.length = 0;
    source.seekAppendsTo(0);
    handle.jumpToByte(0);
    await until(() => source.ended === 2);
    expect(requests[0]).toBe(`bytes=0-${RANGE_BYTES - 1}`);
  });

  it("a range failing three times ends the stream with the error", async () => {
    requests.length = 0;
    const source = new FakeMediaSource();
    source.open();
    const onError = vi.fn();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    streamPreview(base, source as unknown as MediaSource, {
      onBuffered: () => {},
      getCurrentTime: () => 0,
      onError,
      fetch: async () => new Response("no", { status: 503 }),
      sleep: async () => {},
    });
    await until(() => onError.mock.calls.length === 1);
    expect(String(onError.mock.calls[0][0])).toContain("HTTP 503");
  });

  it.each([
    ["bytes 0-9/1234", 1234],
    ["bytes 0-9/*", 0],
    [null, 0],
  ])("Content-Range %s gives the total %i", (header, total) => {
    expect(totalFromContentRange(header)).toBe(total);
  });
});
