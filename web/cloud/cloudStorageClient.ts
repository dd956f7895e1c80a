// The client of the backend's edge function `cloud-storage-proxy`: every exchange with the
// organisation's storage account except the file bytes themselves. No state, no retries.
import { fetch } from "../platform";
import { appConfig, supabase } from "../core";

export const EDGE_FUNCTION = "cloud-storage-proxy";

export interface CloudQuota {
  total: number;
  used: number;
  available: number;
}

export type UploadSessionResult =
  { sessionUrl: string } | { alreadyExists: true; fileId: string; size: number | null; hash?: string | null };

export interface DownloadUrlResult {
  url: string;
  accessToken: string;
  filename: string;
}

/** An edge-function refusal: the answer's `error` text, with every field of the answer body on it. */
export class EdgeFunctionError extends Error {
  code?: string;
  [field: string]: unknown;
}

// Names an answer body must never overwrite on the error object.
const UNSAFE_FIELDS = new Set(["__proto__", "constructor", "prototype", "stack", "name"]);

export function edgeFunctionError(body: unknown): EdgeFunctionError {
  const record = body && typeof body === "object" && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
  const message = typeof record.error === "string" && record.error !== "" ? record.error : "Edge function error";
  const error = new EdgeFunctionError(message);
  for (const key of Object.keys(record)) {
    if (UNSAFE_FIELDS.has(key)) continue;
    if (key === "message") {
      error.message = String(record.message);
      continue;
    }
    error[key] = record[key];
  }
  return error;
}

export async function callCloudStorageProxy<T = unknown>(path: string, body: object, method = "POST"): Promise<T> {
  const { data } = await supabase.auth.getSession();
  const session = data.session;
  if (!session) throw new Error("Not authenticated");
  const response = await fetch(`${appConfig.supabaseUrl}/functions/v1/${EDGE_FUNCTION}/${path}`, {
    method,
    headers: { Authorization: `Bearer ${session.access_token}`, "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  const answer: unknown = JSON.parse(await response.text());
  if (response.status < 200 || response.status > 299) throw edgeFunctionError(answer);
  return answer as T;
}

export function initOAuth(orgId: string, provider = "google_drive"): Promise<{ authUrl: string }> {
  return callCloudStorageProxy("oauth-init", { org_id: orgId, provider });
}

export function getQuota(orgId: string): Promise<CloudQuota> {
  return callCloudStorageProxy("quota", { org_id: orgId });
}

export function createUploadSession(
  orgId: string,
  file: { filename: string; size: number; mimeType: string },
): Promise<UploadSessionResult> {
  return callCloudStorageProxy("upload-session", {
    org_id: orgId,
    filename: file.filename,
    size: file.size,
    mime_type: file.mimeType,
  });
}

export function generateDownloadUrl(orgId: string, fileId: string): Promise<DownloadUrlResult> {
  return callCloudStorageProxy("download-url", { org_id: orgId, file_id: fileId });
}

export async function deleteFile(orgId: string, fileId: string): Promise<void> {
  await callCloudStorageProxy("file", { org_id: orgId, file_id: fileId }, "DELETE");
}

export async function disconnect(orgId: string): Promise<void> {
  await callCloudStorageProxy("disconnect", { org_id: orgId });
}
