// The web view's media session and wake lock, as far as the player uses them.
import { vi } from "vitest";

export class FakeMediaMetadata {
  title: string;
  artist: string;
  album: string;
  artwork: { src: string; sizes?: string; type?: string }[];
  constructor(init: {
    title: string;
    artist: string;
    album: string;
    artwork: { src: string; sizes?: string; type?: string }[];
  }) {
    this.title = init.title;
    this.artist = init.artist;
    this.album = init.album;
    this.artwork = init.artwork;
  }
}

export interface FakeMediaSession {
  metadata: FakeMediaMetadata | null;
  playbackState: string;
  handlers: Map<string, (details: Record<string, unknown>) => void>;
  setActionHandler: (action: string, handler: ((details: Record<string, unknown>) => void) | null) => void;
  setPositionState: ReturnType<typeof vi.fn>;
}

export function installMediaSession(): FakeMediaSession {
  const handlers = new Map<string, (details: Record<string, unknown>) => void>();
  const session: FakeMediaSession = {
    metadata: null,
    playbackState: "none",
    handlers,
    setActionHandler: (action, handler) => {
      if (handler) handlers.set(action, handler);
      else handlers.delete(action);
    },
    setPositionState: vi.fn(),
  };
  Object.defineProperty(navigator, "mediaSession", { value: session, configurable: true });
  vi.stubGlobal("MediaMetadata", FakeMediaMetadata);
  return session;
}

export interface FakeWakeLock {
  request: ReturnType<typeof vi.fn>;
  released: number;
  /** Whether requests are granted. */
  grant: boolean;
}

export function installWakeLock(): FakeWakeLock {
  const lock: FakeWakeLock = {
    released: 0,
    grant: true,
    request: vi.fn(async () => {
      if (!lock.grant) throw new DOMException("denied", "NotAllowedError");
      return { release: async () => void (lock.released += 1) };
    }),
  };
  Object.defineProperty(navigator, "wakeLock", { value: lock, configurable: true });
  return lock;
}

export function removeMediaInterfaces(): void {
  delete (navigator as unknown as Record<string, unknown>).mediaSession;
  delete (navigator as unknown as Record<string, unknown>).wakeLock;
  vi.unstubAllGlobals();
}
