import { beforeEach, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../test/fake-host";
import { getCurrent, onOpenUrl } from "./deepLink";

let host: FakeHost;

beforeEach(() => {
  host = installFakeHost({
    commands: { "plugin:deep-link|get_current": () => ["hymnarion://oauth-success?org_id=abc"] },
  });
});

it("delivers each opened list until unlistened, and reads the current one", async () => {
  const seen: string[][] = [];
  const unlisten = await onOpenUrl((urls) => seen.push(urls));
  host.emit("deep-link://new-url", ["hymnarion://oauth-success?org_id=abc"]);
  unlisten();
  host.emit("deep-link://new-url", ["hymnarion://oauth-success?org_id=late"]);
  expect(seen).toEqual([["hymnarion://oauth-success?org_id=abc"]]);
  expect(await getCurrent()).toEqual(["hymnarion://oauth-success?org_id=abc"]);
});
