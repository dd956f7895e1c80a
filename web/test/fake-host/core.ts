// The app, event, process and window plugins of the fake host.
import type { CommandHandler } from "./bridge";
import type { FakeBridge } from "./bridge";
import { IDENTIFIER } from "./folders";

export interface ProcessRecord {
  exitCode: number | null;
  restarts: number;
}

export function corePlugins(bridge: FakeBridge, processRecord: ProcessRecord): Record<string, CommandHandler> {
  let nextListener = 1;
  const windowState = { visible: true, focused: true, maximized: false, minimized: false };
  const ok = () => null;
  return {
    "plugin:app|version": () => "0.20.2",
    "plugin:app|name": () => "Hymnarion",
    "plugin:app|identifier": () => IDENTIFIER,
    "plugin:app|host_version": () => "0.20.2",
    "plugin:app|bundle_type": () => "deb",
    "plugin:app|supports_multiple_windows": () => false,
    "plugin:event|listen": () => nextListener++,
    "plugin:event|unlisten": ok,
    "plugin:event|emit": (args) => {
      bridge.deliverEvent(String(args.event), args.payload ?? null);
      return null;
    },
    "plugin:event|emit_to": (args) => {
      // A label, or {kind, label}; {kind: "Any"} is every window.
      const target = args.target as string | { kind?: string; label?: string };
      const label =
        typeof target === "string" ? target : target?.kind === "Any" ? bridge.config.windowLabel : target?.label;
      if (label === bridge.config.windowLabel) bridge.deliverEvent(String(args.event), args.payload ?? null);
      return null;
    },
    "plugin:process|exit": (args) => {
      processRecord.exitCode = Number(args.code ?? 0);
      return null;
    },
    "plugin:process|restart": () => {
      processRecord.restarts += 1;
      return null;
    },
    "plugin:window|show": () => {
      windowState.visible = true;
      return null;
    },
    "plugin:window|unminimize": () => {
      windowState.minimized = false;
      return null;
    },
    "plugin:window|set_focus": () => {
      windowState.focused = true;
      return null;
    },
    "plugin:window|internal_toggle_maximize": () => {
      windowState.maximized = !windowState.maximized;
      return null;
    },
    "plugin:window|title": () => "Hymnarion",
    "plugin:window|theme": () => "light",
    "plugin:window|scale_factor": () => 1,
    "plugin:window|inner_size": () => ({ width: 1280, height: 800 }),
    "plugin:window|outer_size": () => ({ width: 1280, height: 800 }),
    "plugin:window|inner_position": () => ({ x: 0, y: 0 }),
    "plugin:window|outer_position": () => ({ x: 0, y: 0 }),
    "plugin:window|is_visible": () => windowState.visible,
    "plugin:window|is_focused": () => windowState.focused,
    "plugin:window|is_maximized": () => windowState.maximized,
    "plugin:window|is_minimized": () => windowState.minimized,
    "plugin:window|is_fullscreen": () => false,
  };
}
