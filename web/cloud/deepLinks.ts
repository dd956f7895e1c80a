// Addresses of the application's own scheme that the provider sign-in opens when it is done.
import { onOpenUrl } from "../platform";

export const DEEP_LINK_SCHEME = "hymnarion://";

export interface DeepLinkAction {
  kind: "oauth-success";
  orgId: string;
}

export function parseDeepLink(address: string): DeepLinkAction | null {
  if (typeof address !== "string" || !address.startsWith(DEEP_LINK_SCHEME)) return null;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (url.host !== "oauth-success") return null;
  const orgId = url.searchParams.get("org_id");
  return orgId ? { kind: "oauth-success", orgId } : null;
}

export function listenOAuthDeepLinks(handler: (action: DeepLinkAction) => void): Promise<() => void> {
  return onOpenUrl((addresses) => {
    for (const address of Array.isArray(addresses) ? addresses : []) {
      const action = parseDeepLink(address);
      if (action) handler(action);
    }
  });
}
