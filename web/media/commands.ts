// The two tool installers of the native side, as the media pipeline calls them. A failure
// rejects with the command's message string itself.
import { invoke } from "../platform/ipc";

export const ensureYtDlpCommand = () => invoke<string>("ensure_yt_dlp");
export const ensureFfmpegCommand = () => invoke<string>("ensure_ffmpeg", {});
