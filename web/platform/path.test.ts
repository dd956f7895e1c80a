// The host's base folders are asked for once per host; a failed answer is never kept.
import { beforeEach, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../test/fake-host";
import { BaseDirectory, resolveDirectory } from "./path";

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost({ migrations: [] });
});

const asked = () => host.calls.filter((call) => call.cmd === "plugin:path|resolve_directory").length;

it("asks each host once for a base folder, but every time for a path below it", async () => {
  const first = await resolveDirectory(BaseDirectory.AppLocalData);
  expect(await resolveDirectory(BaseDirectory.AppLocalData)).toBe(first);
  expect(asked()).toBe(1);
  await resolveDirectory(BaseDirectory.AppLocalData, "audio");
  await resolveDirectory(BaseDirectory.AppLocalData, "audio");
  expect(asked()).toBe(3);

  // Another host (another data folder) is asked again.
  host = installFakeHost({ migrations: [] });
  const second = await resolveDirectory(BaseDirectory.AppLocalData);
  expect(second).not.toBe(first);
  expect(asked()).toBe(1);
});

it("asks again after a failed answer", async () => {
  let failures = 1;
  host.registerCommand("plugin:path|resolve_directory", () => {
    if (failures-- > 0) throw new Error("no such folder");
    return "/data/cache";
  });
  await expect(resolveDirectory(BaseDirectory.AppCache)).rejects.toThrow("no such folder");
  await expect(resolveDirectory(BaseDirectory.AppCache)).resolves.toBe("/data/cache");
});
