// The host updater plugin: check the signed update feed, then download (accepted only with
// a valid signature) and install the update. After install the app restarts through the
// process plugin.
import { Channel, invoke } from "./ipc";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

/** An offered update. */
export class Update {
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;
  readonly #rid: number;

  constructor(metadata: UpdateMetadata) {
    this.#rid = metadata.rid;
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date;
    this.body = metadata.body;
    this.rawJson = metadata.rawJson;
  }

  /** Fetches the update and checks its signature; the bytes stay on the native side. */
  async download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const args: Record<string, unknown> = { rid: this.#rid };
    if (onEvent) args.onEvent = new Channel<DownloadEvent>(onEvent);
    await invoke("plugin:updater|download", args);
  }

  /** Installs the downloaded update. */
  async install(): Promise<void> {
    await invoke("plugin:updater|install", { rid: this.#rid });
  }

  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const args: Record<string, unknown> = { rid: this.#rid };
    if (onEvent) args.onEvent = new Channel<DownloadEvent>(onEvent);
    await invoke("plugin:updater|download_and_install", args);
  }
}

/** Asks the feed for a newer version: the update, or null when there is none. */
export async function check(): Promise<Update | null> {
  const metadata = await invoke<UpdateMetadata | null>("plugin:updater|check");
  return metadata ? new Update(metadata) : null;
}
