// The application shell's door: the names other subsystems import.
export { DEFAULT_TOAST_MS, ERROR_TOAST_MS, toastError, toastSuccess, useToastStore } from "./toastStore";
export type { Toast, ToastInput, ToastKind } from "./toastStore";
export { ToastViewport, TOAST_COLORS, TOAST_ICONS } from "./components/ToastViewport";
export { Button } from "./components/Button";
export type { ButtonProps, ButtonSize, ButtonVariant } from "./components/Button";
export { IconButton } from "./components/IconButton";
export type { IconButtonProps, IconButtonVariant } from "./components/IconButton";
export { Modal, MODAL_WIDTHS, useModalDismiss } from "./components/Modal";
export type { ModalProps, ModalSize } from "./components/Modal";
export { EmptyState } from "./components/EmptyState";
export { LengthLimitNote } from "./components/LengthLimitNote";
export { useAnchoredPopup } from "./components/useAnchoredPopup";
export { MenuEntry, type MenuEntryProps } from "./components/MenuEntry";
export type { AnchoredPopupOptions } from "./components/useAnchoredPopup";
export { LoadingWrapper } from "./components/LoadingWrapper";
export { CardSkeleton, RowSkeleton, Skeleton, SKELETON_RADII } from "./components/Skeleton";
export { Slider, valueAtPointer } from "./components/Slider";
export type { SliderProps } from "./components/Slider";
export { Logo, LogoMark } from "./components/Logo";
export type { LogoVariant } from "./components/Logo";
export { GlassCard, GlowBackdrop, GLOW_INTENSITIES } from "./components/Glass";
export { AppLayout } from "./components/AppLayout";
export type { AppLayoutProps } from "./components/AppLayout";
export { Sidebar, SidebarBadge, SIDEBAR_ITEMS } from "./components/Sidebar";
export type { SidebarBadgeProps, SidebarProps } from "./components/Sidebar";
export { LogoutModal } from "./components/LogoutModal";
export { DonationBanner } from "./components/DonationBanner";
export { OfflineBadge } from "./components/OfflineBadge";
export { UpdateNotification } from "./components/UpdateNotification";
export { LoginPage } from "./pages/LoginPage";
export { usePrefetchRoute } from "./usePrefetchRoute";
export type { PrefetchKey } from "./usePrefetchRoute";
export { attachScrollThumb, thumbGeometry, watchScrollPanes } from "./scrollThumb";
export { scrollingPane } from "./scrollingPane";
export { DONATION_URL, monthKey, openDonationPage, shouldShowDonation } from "./donation";
export { capitalizeName, isValidEmail, signInErrorMessage, signUpErrorMessage } from "./login";
export {
  checkUpdateAtBoot,
  focusAfterRelaunch,
  installUpdateAtBoot,
  RELAUNCH_FOCUS_KEY,
  setRelaunchFocusFlag,
  withTimeout,
} from "./updates/updateFlow";
export type { PendingUpdate } from "./updates/updateFlow";
export { DemoDownloadRow, DownloadPreviewPage } from "./pages/DownloadPreviewPage";
export type { DownloadBadge } from "./pages/DownloadPreviewPage";
export { DEMO_DOWNLOAD_ROWS } from "./previewRows";
export type { DemoRow, DemoState } from "./previewRows";
