// Writes a picked file as a song file: piece by piece as raw bytes, so a file of up to 1 GiB
// never sits in memory twice nor crosses to the host as one message.
import { blobBytes } from "./blobBytes";
import { BaseDirectory, mkdir, remove, writeFile } from "../../platform";

export const WRITE_PIECE_BYTES = 8 * 1_048_576;

export interface SongFileWriterDeps {
  mkdir: typeof mkdir;
  writeFile: typeof writeFile;
  remove: typeof remove;
  pieceBytes?: number;
}

const platformDeps: SongFileWriterDeps = { mkdir, writeFile, remove };

/** Stores the file at "audio/<songId>.<ext>" under the local data folder; answers that relative path. */
export async function writeSongFile(
  file: Pick<Blob, "size" | "slice">,
  songId: string,
  ext: string,
  deps: SongFileWriterDeps = platformDeps,
): Promise<string> {
  const relative = `audio/${songId}.${ext}`;
  const pieceBytes = deps.pieceBytes ?? WRITE_PIECE_BYTES;
  const options = { baseDir: BaseDirectory.AppLocalData };
  await deps.mkdir("audio", { ...options, recursive: true }).catch(() => {});
  try {
    if (file.size === 0) await deps.writeFile(relative, new Uint8Array(0), options);
    for (let offset = 0; offset < file.size; offset += pieceBytes) {
      const piece = await blobBytes(file.slice(offset, Math.min(file.size, offset + pieceBytes)));
      await deps.writeFile(relative, piece, { ...options, append: offset > 0 });
    }
  } catch (error) {
    // A half-written file would pass for the song's file; take it away.
    await deps.remove(relative, options).catch(() => {});
    throw error;
  }
  return relative;
}
