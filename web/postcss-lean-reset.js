// Tailwind's base gives every element, ::before, ::after and ::backdrop some fifty custom
// properties (`*, ::before, ::after { --tw-translate-x: 0; ... }`), whether a rule of ours reads
// them or not. The web view resolves each of them for every element of a page, and that was about
// half of the time it took to resolve the styles of a long list. This step takes that reset out
// and gives the properties the stylesheet reads the same meaning at no cost per element:
// registered properties that are not inherited (`@property`), which is what a reset on every
// element amounted to. One with a value starts at that value; one whose value is empty starts
// unset, and the rules that read it fall back to nothing (`var(--tw-blur,)`). A property that no
// rule reads is dropped.
const RESET_SELECTORS = new Set(["*, ::before, ::after", "::backdrop"]);
const READ = /var\(\s*(--tw-[\w-]+)/g;
const READ_WITHOUT_FALLBACK = /var\(\s*(--tw-[\w-]+)\s*\)/g;

function isReset(rule) {
  if (!RESET_SELECTORS.has(rule.selector.trim())) return false;
  const nodes = rule.nodes ?? [];
  return nodes.length > 0 && nodes.every((node) => node.type === "decl" && node.prop.startsWith("--tw-"));
}

/** @type {import('postcss').PluginCreator<void>} */
export default function leanTailwindReset() {
  return {
    postcssPlugin: "lean-tailwind-reset",
    OnceExit(root, { AtRule }) {
      const resets = [];
      root.walkRules((rule) => {
        if (isReset(rule)) resets.push(rule);
      });
      if (resets.length === 0) return;
      const readers = [];
      const read = new Set();
      root.walkDecls((decl) => {
        if (resets.includes(decl.parent)) return;
        readers.push(decl);
        for (const [, name] of decl.value.matchAll(READ)) read.add(name);
      });
      const initial = new Map();
      for (const rule of resets) {
        rule.each((decl) => {
          if (read.has(decl.prop) && !initial.has(decl.prop)) initial.set(decl.prop, decl.value.trim());
        });
      }
      for (const [name, value] of initial) {
        const property = new AtRule({ name: "property", params: name });
        property.append({ prop: "syntax", value: '"*"' }, { prop: "inherits", value: "false" });
        if (value !== "") property.append({ prop: "initial-value", value });
        resets[0].before(property);
      }
      for (const decl of readers) {
        decl.value = decl.value.replace(READ_WITHOUT_FALLBACK, (whole, name) =>
          initial.get(name) === "" ? `var(${name},)` : whole,
        );
      }
      for (const rule of resets) rule.remove();
    },
  };
}
leanTailwindReset.postcss = true;
