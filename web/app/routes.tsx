// The route table. Pages of other subsystems are mounted here as they land (one line each);
// a route whose page has not landed yet shows nothing.
import { Navigate, useRouteError, type RouteObject } from "react-router-dom";
import { DownloadStateButton, LibraryPage } from "../library";
import { IntegrationsTab } from "../cloud";
import { OrgManagePage, OrgSelectPage } from "../org";
import { GroupDetailPage, GroupsPage, PlaylistDetailPage, PlaylistsPage } from "../services";
import { DownloadPreviewPage, type DownloadBadge } from "../shell";
import { AppRoot } from "./AppRoot";
import { ErrorScreen } from "./ErrorScreen";
import { LoginRoute } from "./LoginRoute";

/** A path that matches no route (also the start page's own "/index.html") opens the services. */
function NoRoute() {
  const error = useRouteError() as { status?: number } | null;
  if (error && error.status === 404) return <Navigate to="/" replace />;
  return <ErrorScreen onReload={() => window.location.reload()} />;
}

/** The preview page's badge is the song card's own, one click handler for download and cancel. */
const PreviewBadge: DownloadBadge = ({ state, progress, onClick }) => (
  <DownloadStateButton state={state} progress={progress} onDownload={onClick} onCancel={onClick} />
);

export const routes: RouteObject[] = [
  {
    path: "/",
    element: <AppRoot />,
    errorElement: <NoRoute />,
    children: [
      { index: true, element: <Navigate to="/services" replace /> },
      { path: "library", element: <LibraryPage /> },
      { path: "add", element: <Navigate to="/library" replace /> },
      { path: "ministries", element: <GroupsPage /> },
      { path: "ministries/:id", element: <GroupDetailPage /> },
      { path: "services", element: <PlaylistsPage /> },
      { path: "services/:id", element: <PlaylistDetailPage /> },
      { path: "manage", element: <OrgManagePage integrationsTab={IntegrationsTab} /> },
    ],
  },
  { path: "/login", element: <LoginRoute /> },
  { path: "/preview/download", element: <DownloadPreviewPage Badge={PreviewBadge} /> },
  { path: "/org", element: <OrgSelectPage /> },
];
