// What the host says about the application.
import { invoke } from "./ipc";

export type BundleType = "deb" | "appimage";

export const getVersion = () => invoke<string>("plugin:app|version");
export const getName = () => invoke<string>("plugin:app|name");
export const getIdentifier = () => invoke<string>("plugin:app|identifier");
/** The version of the host layer itself. */
export const getHostVersion = () => invoke<string>("plugin:app|host_version");
export const getBundleType = () => invoke<BundleType>("plugin:app|bundle_type");
export const supportsMultipleWindows = () => invoke<boolean>("plugin:app|supports_multiple_windows");
