/// <reference types="vitest/config" />
// Integration tests of the data core against a throw-away backend stand-in.
import { defineConfig } from "vite";

export default defineConfig({
  test: {
    environment: "jsdom",
    include: ["**/*.integration.ts"],
    exclude: ["node_modules/**", "dist/**"],
    globalSetup: ["./core/integration/standIn.setup.ts"],
    setupFiles: ["./test/setup.ts", "./core/integration/env.setup.ts"],
    testTimeout: 30_000,
    hookTimeout: 120_000,
  },
});
