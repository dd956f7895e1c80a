import { describe, expect, it } from "vitest";
import { backupBannerLook } from "./LibraryBackupBanner";

const idle = { total: 0, uploaded: 0, failed: 0, inProgress: false };
const running = { total: 10, uploaded: 4, failed: 2, inProgress: true };

describe("backup banner", () => {
  it.each([
    // [failed, local-only, status, online, progress, text (null: no banner), button]
    [
      2,
      true,
      "connected",
      false,
      running,
      "Sem internet — backup vai retomar quando conectar (2 pendentes)",
      undefined,
    ],
    [1, true, "connected", false, idle, "Sem internet — backup vai retomar quando conectar (1 pendente)", undefined],
    [0, true, "connected", false, running, "Subindo pro Drive: 4/10 · 2 falharam", undefined],
    [
      0,
      true,
      "disconnected",
      true,
      idle,
      "Sem backup configurado — músicas salvas apenas no dispositivo",
      "Configurar",
    ],
    [0, false, "disconnected", true, idle, null, undefined],
    [0, true, "connected", true, idle, null, undefined],
    [3, true, "quota_full", true, idle, "Drive cheio — backup pausado", "Resolver"],
    [3, true, "token_expired", true, idle, "Conexão com Drive expirou", "Reconectar"],
    [1, true, "connected", true, idle, "1 música aguardando upload.", "Resolver"],
    [5, true, "unknown", true, idle, "5 músicas aguardando upload.", "Resolver"],
  ] as const)(
    "failed %i, local-only %s, %s, online %s",
    (failedCount, hasLocalOnly, status, online, progress, text, button) => {
      const look = backupBannerLook({ failedCount, hasLocalOnly, status, online, progress });
      expect(look?.text ?? null).toBe(text);
      expect(look?.button?.label).toBe(button);
    },
  );
});
