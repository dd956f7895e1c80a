// Tailwind's base gives every element, ::before, ::after and ::backdrop some fifty custom
// properties (`*, ::before, ::after { --tw-translate-x: 0; ... }`), whether a rule of ours reads
// them or not. The web view resolves each of them for every element of a page, and that was about
// half of the time it took to resolve the styles of a long list. This step takes that reset out
// and gives the properties the stylesheet reads the same meaning at no cost per element:
// registered properties that are not inherited (`@property`), which is what a reset on every
// element amounted to. One with a value starts at that value; one whose value is empty starts
// unset, and the rules that read it fall back to nothing (`var(--tw-blur,)`). A property that no
// rule reads is dropped.
//
// The same base, and our reduced-motion rule, also name every ::before and ::after
// (`*, ::before, ::after`). A rule that names them makes the web view resolve both pseudo-elements
// of every element, which doubled the time it took to resolve a page's styles; yet a pseudo-element
// exists only where a rule gives it content. So those universal selectors are narrowed to the
// elements whose ::before or ::after some other rule styles, at the same specificity
// (`:where(.x)::before` weighs what `::before` does), and dropped where there are none.
const RESET_SELECTORS = new Set(["*, ::before, ::after", "::backdrop"]);
const READ = /var\(\s*(--tw-[\w-]+)/g;
const READ_WITHOUT_FALLBACK = /var\(\s*(--tw-[\w-]+)\s*\)/g;

function isReset(rule) {
  if (!RESET_SELECTORS.has(rule.selector.trim())) return false;
  const nodes = rule.nodes ?? [];
  return nodes.length > 0 && nodes.every((node) => node.type === "decl" && node.prop.startsWith("--tw-"));
}

const UNIVERSAL_PSEUDO = /^\*?::?(before|after)$/;
const ENDS_IN_PSEUDO = /^(.*?)::?(before|after)$/;
const NAMES_PSEUDO = /::?(before|after)\b/;

/**
 * Narrows the selectors that name every ::before or ::after to the elements whose pseudo-element
 * another rule styles. A selector that names one other than at its end leaves everything as it is.
 */
function narrowUniversalPseudoElements(root) {
  const universal = [];
  const styled = { before: new Set(), after: new Set() };
  let understood = true;
  root.walkRules((rule) => {
    const selectors = rule.selectors;
    if (selectors.some((selector) => UNIVERSAL_PSEUDO.test(selector))) universal.push(rule);
    for (const selector of selectors) {
      if (UNIVERSAL_PSEUDO.test(selector) || !NAMES_PSEUDO.test(selector)) continue;
      const match = ENDS_IN_PSEUDO.exec(selector);
      if (!match || NAMES_PSEUDO.test(match[1])) understood = false;
      // `.a > ::before` is `.a > *::before`: the host keeps its implicit universal selector.
      else styled[match[2]].add(/^$|[\s>+~]$/.test(match[1]) ? `${match[1]}*` : match[1]);
    }
  });
  if (!understood) return;
  for (const rule of universal) {
    const selectors = rule.selectors.flatMap((selector) => {
      const match = UNIVERSAL_PSEUDO.exec(selector);
      if (!match) return [selector];
      const hosts = [...styled[match[1]]];
      return hosts.length === 0 ? [] : [`:where(${hosts.join(", ")})::${match[1]}`];
    });
    if (selectors.length === 0) rule.remove();
    else rule.selectors = selectors;
  }
}

/** Takes the custom-property resets out, registering the properties some rule reads. */
function removeUnreadResets(root, resets, AtRule) {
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
      removeUnreadResets(root, resets, AtRule);
      narrowUniversalPseudoElements(root);
    },
  };
}
leanTailwindReset.postcss = true;
