// The backup status of a song: which status may follow which, the one routine that writes it
// (backend first, then the mirror), and the upload of one song file.
import { hashFile, fileSize } from "../platform";
import { bumpMirrorRevision, getDatabase, supabase } from "../core";
import { compressToOpus } from "../media";
import { createUploadSession } from "./cloudStorageClient";
import { uploadResumable } from "./resumableUpload";

export type BackupStatus = "pending" | "uploaded" | "failed" | "no_account";

export const BACKUP_TRANSITIONS: Readonly<Record<BackupStatus, readonly BackupStatus[]>> = {
  pending: ["uploaded", "failed", "no_account"],
  uploaded: ["pending", "failed"],
  failed: ["pending", "uploaded"],
  no_account: ["pending"],
};

export function canTransitionBackup(from: string, to: string): boolean {
  return (
    Object.hasOwn(BACKUP_TRANSITIONS, from) && BACKUP_TRANSITIONS[from as BackupStatus].includes(to as BackupStatus)
  );
}

export interface CloudFileFields {
  cloud_file_id?: string | null;
  cloud_file_size?: number | null;
  cloud_file_hash?: string | null;
}

// The only columns a status write touches, in this order; names never come from the argument.
const FIELD_COLUMNS = ["cloud_file_id", "cloud_file_size", "cloud_file_hash"] as const;

export async function setBackupStatus(songId: string, next: BackupStatus, fields?: CloudFileFields): Promise<void> {
  const db = await getDatabase();
  const rows = await db.select<{ backup_status: string | null }[]>("SELECT backup_status FROM songs WHERE id = ?", [
    songId,
  ]);
  const current = rows[0]?.backup_status ?? "pending";
  if (current === next && !fields) return;
  if (current !== next && !canTransitionBackup(current, next)) {
    throw new Error(`Invalid backup_status transition: ${current} -> ${next}`);
  }
  const change: Record<string, unknown> = { backup_status: next };
  for (const column of FIELD_COLUMNS) {
    if (fields && Object.hasOwn(fields, column)) change[column] = fields[column] ?? null;
  }
  const { data, error } = await supabase.from("songs").update(change).eq("id", songId).select("id");
  if (error) throw new Error(`Supabase update failed: ${error.message}`);
  // Row rules filter a refused write to no rows instead of failing it: nothing changed.
  if (!Array.isArray(data) || data.length === 0)
    throw new Error("Supabase update failed: no row changed (refused by the backend)");
  const columns = Object.keys(change);
  await db.execute(`UPDATE songs SET ${columns.map((c) => `${c} = ?`).join(", ")} WHERE id = ?`, [
    ...columns.map((c) => change[c]),
    songId,
  ]);
  bumpMirrorRevision();
}

export const UPLOAD_MIME_TYPES: Readonly<Record<string, string>> = {
  opus: "audio/opus",
  ogg: "audio/ogg",
  mp3: "audio/mpeg",
  m4a: "audio/m4a",
  aac: "audio/aac",
  wav: "audio/wav",
  flac: "audio/flac",
  aiff: "audio/aiff",
  aif: "audio/aiff",
};

export function uploadMimeType(ext: string): string {
  return Object.hasOwn(UPLOAD_MIME_TYPES, ext) ? UPLOAD_MIME_TYPES[ext] : "application/octet-stream";
}

export interface CloudUploadRequest {
  orgId: string;
  songId: string;
  filePath: string;
  ext: string;
  kind: "lossless" | "lossy" | "unsupported";
  onProgress?: (progress: unknown) => void;
}

const uploadsInFlight = new Set<string>();

export async function uploadSongToCloud(request: CloudUploadRequest): Promise<void> {
  const { orgId, songId, filePath, ext, kind } = request;
  if (kind === "unsupported") throw new Error(`Formato não suportado: ${ext}`);
  if (uploadsInFlight.has(songId)) return;
  uploadsInFlight.add(songId);
  try {
    let sendPath = filePath;
    let sendExt = ext;
    let mimeType = uploadMimeType(ext);
    if (kind === "lossless") {
      sendPath = `${filePath}.opus`;
      await compressToOpus({ inputPath: filePath, outputPath: sendPath });
      sendExt = "opus";
      mimeType = "audio/opus";
    }
    // The host computes the digest while the session opens and the chunks go out, as only the
    // status write needs it; a failed digest is thrown where it is awaited, never left unobserved.
    const hashing = hashFile(sendPath);
    hashing.catch(() => {});
    const size = await fileSize(sendPath);
    const session = await createUploadSession(orgId, { filename: `${songId}.${sendExt}`, size, mimeType });
    if ("alreadyExists" in session) {
      const hash = await hashing;
      // The digest of the bytes that are stored, which a later restore checks against; the
      // local one only when the edge function does not say.
      const storedHash = typeof session.hash === "string" && session.hash !== "" ? session.hash : hash;
      await setBackupStatus(songId, "uploaded", {
        cloud_file_id: session.fileId,
        cloud_file_size: session.size,
        cloud_file_hash: storedHash,
      });
      return;
    }
    const uploaded = await uploadResumable({ filePath: sendPath, size, session });
    const hash = await hashing;
    await setBackupStatus(songId, "uploaded", {
      cloud_file_id: uploaded.fileId,
      cloud_file_size: uploaded.size ?? size,
      cloud_file_hash: hash,
    });
  } catch (error) {
    await setBackupStatus(songId, "failed").catch(() => {});
    throw error;
  } finally {
    uploadsInFlight.delete(songId);
  }
}
