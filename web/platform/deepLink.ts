// The host deep-link plugin: addresses of the app's scheme ("hymnarion:") opened by the
// system while the app runs, and the one it was started with.
import { invoke, listen, type UnlistenFn } from "./ipc";

/** Calls the handler with the list of addresses each time the system opens some. */
export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>("deep-link://new-url", (event) => handler(event.payload));
}

/** The addresses the app was last opened with, or null. */
export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>("plugin:deep-link|get_current");
}
