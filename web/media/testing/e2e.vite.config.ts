// Builds the media pipeline and the downloads dock as one script that the end-to-end tests run
// inside the real program's own page, so every call goes through the real host: its shell
// plugin (the yt-dlp stand-in, ffmpeg), file system, paths and HTTP client. The tests build it
// with VITE_VIDEO_SITE_BASE pointing at the backend stand-in.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, "../..");

export default defineConfig({
  root: web,
  define: { "process.env.NODE_ENV": JSON.stringify("production") },
  build: {
    outDir: process.env.HYM_MEDIA_PAGE_OUT ?? path.resolve(web, "../tests/e2e/out/media-page"),
    emptyOutDir: true,
    lib: {
      entry: path.join(here, "e2eBundle.tsx"),
      formats: ["iife"],
      name: "HymMediaPage",
      fileName: () => "media-page.js",
    },
  },
});
