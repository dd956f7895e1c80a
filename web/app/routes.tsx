// The route table. Pages of other subsystems are mounted here as they land (one line each);
// a route whose page has not landed yet shows nothing.
import { Navigate, useRouteError, type RouteObject } from "react-router-dom";
import { OrgManagePage, OrgSelectPage } from "../org";
import { AppRoot } from "./AppRoot";
import { ErrorScreen } from "./ErrorScreen";
import { LoginRoute } from "./LoginRoute";

/** A path that matches no route (also the start page's own "/index.html") opens the services. */
function NoRoute() {
  const error = useRouteError() as { status?: number } | null;
  if (error && error.status === 404) return <Navigate to="/" replace />;
  return <ErrorScreen onReload={() => window.location.reload()} />;
}

export const routes: RouteObject[] = [
  {
    path: "/",
    element: <AppRoot />,
    errorElement: <NoRoute />,
    children: [
      { index: true, element: <Navigate to="/services" replace /> },
      { path: "library" /* LibraryPage */ },
      { path: "add", element: <Navigate to="/library" replace /> },
      { path: "ministries" /* GroupsPage */ },
      { path: "ministries/:id" /* GroupDetailPage */ },
      { path: "services" /* PlaylistsPage */ },
      { path: "services/:id" /* PlaylistDetailPage */ },
      // The integrations tab comes with cloud backup: <OrgManagePage integrationsTab={IntegrationsTab} />.
      { path: "manage", element: <OrgManagePage /> },
    ],
  },
  { path: "/login", element: <LoginRoute /> },
  // The download badge comes with the song card: <DownloadPreviewPage Badge={DownloadStateButton} />.
  { path: "/preview/download" },
  { path: "/org", element: <OrgSelectPage /> },
];
