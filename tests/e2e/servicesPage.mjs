// Driving the service and ministry screens of the real program: finding shown elements by
// text, real mouse drags through WebDriver actions, and signing in to an organisation.
export const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
export const PASSWORD = "segredo123";

/** The first shown element of `css` whose trimmed text is `text` (or contains it with `partial`). */
export async function el(s, css, text, { partial = false, timeout = 20000, within = null } = {}) {
  const found = await s.waitFor(
    () =>
      s.execute(
        `const [css, text, partial, within] = arguments;
         const root = within ? document.querySelector(within) : document;
         if (!root) return null;
         return [...root.querySelectorAll(css)].find((node) => {
           if (!node.getClientRects().length) return false;
           if (text === null) return true;
           const t = node.textContent.replace(/\\s+/g, " ").trim();
           return partial ? t.includes(text) : t === text;
         }) || null;`,
        [css, text, partial, within],
      ),
    { what: `${css} "${text ?? ""}"`, timeout },
  );
  return found[ELEMENT];
}

export async function click(s, css, text = null, opts) {
  // Found again on each try: a dialog that renders once more replaces its buttons, and a
  // reference to the old node would go stale.
  await s.waitFor(
    async () => {
      const id = await el(s, css, text, opts);
      if (!(await s.cmd("GET", `/element/${id}/enabled`))) return false;
      // Inside a scrolling list (the time picker's columns) the element is brought fully into view first.
      await s.execute(`arguments[0].scrollIntoView({ block: "nearest" })`, [{ [ELEMENT]: id }]);
      await s.click(id);
      return true;
    },
    { what: `${css} "${text}" enabled` },
  );
}

export const bodyText = (s) => s.execute("return document.body.innerText");
export const waitText = (s, text, timeout = 20000) =>
  s.waitFor(async () => (await bodyText(s)).includes(text), { what: `"${text}"`, timeout });

/** The viewport centre of an element. */
export function centre(s, css) {
  return s.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), top: r.top, bottom: r.bottom };`,
    [css],
  );
}

const mouse = (actions) => ({ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions });

/**
 * Presses the mouse on `gripCss` and moves in small steps to (x, y), keeping the button down:
 * real pointer input through WebDriver, which the page's own window handlers follow.
 */
export async function pressAndMove(s, gripCss, x, y) {
  const from = await centre(s, gripCss);
  const steps = [];
  const n = 12;
  for (let i = 1; i <= n; i++) {
    steps.push({
      type: "pointerMove",
      origin: "viewport",
      x: Math.round(from.x + ((x - from.x) * i) / n),
      y: Math.round(from.y + ((y - from.y) * i) / n),
      duration: 25,
    });
  }
  await s.cmd("POST", "/actions", {
    actions: [
      mouse([
        { type: "pointerMove", origin: "viewport", x: from.x, y: from.y, duration: 0 },
        { type: "pause", duration: 60 },
        { type: "pointerDown", button: 0 },
        ...steps,
      ]),
    ],
  });
}

/** Releases the button that `pressAndMove` holds, where the pointer stands. */
export async function release(s) {
  await s.cmd("POST", "/actions", {
    actions: [
      mouse([
        { type: "pause", duration: 120 },
        { type: "pointerUp", button: 0 },
      ]),
    ],
  });
  await s.cmd("DELETE", "/actions").catch(() => {});
}

/** A drag with the mouse from `gripCss` to (x, y), released there. */
export async function dragTo(s, gripCss, x, y) {
  await pressAndMove(s, gripCss, x, y);
  await release(s);
}

export async function signInAndChoose(s, user, orgName) {
  await s.splashGone();
  await s.type(await s.find('input[name="email"]'), user.email);
  await s.type(await s.find('input[name="password"]'), PASSWORD);
  await click(s, "button[type=submit]", "Entrar");
  await s.waitPath(/^\/org/);
  await click(s, "button", orgName);
  await s.waitPath(/^\/library/);
}
