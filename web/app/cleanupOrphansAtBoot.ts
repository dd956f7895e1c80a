// Removes song files whose song is in no organisation of the local mirror.
import { getDatabase } from "../core";
import type { BootServices } from "./bootServices";

export async function cleanupOrphansAtBoot(cleanup: BootServices["cleanupOrphanedAudio"]): Promise<void> {
  try {
    const db = await getDatabase();
    const rows = await db.select<{ id: string }[]>("SELECT id FROM songs");
    const result = await cleanup(new Set(rows.map((row) => row.id)));
    if (result.deleted > 0) console.info("[cleanup] removidos " + result.deleted + " arquivos órfãos de áudio");
  } catch (error) {
    console.warn("[cleanup] falha ao limpar órfãos:", error);
  }
}
