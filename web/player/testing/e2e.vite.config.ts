// Builds the end-to-end player page (e2ePage.tsx) as one script and one stylesheet. The player's
// imports of the data core, the song-file store and the shell go to their page stand-ins.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, "../..");
const standIns: Record<string, string> = {
  [path.join(web, "core/index.ts")]: path.join(here, "e2eCore.ts"),
  [path.join(web, "media/index.ts")]: path.join(here, "e2eMedia.ts"),
  [path.join(web, "shell/index.ts")]: path.join(here, "e2eShell.ts"),
};
const player = path.join(web, "player");

export default defineConfig({
  root: web,
  plugins: [
    {
      name: "player-page-stand-ins",
      enforce: "pre",
      async resolveId(source, importer, options) {
        if (!importer || !importer.startsWith(player) || importer.startsWith(here)) return null;
        const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
        return resolved && standIns[resolved.id] ? standIns[resolved.id] : null;
      },
    },
  ],
  define: { "process.env.NODE_ENV": JSON.stringify("production") },
  build: {
    outDir: process.env.HYM_PLAYER_PAGE_OUT ?? path.resolve(web, "../tests/e2e/out/player-page"),
    emptyOutDir: true,
    cssCodeSplit: false,
    lib: {
      entry: path.join(here, "e2ePage.tsx"),
      formats: ["iife"],
      name: "HymPlayerPage",
      fileName: () => "player-page.js",
      cssFileName: "player-page",
    },
  },
});
