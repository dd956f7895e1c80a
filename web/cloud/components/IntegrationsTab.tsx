// The "Integrações" tab of the manage page: the organisation's Google Drive backup, its usage,
// and connecting, swapping or disconnecting it.
import { useCallback, useEffect, useState } from "react";
import { invoke } from "../../platform";
import { reportError, usePermission } from "../../core";
import { useTabScreenData } from "../../org";
import { LoadingWrapper, Skeleton, toastError, toastSuccess } from "../../shell";
import { disconnect, initOAuth } from "../cloudStorageClient";
import {
  countUploadedSongs,
  loadIntegrationAdmins,
  pendingBackups,
  sumBackedUpBytes,
  type AdminEntry,
} from "../integrationsQueries";
import { useCloudStorageStore } from "../useCloudStorageStore";
import { ACCENT, ConnectDriveCard, ConnectedDriveCard, DriveExpiredCard, DriveFullCard } from "./DriveCards";
import { DisconnectDriveModal, SwapAccountModal } from "./DriveDialogs";

export const QUOTA_REFRESH_MS = 600_000;

function AdminAvatar({ name }: { name: string }) {
  return (
    <span
      className="flex h-7 w-7 items-center justify-center rounded-full text-[12px] font-semibold"
      style={{ background: ACCENT, color: "#09090b" }}
    >
      {name.charAt(0).toUpperCase()}
    </span>
  );
}

function CardSkeletons() {
  return (
    <div className="space-y-3">
      <Skeleton h={120} rounded="xl" />
      <Skeleton h={80} rounded="xl" />
    </div>
  );
}

export function AdminList({ admins }: { admins: AdminEntry[] }) {
  if (admins.length === 0) return <p className="mt-4 text-[13px] text-gray-500">Nenhum admin disponível.</p>;
  return (
    <div className="mt-4">
      <div className="mb-2 text-[11px] font-semibold uppercase tracking-wider text-gray-500">
        Admins desta organização
      </div>
      <ul className="space-y-2">
        {admins.map((admin) => (
          <li key={admin.id} className="flex items-center gap-2 text-[13px] text-gray-200">
            <AdminAvatar name={admin.name} />
            <span>{admin.name}</span>
            <span className="text-gray-500">{`· ${admin.roleName}`}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

const NO_PENDING = { count: 0, bytes: 0 };
const NO_ADMINS: AdminEntry[] = [];

export function IntegrationsTab({ orgId, active = false }: { orgId: string; active?: boolean }) {
  const account = useCloudStorageStore((s) => s.account);
  const quota = useCloudStorageStore((s) => s.quota);
  const status = useCloudStorageStore((s) => s.status);
  const canManage = usePermission("manage_integrations");
  const [connecting, setConnecting] = useState(false);
  const [swapOpen, setSwapOpen] = useState(false);
  const [disconnectOpen, setDisconnectOpen] = useState(false);

  // The account (into the store, for the cards), the backed-up figures, and for a member who
  // cannot manage the integration, whom to ask.
  const loadTab = useCallback(async () => {
    const refreshed = useCloudStorageStore
      .getState()
      .refreshAccount(orgId)
      .catch((error) => {
        reportError(error, { feature: "org-integrations", step: "refresh-account" });
        throw error;
      });
    const [, uploadedCount, backedUpBytes, admins] = await Promise.all([
      refreshed,
      countUploadedSongs(orgId),
      sumBackedUpBytes(orgId),
      canManage ? NO_ADMINS : loadIntegrationAdmins(orgId),
    ]);
    return { uploadedCount, backedUpBytes, admins };
  }, [orgId, canManage]);
  const tab = useTabScreenData(active, loadTab);

  // Only the full card counts the songs that really wait for room: the read looks at every
  // song's file, so it runs only then. The live quota can make the drive full between passes.
  const waitsForRoom = status === "quota_full";
  const loadPending = useCallback(
    async () => (waitsForRoom ? pendingBackups(orgId) : NO_PENDING),
    [orgId, waitsForRoom],
  );
  const waiting = useTabScreenData(active, loadPending);

  useEffect(() => {
    if (status !== "connected" && status !== "quota_full") return;
    const refresh = () => void useCloudStorageStore.getState().refreshQuota(orgId);
    refresh();
    const timer = setInterval(refresh, QUOTA_REFRESH_MS);
    return () => clearInterval(timer);
  }, [status, orgId]);

  const uploadedCount = tab.data?.uploadedCount ?? 0;
  const backedUpBytes = tab.data?.backedUpBytes ?? 0;
  const admins = tab.data?.admins ?? NO_ADMINS;
  const pending = waiting.data ?? NO_PENDING;
  const email = account?.account_email ?? "";
  const checkedAt = account?.last_quota_check_at ?? null;
  // A failed read ends the skeleton like the other tabs'; an account not known yet (no pass has
  // ended) keeps it until the pass's change of the mirror reads again.
  const loading = tab.loading || waiting.loading || (status === "unknown" && !tab.error);

  const startDriveConnect = async () => {
    setConnecting(true);
    try {
      const { authUrl } = await initOAuth(orgId);
      await invoke("plugin:shell|open", { path: authUrl });
    } catch (error) {
      reportError(error, { feature: "org-integrations", step: "oauth-init-failed" });
      toastError("Não foi possível abrir o Google. Tente novamente.");
    } finally {
      setConnecting(false);
    }
  };

  const disconnectDrive = async () => {
    try {
      await disconnect(orgId);
      await useCloudStorageStore.getState().clearAccount(orgId);
      toastSuccess("Drive desconectado");
      setDisconnectOpen(false);
    } catch (error) {
      reportError(error, { feature: "org-integrations", step: "disconnect-failed" });
      toastError("Falha ao desconectar. Tente novamente.");
    }
  };

  const usedByHymnarion = quota ? Math.min(backedUpBytes, quota.used) : 0;
  const figures = quota
    ? { total: quota.total, usedByHymnarion, usedByOthers: Math.max(0, quota.used - usedByHymnarion) }
    : null;

  let card = null;
  if (status === "disconnected") {
    card = (
      <ConnectDriveCard onConnect={() => void startDriveConnect()} canConnect={canManage} connecting={connecting} />
    );
  } else if (status === "token_expired") {
    if (account)
      card = <DriveExpiredCard email={email} canConnect={canManage} onReconnect={() => void startDriveConnect()} />;
  } else if (status === "connected") {
    if (account && figures) {
      card = (
        <ConnectedDriveCard
          email={email}
          {...figures}
          uploadedCount={uploadedCount}
          lastSyncedAt={checkedAt}
          canManage={canManage}
          onSwap={() => setSwapOpen(true)}
          onDisconnect={() => setDisconnectOpen(true)}
        />
      );
    }
  } else if (account && figures) {
    card = (
      <DriveFullCard
        provider="google_drive"
        {...figures}
        pendingCount={pending.count}
        pendingBytesNeeded={pending.bytes}
        canManage={canManage}
        onSwap={() => setSwapOpen(true)}
      />
    );
  }

  return (
    <div className="max-w-2xl" data-testid="integrations-tab">
      <h2 className="text-[17px] font-semibold text-white">Backup das músicas no Google Drive</h2>
      <p className="mt-1 mb-4 text-[13px] text-gray-400">
        Conecte uma conta Google da igreja pra guardar as músicas em nuvem. Membros baixam automaticamente quando
        precisarem — não precisam logar no Google.
      </p>
      <LoadingWrapper loading={loading} skeleton={<CardSkeletons />}>
        {card}
        {!canManage && status !== "disconnected" && <AdminList admins={admins} />}
      </LoadingWrapper>
      <p className="mt-4 text-[12px] text-gray-500">
        O Hymnarion acessa apenas a pasta "Hymnarion" no seu Drive — não vê outros arquivos.
      </p>
      <SwapAccountModal
        open={swapOpen}
        currentEmail={email}
        songsCount={uploadedCount}
        totalBytes={account?.last_quota_used ?? 0}
        onConfirm={() => {
          setSwapOpen(false);
          void startDriveConnect();
        }}
        onCancel={() => setSwapOpen(false)}
      />
      <DisconnectDriveModal
        open={disconnectOpen}
        email={email}
        songsCount={uploadedCount}
        onConfirm={() => void disconnectDrive()}
        onCancel={() => setDisconnectOpen(false)}
      />
    </div>
  );
}
