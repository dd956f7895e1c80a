import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../test/fake-host";
import { openedAddresses } from "../test/fake-host/shell";
import { Command, open, type TerminatedPayload } from "./shell";

let host: FakeHost;

function standIn(name: string, script: string) {
  const bin = path.join(host.folders.AppLocalData, "bin");
  mkdirSync(bin, { recursive: true });
  writeFileSync(path.join(bin, name), `#!/bin/sh\n${script}`);
  chmodSync(path.join(bin, name), 0o755);
}

beforeEach(() => {
  host = installFakeHost();
});

describe("shell Command", () => {
  it("spawn reports each line, then the close with the exit code", async () => {
    standIn("yt-dlp", 'for a in "$@"; do echo "$a"; done\necho "45.3%" >&2\nexit 2\n');
    const command = Command.create("yt-dlp", ["--newline", "a b; echo no"]);
    const out: string[] = [];
    const err: string[] = [];
    command.stdout.on("data", (line) => out.push(line));
    command.stderr.on("data", (line) => err.push(line));
    const closed = new Promise<TerminatedPayload>((resolve) => command.on("close", resolve));
    const child = await command.spawn();
    expect(child.pid).toBeGreaterThan(0);
    expect(await closed).toEqual({ code: 2, signal: null });
    expect(out).toEqual(["--newline", "a b; echo no"]);
    expect(err).toEqual(["45.3%"]);
  });

  it("kill ends a running program", async () => {
    standIn("ffmpeg", "sleep 60\n");
    const command = Command.create("ffmpeg", []);
    const closed = new Promise<TerminatedPayload>((resolve) => command.on("close", resolve));
    const child = await command.spawn();
    await child.kill();
    expect(await closed).toEqual({ code: null, signal: 9 });
  });

  it("execute answers the exit and the whole output", async () => {
    standIn("ffmpeg", 'echo "in=$2"\necho warn >&2\n');
    expect(await Command.create("ffmpeg", ["-i", "x.mp3"]).execute()).toEqual({
      code: 0,
      signal: null,
      stdout: "in=x.mp3\n",
      stderr: "warn\n",
    });
  });

  it("refuses programs outside the scope and missing files", async () => {
    await expect(Command.create("bash", ["-c", "id"]).execute()).rejects.toBe(
      "program not allowed on the configured shell scope: bash",
    );
    await expect(Command.create("yt-dlp").spawn()).rejects.toMatch(/^failed to start .*yt-dlp/);
  });

  it("open hands web addresses over and refuses local files", async () => {
    await open("https://example.org/doar");
    expect(openedAddresses.at(-1)).toBe("https://example.org/doar");
    await expect(open("file:///etc/passwd")).rejects.toBe("address not allowed to be opened: file:///etc/passwd");
  });
});

describe("the host's link script", () => {
  // The script the shell plugin injects into every page, taken from its source.
  const source = readFileSync(path.join(__dirname, "../../native/platform/plugins/shell/shell_plugin.cpp"), "utf8");
  const script = /kLinkScript = R"JS\(([\s\S]*?)\)JS"/.exec(source)![1];

  it("opens _blank links to web, mail and phone addresses through the shell and leaves others alone", async () => {
    new Function(script)();
    document.body.innerHTML = `
      <a id="web" href="https://example.org/doar" target="_blank"><span id="inner">Doar</span></a>
      <a id="mail" href="mailto:contato@example.org" target="_blank">Mail</a>
      <a id="same" href="https://example.org/x">Same window</a>
      <a id="file" href="file:///etc/passwd" target="_blank">File</a>`;
    // Runs after the script's listener: notes its decision, then keeps jsdom from navigating.
    let prevented = false;
    window.addEventListener("click", (event) => {
      prevented = event.defaultPrevented;
      event.preventDefault();
    });
    const click = (id: string) => {
      document.getElementById(id)!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
      return prevented;
    };
    const before = openedAddresses.length;
    expect(click("inner")).toBe(true);
    expect(click("mail")).toBe(true);
    expect(click("same")).toBe(false);
    expect(click("file")).toBe(false);
    await new Promise((r) => setTimeout(r, 0));
    expect(openedAddresses.slice(before)).toEqual(["https://example.org/doar", "mailto:contato@example.org"]);
  });
});
