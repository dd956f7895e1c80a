import { beforeEach, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../test/fake-host";
import { check, type DownloadEvent } from "./updater";

let host: FakeHost;
let offered: unknown;

beforeEach(() => {
  offered = null;
  host = installFakeHost({
    commands: {
      "plugin:updater|check": () => offered,
      "plugin:updater|download": (args, ctx) => {
        const send = ctx.channel(args.onEvent);
        send({ event: "Started", data: { contentLength: 3 } });
        send({ event: "Finished" });
        return null;
      },
      "plugin:updater|install": () => null,
    },
  });
});

it("answers null without an update and an update object that downloads and installs by its id", async () => {
  expect(await check()).toBeNull();

  offered = { rid: 7, currentVersion: "0.20.2", version: "0.21.0", date: null, body: "Notas", rawJson: {} };
  const update = await check();
  expect(update?.version).toBe("0.21.0");
  const events: DownloadEvent[] = [];
  await update!.download((e) => events.push(e));
  await update!.install();
  expect(events.map((e) => e.event)).toEqual(["Started", "Finished"]);
  const calls = host.calls.filter((c) => c.cmd !== "plugin:updater|check");
  expect(calls.map((c) => [c.cmd, c.args.rid])).toEqual([
    ["plugin:updater|download", 7],
    ["plugin:updater|install", 7],
  ]);
});

it("passes the host's refusal text through", async () => {
  host.registerCommand("plugin:updater|check", () => {
    throw "Updater does not have any endpoints set.";
  });
  await expect(check()).rejects.toBe("Updater does not have any endpoints set.");
});
