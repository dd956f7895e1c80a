// Organisation management's door: the names other subsystems import.
export { OrgSelectPage } from "./pages/OrgSelectPage";
export { OrgManagePage } from "./pages/OrgManagePage";
export type { OrgManagePageProps } from "./pages/OrgManagePage";
export { MANAGE_TABS } from "./manageTabs";
export type { ManageTabKey, ManageTabProps } from "./manageTabs";
export { PERMISSION_CATALOGUE } from "./permissionCatalogue";
export { useTabScreenData } from "./useTabScreenData";
