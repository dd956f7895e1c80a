// Front-end entry: evaluated by the start page's module script. The program is one script, but
// evaluating all of its modules at once held the page's main thread for one long task. Its
// modules are evaluated a subsystem at a time instead, each step in a task of its own, and the
// screen tree is mounted in one more. A subsystem missing from the list is evaluated with the
// mount; the order only decides which tasks the work lands in.
import "../shell/styles/index.css";

const steps: (() => Promise<unknown>)[] = [
  () => import("../core"),
  // The audio library probes the media backend's formats when it is evaluated.
  () => import("../player"),
  () => import("../media"),
  () => import("../library"),
  () => import("../services"),
  () => import("../org"),
  () => import("../cloud"),
  () => import("../shell"),
];

/** Resolves in a later task, so that the page may paint and answer between two steps. */
function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

async function start(): Promise<void> {
  for (const step of steps) {
    await nextTask();
    await step();
  }
  await nextTask();
  const [{ mountApp }, { routes }] = await Promise.all([import("./mount"), import("./routes")]);
  await nextTask();
  mountApp(document.getElementById("root")!, routes);
}

start().catch((error: unknown) => console.error("[boot] the program could not start:", error));
