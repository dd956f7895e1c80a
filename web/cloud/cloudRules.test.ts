import { describe, expect, it } from "vitest";
import { canTransitionBackup } from "./backupStatus";
import { isTransientUploadError, isInvalidGrant } from "./backupWorker";
import { progressPercent, restoredExtension } from "./cloudDownload";
import { edgeFunctionError } from "./cloudStorageClient";
import { parseDeepLink } from "./deepLinks";
import { estimateMigrationMinutes, formatStorageSize, formatTransferSize, relativeCheckTime } from "./formatting";
import { permissionErrorMessage } from "./useCloudStorageStore";

const OK = { kind: "oauth-success", orgId: "abc" };

describe("deep links of the sign-in", () => {
  it.each([
    ["hymnarion://oauth-success?org_id=abc", OK],
    ["hymnarion://oauth-success/?org_id=abc&x=1", OK],
    ["hymnarion://oauth-success?org_id=abc#top", OK],
    ["hymnarion://oauth-success?org_id=a%20b", { kind: "oauth-success", orgId: "a b" }],
    ["hymnarion://oauth-success?org_id=a+b", { kind: "oauth-success", orgId: "a b" }],
    ["hymnarion://oauth-success?org_id=first&org_id=second", { kind: "oauth-success", orgId: "first" }],
    ["hymnarion://oauth-success", null],
    ["hymnarion://oauth-success?org_id=", null],
    ["hymnarion://oauth-failure?org_id=abc", null],
    ["hymnarion://oauth-success:1?org_id=abc", null],
    ["hymnarion://OAUTH-SUCCESS?org_id=abc", null],
    ["HYMNARION://oauth-success?org_id=abc", null],
    ["hymnarion:oauth-success?org_id=abc", null],
    ["https://oauth-success/?org_id=abc", null],
    ["hymnarion://[bad", null],
  ])("%s", (address, expected) => {
    expect(parseDeepLink(address)).toEqual(expected);
  });
});

describe("which upload failures pass", () => {
  it.each([
    ["Upload failed after 5 retries (status 503)", true],
    ["Upload failed after 5 retries (status 429)", true],
    ["Upload failed: 404 not found", false],
    ["Upload failed: 400 bad", false],
    ["got 404 then 503", true],
    ["Not authenticated", false],
    ["Edge function error", false],
    ["Upload aborted", false],
    ["Invalid backup_status transition: no_account -> uploaded", false],
    ["Network request failed", true],
    ["fetch failed", true],
    ["read ECONNRESET", true],
    ["Connection refused", true],
    ["code 5030 is not a status", false],
    ["x503 glued to a letter", false],
    ["status_503", false],
  ])("%s → %s", (text, transient) => {
    expect(isTransientUploadError(new Error(text))).toBe(transient);
  });

  it("a refused grant is told by its code or its text", () => {
    expect(isInvalidGrant(Object.assign(new Error("anything"), { code: "invalid_grant" }))).toBe(true);
    expect(isInvalidGrant("provider said invalid_grant")).toBe(true);
    expect(isInvalidGrant(new Error("Invalid_Grant"))).toBe(false);
  });
});

describe("backup status transitions", () => {
  const all = ["pending", "uploaded", "failed", "no_account"];
  const allowed = new Set([
    "pending>uploaded",
    "pending>failed",
    "pending>no_account",
    "uploaded>pending",
    "uploaded>failed",
    "failed>pending",
    "failed>uploaded",
    "no_account>pending",
  ]);
  it.each(all.flatMap((from) => all.filter((to) => to !== from).map((to) => [from, to])))("%s → %s", (from, to) => {
    expect(canTransitionBackup(from, to)).toBe(allowed.has(`${from}>${to}`));
  });
  it("a status outside the table allows nothing", () => {
    expect(canTransitionBackup("weird", "pending")).toBe(false);
    expect(canTransitionBackup("__proto__", "pending")).toBe(false);
  });
});

describe("sizes, times and estimates", () => {
  it.each([
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1_572_864, "2 MB"],
    [1_610_612_736, "1.5 GB"],
    [10_737_418_240, "10 GB"],
    [0, "0 B"],
  ])("storage size %d → %s", (bytes, text) => expect(formatStorageSize(bytes)).toBe(text));

  it.each([
    [0, "0 KB"],
    [1536, "2 KB"],
    [1_048_576, "1 MB"],
    [12_884_901_888, "12.0 GB"],
  ])("transfer size %d → %s", (bytes, text) => expect(formatTransferSize(bytes)).toBe(text));

  const now = new Date("2026-01-01T12:00:00Z");
  const ago = (s: number) => new Date(now.getTime() - s * 1000).toISOString();
  it.each([
    [59, "agora mesmo"],
    [60, "há 1 min"],
    [3599, "há 59 min"],
    [3600, "há 1 h"],
    [90_000, "há 1 d"],
  ])("checked %d s ago → %s", (s, text) => expect(relativeCheckTime(ago(s), now)).toBe(text));

  it.each([
    [0, 1],
    [(60 * 6_553_600) / 2, 1],
    [(600 * 6_553_600) / 2, 10],
  ])("migration of %d bytes → %d min", (bytes, minutes) => expect(estimateMigrationMinutes(bytes)).toBe(minutes));

  it.each([
    [1000, 8000, 13],
    [3000, 2000, 100],
    [2500, 10_000, 25],
    [5, 0, 0],
  ])("progress %d of %d → %d %%", (done, total, pct) => expect(progressPercent(done, total)).toBe(pct));
});

describe("permission refusals", () => {
  const TEXT = "Você não tem permissão para esta ação.";
  it.each([
    [{ code: "42501" }, TEXT],
    [{ ok: false, error: "forbidden" }, TEXT],
    [{ ok: false, error: "not_found" }, null],
    [{ ok: true, error: "forbidden" }, null],
    ["42501", null],
    [null, null],
    [undefined, null],
  ])("%j → %s", (value, text) => expect(permissionErrorMessage(value)).toBe(text));
});

describe("edge-function errors", () => {
  it("carry the answer's fields, with the message from error, else message, else a default", () => {
    const withCode = edgeFunctionError({ error: "x", code: "invalid_grant" });
    expect([withCode.message, withCode.code]).toEqual(["x", "invalid_grant"]);
    expect(edgeFunctionError({}).message).toBe("Edge function error");
    expect(edgeFunctionError({}).code).toBeUndefined();
    expect(edgeFunctionError({ error: "x", message: "y" }).message).toBe("y");
  });

  it("never take over the error's own machinery from the answer", () => {
    const error = edgeFunctionError(
      JSON.parse('{"error":"x","__proto__":{"polluted":1},"constructor":"c","stack":"s","name":"n","detail":"d"}'),
    );
    expect(error).toBeInstanceOf(Error);
    expect((error as unknown as { polluted?: number }).polluted).toBeUndefined();
    expect(error.name).toBe("Error");
    expect(error.stack).not.toBe("s");
    expect(error.detail).toBe("d");
  });
});

describe("the restored file's extension", () => {
  it.each([
    ["song.MP3", undefined, "mp3"],
    ["NODOT", undefined, "nodot"],
    ["noextension", undefined, "mp3"],
    ["", undefined, "mp3"],
    [undefined, "flac", "flac"],
    ["x.opus", "wav", "opus"],
    ["x.ogg/../../evil", "m4a", "m4a"],
    ["x.toolongext", undefined, "mp3"],
    [undefined, "../x", "mp3"],
  ])("%s with %s → %s", (filename, fallback, ext) => expect(restoredExtension(filename, fallback)).toBe(ext));
});
