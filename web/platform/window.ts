// The main window: queries, and the calls that bring it forward after an update relaunch.
import { invoke } from "./ipc";

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export type Theme = "light" | "dark";

export class Window {
  readonly label: string;

  constructor(label: string) {
    this.label = label;
  }

  #call<T>(command: string): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, { label: this.label });
  }

  show = () => this.#call<void>("show");
  unminimize = () => this.#call<void>("unminimize");
  setFocus = () => this.#call<void>("set_focus");
  toggleMaximize = () => this.#call<void>("internal_toggle_maximize");
  title = () => this.#call<string>("title");
  theme = () => this.#call<Theme | null>("theme");
  scaleFactor = () => this.#call<number>("scale_factor");
  innerSize = () => this.#call<PhysicalSize>("inner_size");
  outerSize = () => this.#call<PhysicalSize>("outer_size");
  innerPosition = () => this.#call<PhysicalPosition>("inner_position");
  outerPosition = () => this.#call<PhysicalPosition>("outer_position");
  isVisible = () => this.#call<boolean>("is_visible");
  isFocused = () => this.#call<boolean>("is_focused");
  isMaximized = () => this.#call<boolean>("is_maximized");
  isMinimized = () => this.#call<boolean>("is_minimized");
  isFullscreen = () => this.#call<boolean>("is_fullscreen");
}

/** The window this page runs in. */
export function getCurrentWindow(): Window {
  return new Window(window.__HYM_IPC__?.config.windowLabel ?? "main");
}
