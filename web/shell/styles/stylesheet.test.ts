// @vitest-environment node
// The compiled utilities must order text-body's type rule after text-base and bracketed sizes and
// before text-sm and text-xs, so "text-body text-xs" renders 12 px.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import postcss from "postcss";
import tailwindcss from "tailwindcss";
import { describe, expect, it } from "vitest";
import config from "../../tailwind.config.js";

const stylesheet = fileURLToPath(new URL("./index.css", import.meta.url));

async function compile(markup: string): Promise<string> {
  // The font imports are resolved by the bundler, not here.
  const source = readFileSync(stylesheet, "utf8").replace(/^@import .*$/gm, "");
  const result = await postcss([tailwindcss({ ...config, content: [{ raw: markup, extension: "html" }] })]).process(
    source,
    {
      from: stylesheet,
    },
  );
  return result.css;
}

function fontSizeRuleAt(css: string, selector: string): number {
  const match = new RegExp(`\\n${selector.replace(/[[\]\\.#]/g, (c) => `\\${c}`)} \\{[^}]*font-size`).exec(css);
  expect(match, `${selector} has a font-size rule`).not.toBeNull();
  return match!.index;
}

describe("compiled stylesheet", () => {
  it("lets text-xs and text-sm win over text-body's size, and text-body win over text-base and brackets", async () => {
    const css = await compile('<p class="text-body text-xs text-sm text-base text-[13px]"></p>');
    const body = fontSizeRuleAt(css, ".text-body");
    expect(fontSizeRuleAt(css, ".text-base")).toBeLessThan(body);
    expect(fontSizeRuleAt(css, ".text-\\[13px\\]")).toBeLessThan(body);
    expect(fontSizeRuleAt(css, ".text-sm")).toBeGreaterThan(body);
    expect(fontSizeRuleAt(css, ".text-xs")).toBeGreaterThan(body);
    expect(css).toMatch(/\.text-xs \{\s*font-size: 0\.75rem/);
    expect(css).toMatch(
      /\.text-body \{\s*font-size: 18px;\s*line-height: 1\.55;\s*letter-spacing: 0;\s*font-weight: 400/,
    );
  });

  it("emits only the utilities the markup names", async () => {
    const css = await compile('<div class="bg-bg-app hover:text-body"></div>');
    expect(css).toContain(".bg-bg-app");
    expect(css).toMatch(/\.hover\\:text-body:hover \{[^}]*font-size: 18px[^}]*color:/);
    expect(css).not.toContain(".text-xs");
  });
});
