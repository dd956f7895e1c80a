// Mounts the screen tree into the start page and arms the splash's fallback.
import { StrictMode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { createBrowserRouter, RouterProvider, type RouteObject } from "react-router-dom";
import { initCrashReporting } from "../core";
import { replaceBrokenImages } from "./brokenImages";
import { READY_FALLBACK_MS, sendReady } from "./readyEvents";

export function mountApp(container: HTMLElement, routes: RouteObject[]): Root {
  const router = createBrowserRouter(routes);
  initCrashReporting();
  replaceBrokenImages();
  const root = createRoot(container);
  root.render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
  // The splash goes after 5 s whatever the boot is still doing.
  window.setTimeout(sendReady, READY_FALLBACK_MS);
  return root;
}
