// The host layer's door: the only names the rest of the front end imports from the host side.
export * from "./ipc";
export * from "./app";
export * from "./commands";
export * from "./deepLink";
export * from "./fs";
export * from "./http";
export * from "./path";
export * from "./process";
export * from "./sentry";
export * from "./shell";
export * from "./sql";
export * from "./updater";
export * from "./window";
