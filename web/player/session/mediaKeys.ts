// One press of a media key acts once. The host's key grab sends "media-play-pause",
// "media-next" and "media-prev"; the web view also publishes the page's media session to the
// desktop, whose key handling may turn the same press into a "play", "pause", "nexttrack" or
// "previoustrack" action. Whichever path brings a press first acts; the other path's copy of it,
// arriving within a moment, is dropped. Presses that come twice by one path are separate presses.

export type TransportCommand = "toggle" | "next" | "previous";
export type TransportSource = "host" | "session";

/** Two paths' reports of one press arrive this close together. */
export const SAME_PRESS_MS = 400;

export type TransportGate = (command: TransportCommand, source: TransportSource) => boolean;

/** Answers whether a command should act, or is the other path's copy of a press already acted on. */
export function createTransportGate(now: () => number = () => performance.now()): TransportGate {
  const last = new Map<TransportCommand, { source: TransportSource; at: number }>();
  return (command, source) => {
    const at = now();
    const previous = last.get(command);
    if (previous && previous.source !== source && at - previous.at < SAME_PRESS_MS) return false;
    last.set(command, { source, at });
    return true;
  };
}
