// Lint for the front end, the backend gateway and the end-to-end tests.
// Run from the repository's root: `web/node_modules/.bin/eslint -c web/eslint.config.js`
// (scripts/check.sh does); file patterns below are relative to the root.
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import { importX } from "eslint-plugin-import-x";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";
import globals from "globals";

export default tseslint.config(
  {
    ignores: [
      "**/node_modules/**",
      "**/dist/**",
      "build/**",
      "backend/.data/**",
      "tests/e2e/out/**",
      "tests/fakes/out/**",
      "web/tailwind.config.d.ts",
    ],
  },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      // Leading underscores mark what is unused on purpose (a callback's position, a rest split).
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none", ignoreRestSiblings: true },
      ],
    },
  },
  {
    files: ["web/**/*.{ts,tsx,js,mjs}"],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { "react-hooks": reactHooks, "import-x": importX },
    settings: {
      // The cycle check parses every imported module, so it needs the TypeScript parser too.
      "import-x/extensions": [".ts", ".tsx", ".js", ".mjs"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createTypeScriptImportResolver({ project: "web/tsconfig.json" })],
    },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "import-x/no-cycle": ["error", { ignoreExternal: true }],
    },
  },
  {
    // Node-side files: build config, benchmarks, the gateway and the end-to-end tests.
    files: ["web/*.{js,ts}", "web/**/bench/**", "backend/**/*.{ts,js,mjs}", "tests/**/*.{js,mjs,ts}"],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // Tests reach into loose shapes (fake hosts, raw rows) where a type would be noise.
    files: ["**/*.test.{ts,tsx,mjs}", "web/test/**", "tests/**"],
    rules: { "@typescript-eslint/no-explicit-any": "off" },
  },
);
