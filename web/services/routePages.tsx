// The screens of the route table. They are part of the one script bundle, so a first visit
// paints at once.
export { PlaylistsPage } from "./pages/PlaylistsPage";
export { PlaylistDetailPage } from "./pages/PlaylistDetailPage";
export { GroupsPage } from "./pages/GroupsPage";
export { GroupDetailPage } from "./pages/GroupDetailPage";
