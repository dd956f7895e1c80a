// The screens of the route table, loaded when first shown. Loading them lazily keeps the door
// light: the shell imports this folder's timing helpers, and the pages import the shell.
import { lazy, Suspense, type ComponentType } from "react";

function page(load: () => Promise<ComponentType>): ComponentType {
  const Lazy = lazy(async () => ({ default: await load() }));
  return function Page() {
    return (
      <Suspense fallback={null}>
        <Lazy />
      </Suspense>
    );
  };
}

export const PlaylistsPage = page(async () => (await import("./pages/PlaylistsPage")).PlaylistsPage);
export const PlaylistDetailPage = page(async () => (await import("./pages/PlaylistDetailPage")).PlaylistDetailPage);
export const GroupsPage = page(async () => (await import("./pages/GroupsPage")).GroupsPage);
export const GroupDetailPage = page(async () => (await import("./pages/GroupDetailPage")).GroupDetailPage);
