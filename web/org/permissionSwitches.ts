// Saves of a role's permission switches: each switch waits 400 ms for the last of a quick series
// of clicks, so only its final state is written; different switches save independently.
import type { Permission } from "../core";

export const SWITCH_SAVE_DELAY_MS = 400;

export type SaveSwitch = (roleId: string, permission: Permission, on: boolean) => Promise<void>;

export class PermissionSwitchSaver {
  private timers = new Map<string, { timer: ReturnType<typeof setTimeout>; run: () => void }>();

  constructor(private save: SaveSwitch) {}

  /** The save uses the role the switch belonged to when it was clicked. */
  schedule(roleId: string, permission: Permission, on: boolean): void {
    const slot = `${roleId}\u0000${permission}`;
    const pending = this.timers.get(slot);
    if (pending) clearTimeout(pending.timer);
    const run = () => {
      this.timers.delete(slot);
      void this.save(roleId, permission, on);
    };
    this.timers.set(slot, { timer: setTimeout(run, SWITCH_SAVE_DELAY_MS), run });
  }

  /** Starts every waiting save at once, so that clicks made just before leaving the tab are kept. */
  flushAll(): void {
    for (const { timer, run } of [...this.timers.values()]) {
      clearTimeout(timer);
      run();
    }
  }
}
