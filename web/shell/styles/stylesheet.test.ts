// @vitest-environment node
// The compiled utilities must order text-body's type rule after text-base and bracketed sizes and
// before text-sm and text-xs, so "text-body text-xs" renders 12 px.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import postcss from "postcss";
import tailwindcss from "tailwindcss";
import { describe, expect, it } from "vitest";
import leanTailwindReset from "../../postcss-lean-reset.js";
import config from "../../tailwind.config.js";

const stylesheet = fileURLToPath(new URL("./index.css", import.meta.url));

async function compile(markup: string, { lean = false } = {}): Promise<string> {
  // The font imports are resolved by the bundler, not here.
  const source = readFileSync(stylesheet, "utf8").replace(/^@import .*$/gm, "");
  const plugins = [tailwindcss({ ...config, content: [{ raw: markup, extension: "html" }] })];
  if (lean) plugins.push(leanTailwindReset());
  const result = await postcss(plugins).process(source, { from: stylesheet });
  return result.css;
}

/** The declarations of every rule whose selector is exactly `selector`. */
function declarationsOf(css: string, selector: string): string[] {
  const root = postcss.parse(css);
  const found: string[] = [];
  root.walkRules((rule) => {
    if (rule.selector === selector) rule.walkDecls((decl) => void found.push(decl.prop));
  });
  return found;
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

  it("registers the utilities' custom properties instead of resetting them on every element", async () => {
    const markup = '<div class="ring blur tabular-nums -translate-y-1/2 shadow"></div>';
    const plain = await compile(markup);
    // Without the step, Tailwind's base resets every one of its properties on every element.
    expect(declarationsOf(plain, "*, ::before, ::after")).toContain("--tw-pan-x");

    const css = await compile(markup, { lean: true });
    for (const selector of ["*, ::before, ::after", "::backdrop"]) {
      expect(declarationsOf(css, selector).filter((prop) => prop.startsWith("--tw-"))).toEqual([]);
    }
    // One with a value starts at it and, like the reset, is never inherited.
    expect(css).toMatch(/@property --tw-translate-x \{\s*syntax: "\*";\s*inherits: false;\s*initial-value: 0;?\s*\}/);
    expect(css).toMatch(/@property --tw-shadow \{[^}]*initial-value: 0 0 #0000/);
    // One that starts empty has no initial value, and its readers fall back to nothing.
    expect(css).toMatch(/@property --tw-blur \{\s*syntax: "\*";\s*inherits: false;?\s*\}/);
    expect(css).toMatch(/\.blur \{[^}]*filter: var\(--tw-blur,\) var\(--tw-brightness,\)/);
    expect(css).toMatch(/font-variant-numeric: var\(--tw-ordinal,\)/);
    expect(css).not.toMatch(/var\(--tw-(blur|brightness|ordinal|ring-inset)\)/);
    // What no rule reads is gone; what the markup's utilities set is untouched.
    expect(css).not.toContain("--tw-pan-x");
    expect(css).toMatch(/\.-translate-y-1\\\/2 \{\s*--tw-translate-y: -50%;/);
  });

  it("resolves ::before and ::after only where a rule styles them", async () => {
    const rulesNamingPseudo = (css: string) => {
      const found: { selector: string; props: string[] }[] = [];
      postcss.parse(css).walkRules((rule) => {
        if (!/::?(before|after)/.test(rule.selector)) return;
        const props: string[] = [];
        rule.walkDecls((decl) => void props.push(decl.prop));
        found.push({ selector: rule.selectors.join(", "), props });
      });
      return found;
    };
    // No rule styles a pseudo-element: the base and the reduced-motion rule name elements alone.
    const plain = await compile('<div class="border p-2"></div>', { lean: true });
    expect(rulesNamingPseudo(plain)).toEqual([]);
    expect(declarationsOf(plain, "*")).toEqual(expect.arrayContaining(["box-sizing", "transition-duration"]));

    // Utilities that style ::before keep the base on that pseudo-element, at the same weight.
    // The class name is put together so that the build's own scan of the sources does not find it.
    const css = await compile(`<div class="${["before", "border-2"].join(":")}"></div>`, { lean: true });
    const styled = ":where(.before\\:border-2)::before";
    const rules = rulesNamingPseudo(css);
    expect(rules).toContainEqual({ selector: `*, ${styled}`, props: expect.arrayContaining(["box-sizing"]) });
    expect(rules).toContainEqual({ selector: styled, props: ["--tw-content"] });
    expect(rules.filter((rule) => rule.selector.includes("after"))).toEqual([]);
  });

  it("narrows universal pseudo-element selectors without changing what else they match", async () => {
    const run = async (source: string) =>
      (await postcss([leanTailwindReset()]).process(source, { from: undefined })).css;
    const narrowed = await run("*, ::before, ::after { box-sizing: border-box }\n.a > ::after { content: '' }");
    expect(narrowed).toContain("*, :where(.a > *)::after { box-sizing: border-box }");
    // A pseudo-element named other than at the end of a selector: nothing is narrowed.
    const kept = "*, ::before, ::after { box-sizing: border-box }\n.a::before:hover { color: red }";
    expect(await run(kept)).toBe(kept);
  });
});
