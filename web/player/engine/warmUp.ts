// Starts the web view's media stack at the program's start rather than at the first song, which
// otherwise waits for howler's Web Audio context, the MP3 decoder's plugins and the audio sink.
// A muted element of its own plays a fifth of a second of silent MP3 once and lets go of it: it
// never passes through the engine, so it is no song, no play and no usage event.
import { Howler } from "howler";
import { hasSong } from "./audioEngine";

/** MPEG-1 Layer III, 32 kbit/s, 44.1 kHz, mono: 144 * 32000 / 44100 bytes a frame. */
const FRAME_BYTES = 104;
const FRAME_HEADER = [0xff, 0xfb, 0x10, 0xc4];
/** About a fifth of a second (1152 samples a frame). */
const FRAMES = 8;
/** The element is let go by then even if it never ends. */
const RELEASE_AFTER_MS = 5000;

/** Silent MP3 frames: a header and zeros, which decode to no sound at all. */
export function silentMp3(): Blob {
  const bytes = new Uint8Array(FRAME_BYTES * FRAMES);
  for (let i = 0; i < FRAMES; i++) bytes.set(FRAME_HEADER, i * FRAME_BYTES);
  return new Blob([bytes], { type: "audio/mpeg" });
}

let warmed = false;

/** Once per program start, and not once a song has been loaded (it has started the stack). */
export function warmUpAudio(): void {
  if (warmed || hasSong()) return;
  warmed = true;
  // Howler makes its Web Audio context here, as the first song's Howl would.
  Howler.volume();
  let url: string;
  try {
    url = URL.createObjectURL(silentMp3());
  } catch {
    // Without blob addresses there is nothing to warm; the first song starts the stack itself.
    return;
  }
  const node = new Audio();
  node.muted = true;
  node.volume = 0;
  node.preload = "auto";
  let released = false;
  const release = () => {
    if (released) return;
    released = true;
    window.clearTimeout(timer);
    node.pause();
    node.removeAttribute("src");
    node.load();
    URL.revokeObjectURL(url);
  };
  const timer = window.setTimeout(release, RELEASE_AFTER_MS);
  node.addEventListener("ended", release, { once: true });
  node.addEventListener("error", release, { once: true });
  node.src = url;
  // A refused play has still loaded the decoder.
  void node.play()?.catch(release);
}
