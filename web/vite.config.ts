/// <reference types="vitest/config" />
import { defineConfig } from "vite";

// The build output is embedded into the executable; file names carry content tags.
export default defineConfig({
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // One script: the entry's dynamic imports only put off when their modules are evaluated.
    rolldownOptions: { output: { codeSplitting: false } },
    target: "es2022",
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
    setupFiles: ["./test/setup.ts"],
    // A busy machine can slow a jsdom render past the default 5 s; a hung test still fails.
    testTimeout: 20_000,
  },
});
