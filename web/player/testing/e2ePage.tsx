// The end-to-end player page: the player bar and its engine in the program's own web view, with
// the data core and the song-file store stood in (e2eCore, e2eMedia). The test loads it into
// the window and drives it through window.hymPlayer.
import { createRoot } from "react-dom/client";
import { listen } from "../../platform";
import "../../shell/styles/index.css";
import { MEDIA_KEY_EVENTS } from "../bar/useMediaControls";
import { PlayerBar } from "../components/PlayerBar";
import { pauseAudio, playSongFile, seekAudio } from "../engine/audioEngine";
import { advanceQueue } from "../queue/queue";
import { usePlayedStore } from "../store/usePlayedStore";
import { usePlayerStore, type QueueSong } from "../store/usePlayerStore";
import { getSongFilename } from "./e2eMedia";
import { service, song } from "./songs";

async function playQueue(
  entries: { id: string; title: string; artist: string; duration_seconds: number | null }[],
  index: number,
  autoplay: boolean,
) {
  const queue: QueueSong[] = entries.map((e) => song(e.id, e));
  const playlist = service("e2e-service", "Culto de teste");
  const entry = queue[index];
  usePlayerStore.getState().setAutoplay(autoplay);
  playSongFile(await getSongFilename(entry.id), {
    onEnd: advanceQueue,
    volume: usePlayerStore.getState().volume,
    durationOverride: entry.duration_seconds,
    songId: entry.id,
    playlistId: playlist.id,
  });
  usePlayerStore.getState().play(entry, { playlist, songs: queue, position: index });
}

// The host's media-key events in the order they reached the page: the host sends them in the
// order of the presses, so once a later press is here, every event of the ones before it is too.
const hostKeys: string[] = [];
for (const event of Object.keys(MEDIA_KEY_EVENTS)) void listen(event, () => hostKeys.push(event));

const view = () => {
  const s = usePlayerStore.getState();
  return {
    song: s.currentSong?.id ?? null,
    isPlaying: s.isPlaying,
    position: s.position,
    volume: s.volume,
    autoplay: s.autoplay,
    queuePosition: s.playlistPosition,
    played: usePlayedStore.getState().playedByPlaylist,
    title: document.title,
    hostKeys: [...hostKeys],
  };
};

declare global {
  interface Window {
    hymPlayer: { playQueue: typeof playQueue; view: typeof view; engine: typeof engine };
  }
}
// The engine itself, for the benchmark of play start and seek.
const engine = { playSongFile, seekAudio, pauseAudio };
window.hymPlayer = { playQueue, view, engine };

const root = document.createElement("div");
root.style.cssText = "position:fixed;left:0;right:0;bottom:0";
document.body.style.cssText = "margin:0;background:#030712;font-family:Inter,system-ui,sans-serif;min-height:100vh";
document.body.append(root);
createRoot(root).render(<PlayerBar />);
