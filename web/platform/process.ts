// Ending and restarting the program.
import { invoke } from "./ipc";

export async function exit(code = 0): Promise<void> {
  await invoke("plugin:process|exit", { code });
}

/** Starts the program again (after an update is installed). */
export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart");
}
