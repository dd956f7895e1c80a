// The data core as the player's tests see it: analytics, error reports and the playback sessions,
// each a recorded stand-in. Mock the core with it: vi.mock("../../core", () => import("../testing/fakeCore")).
import { vi } from "vitest";

export const trackEvent = vi.fn();
export const reportError = vi.fn();
export const startPlaybackSession = vi.fn(async () => {});
export const endPlaybackSession = vi.fn(async () => {});
export const tickPlaybackSession = vi.fn(async () => {});
export const getSessionPlayedSeconds = vi.fn(() => 0);
export const flushAnalyticsQueue = vi.fn(async () => {});
