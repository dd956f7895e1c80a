// Sends one local file to a resumable upload address in 8 MiB chunks. The provider answers 308
// with the bytes it kept until the last chunk, then 200/201 with the stored file. The session
// address is itself the right to upload, so it never appears in a message or a log. The host
// reads each chunk from the file itself, so a song's bytes never enter the page.
import { fetch, stat } from "../platform";
import { withoutSecret } from "./redact";

export const UPLOAD_CHUNK_BYTES = 8 * 1024 * 1024;
export const MAX_UPLOAD_RETRIES = 5;
const MAX_RETRY_WAIT_MS = 60_000;

export interface ResumableUploadRequest {
  filePath: string;
  /** The file's size when the caller already has it; else the upload reads it. */
  size?: number;
  session: { sessionUrl: string };
}

export interface UploadedFile {
  fileId: string;
  size: number | null;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The offset after a 308: one past the last byte the provider reports, else the end of the chunk sent. */
export function nextOffsetAfter308(range: string | null, chunkEnd: number): number {
  const match = range ? /bytes=(\d+)-(\d+)/.exec(range) : null;
  return match ? Number(match[2]) + 1 : chunkEnd;
}

function parseFinalAnswer(body: string): UploadedFile {
  let reason: string;
  try {
    const parsed = JSON.parse(body) as { id?: unknown; size?: unknown } | null;
    if (parsed && typeof parsed.id === "string" && parsed.id !== "") {
      const size = typeof parsed.size === "string" && parsed.size !== "" ? Number.parseInt(parsed.size, 10) : null;
      return { fileId: parsed.id, size: size !== null && Number.isFinite(size) ? size : null };
    }
    reason = "Upload response missing file id";
  } catch (error) {
    reason = error instanceof Error ? error.message : String(error);
  }
  throw new Error(`Upload response parse failed: ${reason}; body=${body.slice(0, 200)}`);
}

export async function uploadResumable({ filePath, size, session }: ResumableUploadRequest): Promise<UploadedFile> {
  const total = size ?? (await stat(filePath)).size;
  let offset = 0;
  let retries = 0;
  while (offset < total) {
    const end = Math.min(offset + UPLOAD_CHUNK_BYTES, total);
    const length = end - offset;
    const response = await fetch(session.sessionUrl, {
      method: "PUT",
      headers: { "Content-Range": `bytes ${offset}-${end - 1}/${total}`, "Content-Length": String(length) },
      bodyFile: { path: filePath, offset, length },
    }).catch((error: unknown) => {
      throw withoutSecret(error, session.sessionUrl);
    });
    const status = response.status;
    if (status === 308) {
      offset = nextOffsetAfter308(response.headers.get("range"), end);
      retries = 0;
      continue;
    }
    if (status === 200 || status === 201) return parseFinalAnswer(await response.text());
    if (status === 429 || status >= 500) {
      retries += 1;
      if (retries > MAX_UPLOAD_RETRIES)
        throw new Error(`Upload failed after ${MAX_UPLOAD_RETRIES} retries (status ${status})`);
      await wait(Math.min(MAX_RETRY_WAIT_MS, 2 ** retries * 1000));
      continue;
    }
    throw new Error(`Upload failed: ${status} ${await response.text()}`);
  }
  throw new Error("Upload loop ended without receiving final response");
}
