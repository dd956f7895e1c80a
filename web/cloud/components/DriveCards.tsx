// The cards of the integrations tab, one per state of the organisation's Drive.
import {
  ArrowRight,
  Check,
  CircleAlert,
  Clock,
  Cloud,
  Music,
  RefreshCw,
  SquareCheckBig,
  Trash2,
  TrendingUp,
  TriangleAlert,
} from "lucide-react";
import type { CSSProperties, ReactNode } from "react";
import { Button } from "../../shell";
import { formatStorageSize, formatTransferSize, relativeCheckTime, songs } from "../formatting";

export const ACCENT = "#a78bfa";
export const accentButton: CSSProperties & { "--hy-hover-bg": string } = {
  background: ACCENT,
  color: "#09090b",
  border: "none",
  "--hy-hover-bg": "#8b5cf6",
};
const GREEN = "#22c55e";
const WARN = { icon: "#fbbf24", bg: "#422006", border: "#78350f", text: "#fde68a" };
const RED = { main: "#ef4444", tile: "#450a0a", border: "#7f1d1d" };
const OTHERS = "#52525b";

export const QUOTA_HELP_LINKS = {
  google_drive: {
    freeSpace: "https://drive.google.com/drive/quota",
    freeSpaceLabel: "Liberar espaço no Drive",
    upgrade: "https://one.google.com/about",
    upgradeLabel: "Atualizar plano do Google",
    upgradeDesc: "100 GB por R$ 8/mês ou 2 TB por R$ 50/mês via Google One",
  },
  onedrive: {
    freeSpace: "https://onedrive.live.com/?v=manage_storage",
    freeSpaceLabel: "Liberar espaço no OneDrive",
    upgrade: "https://www.microsoft.com/microsoft-365/onedrive/online-cloud-storage",
    upgradeLabel: "Atualizar plano da Microsoft",
    upgradeDesc: "Planos Microsoft 365 ou OneDrive standalone",
  },
  dropbox: {
    freeSpace: "https://www.dropbox.com/account/plan",
    freeSpaceLabel: "Liberar espaço no Dropbox",
    upgrade: "https://www.dropbox.com/plans",
    upgradeLabel: "Atualizar plano do Dropbox",
    upgradeDesc: "Planos Dropbox Plus / Family / Professional",
  },
} as const;

export type QuotaProvider = keyof typeof QUOTA_HELP_LINKS;

function Card({
  children,
  border = "rgba(255,255,255,0.08)",
  centered = false,
}: {
  children: ReactNode;
  border?: string;
  centered?: boolean;
}) {
  return (
    <section
      className={`rounded-xl p-5 ${centered ? "text-center" : ""}`}
      style={{ background: "rgba(255,255,255,0.03)", border: `1px solid ${border}` }}
    >
      {children}
    </section>
  );
}

/** The tile of a card's status icon, in the colours of that status. */
function IconTile({ background, border, children }: { background: string; border?: string; children: ReactNode }) {
  return (
    <span
      className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg"
      style={{ background, border: border ? `1px solid ${border}` : undefined }}
    >
      {children}
    </span>
  );
}

export function ConnectDriveCard({
  onConnect,
  canConnect,
  connecting,
}: {
  onConnect: () => void;
  canConnect: boolean;
  connecting: boolean;
}) {
  return (
    <Card centered>
      <Cloud size={32} color={ACCENT} className="mx-auto mb-2" aria-hidden="true" />
      <h3 className="text-[15px] font-semibold text-white">Drive ainda não configurado</h3>
      {connecting ? (
        <p className="mt-2 text-[13px] text-gray-400">Abrindo navegador… autorize no Google e volte pro app.</p>
      ) : (
        <>
          <p className="mt-2 text-[13px] text-gray-400">
            Vai abrir o login do Google. Uma pasta "Hymnarion" será criada no seu Drive.
          </p>
          <div
            className="mx-auto mt-3 max-w-md rounded-lg p-3 text-left text-[12.5px]"
            style={{ background: WARN.bg, border: `1px solid ${WARN.border}`, color: WARN.text }}
          >
            <p className="flex items-center gap-2 font-semibold">
              <TriangleAlert size={14} color={WARN.icon} aria-hidden="true" />
              Atenção na tela do Google
            </p>
            <p className="mt-1">Você verá uma caixa pra marcar:</p>
            <p className="mt-1 flex items-start gap-2">
              <SquareCheckBig size={14} color={WARN.icon} className="mt-0.5 shrink-0" aria-hidden="true" />
              <span>"Ver, editar, criar e excluir apenas os arquivos do Google Drive que você usa com este app"</span>
            </p>
            <p className="mt-1">
              <strong>Marque ela antes de clicar "Continuar"</strong> — sem essa permissão o backup não funciona.
            </p>
          </div>
          {!canConnect && (
            <p className="mt-3 text-[12.5px]" style={{ color: WARN.text }}>
              Você não tem permissão pra gerenciar integrações. Peça pra um admin conectar.
            </p>
          )}
          <div className="mt-4">
            <Button size="sm" style={accentButton} disabled={!canConnect} onClick={onConnect}>
              Conectar Google Drive
            </Button>
          </div>
        </>
      )}
    </Card>
  );
}

function UsageLegendItem({
  color,
  label,
  bytes,
  outlined = false,
}: {
  color: string;
  label: string;
  bytes: number;
  outlined?: boolean;
}) {
  return (
    <span className="flex items-center gap-1.5">
      <span
        aria-hidden="true"
        className="inline-block h-2.5 w-2.5 rounded-sm"
        style={outlined ? { background: "transparent", border: "1px solid #3f3f46" } : { background: color }}
      />
      <span className="text-gray-400">{label}</span>
      <strong className="text-gray-200">{formatStorageSize(bytes)}</strong>
    </span>
  );
}

export function StorageUsageBar({
  total,
  usedByHymnarion,
  usedByOthers,
  critical = false,
}: {
  total: number;
  usedByHymnarion: number;
  usedByOthers: number;
  critical?: boolean;
}) {
  const used = usedByHymnarion + usedByOthers;
  const free = Math.max(0, total - used);
  const ownWidth = total > 0 ? Math.max(1, (usedByHymnarion / total) * 100) : 0;
  const othersWidth = total > 0 ? (usedByOthers / total) * 100 : 0;
  const othersColor = critical ? RED.main : OTHERS;
  return (
    <div className="mt-4">
      <div className="flex items-baseline justify-between text-[13px]">
        <span className="text-gray-300">
          <strong className="text-white">{formatStorageSize(used)}</strong> de {formatStorageSize(total)} usados
        </span>
        <span style={{ color: critical || free === 0 ? RED.main : GREEN }}>
          {free > 0 ? `${formatStorageSize(free)} livres` : "sem espaço"}
        </span>
      </div>
      <div
        className="mt-2 flex h-1.5 overflow-hidden rounded-full"
        style={{ background: "rgba(255,255,255,0.06)" }}
        data-testid="usage-bar"
      >
        {ownWidth > 0 && <div style={{ width: `${ownWidth}%`, minWidth: 3, background: ACCENT }} />}
        {othersWidth > 0 && <div style={{ width: `${othersWidth}%`, background: othersColor }} />}
      </div>
      <div className="mt-2 flex flex-wrap gap-4 text-[12px]">
        <UsageLegendItem color={ACCENT} label="Hymnarion" bytes={usedByHymnarion} />
        <UsageLegendItem color={othersColor} label="Outros arquivos" bytes={usedByOthers} />
        <UsageLegendItem color="transparent" label="Livre" bytes={free} outlined />
      </div>
    </div>
  );
}

export function BackupSummary({ uploadedCount, lastSyncedAt }: { uploadedCount: number; lastSyncedAt: string | null }) {
  return (
    <div className="mt-4 grid grid-cols-2 gap-3 text-[13px]">
      <div className="flex items-center gap-2">
        <Music size={16} color={ACCENT} aria-hidden="true" />
        <div>
          <strong className="text-white">{songs(uploadedCount)}</strong>
          <div className="text-[12px] text-gray-500">com backup</div>
        </div>
      </div>
      <div className="flex items-center gap-2">
        <RefreshCw size={16} color={GREEN} aria-hidden="true" />
        <div>
          <strong className="text-white">Em dia</strong>
          <div className="text-[12px] text-gray-500">
            {lastSyncedAt ? `sincronizado ${relativeCheckTime(lastSyncedAt, new Date())}` : "sincronizado nunca"}
          </div>
        </div>
      </div>
    </div>
  );
}

export interface UsageFigures {
  total: number;
  usedByHymnarion: number;
  usedByOthers: number;
}

export function ConnectedDriveCard({
  email,
  total,
  usedByHymnarion,
  usedByOthers,
  uploadedCount,
  lastSyncedAt,
  canManage,
  onSwap,
  onDisconnect,
}: UsageFigures & {
  email: string;
  uploadedCount: number;
  lastSyncedAt: string | null;
  canManage: boolean;
  onSwap: () => void;
  onDisconnect: () => void;
}) {
  return (
    <Card>
      <div className="flex items-center gap-3">
        <IconTile background="#022c22" border="#064e3b">
          <Check size={18} color={GREEN} aria-hidden="true" />
        </IconTile>
        <div className="min-w-0 flex-1">
          <div className="text-[14px] font-semibold text-white">Conectado</div>
          <div className="truncate text-[12.5px] text-gray-400">{`${email} · pasta "Hymnarion"`}</div>
        </div>
        {canManage && (
          <div className="flex gap-2">
            <Button variant="secondary" size="sm" onClick={onSwap}>
              Trocar conta
            </Button>
            <Button variant="danger" size="sm" onClick={onDisconnect}>
              Desconectar
            </Button>
          </div>
        )}
      </div>
      <StorageUsageBar total={total} usedByHymnarion={usedByHymnarion} usedByOthers={usedByOthers} />
      <BackupSummary uploadedCount={uploadedCount} lastSyncedAt={lastSyncedAt} />
    </Card>
  );
}

export function DriveExpiredCard({
  email,
  canConnect,
  onReconnect,
}: {
  email: string;
  canConnect: boolean;
  onReconnect: () => void;
}) {
  return (
    <Card border={WARN.border}>
      <div className="flex items-center gap-3">
        <IconTile background={WARN.bg} border={WARN.border}>
          <TriangleAlert size={18} color={WARN.icon} aria-hidden="true" />
        </IconTile>
        <div>
          <div className="text-[14px] font-semibold text-white">Conexão expirou</div>
          <div className="text-[12.5px] text-gray-400">{`${email} · token revogado ou expirado no Google`}</div>
        </div>
      </div>
      <p className="mt-3 text-[13px] text-gray-300">
        Faça o login no Google de novo pra retomar uploads. Os arquivos que estão no Drive continuam acessíveis depois
        da reconexão.
      </p>
      <div className="mt-4">
        <Button size="sm" style={accentButton} disabled={!canConnect} onClick={onReconnect}>
          Reconectar Google Drive
        </Button>
      </div>
    </Card>
  );
}

function HelpRow({ icon, title, description }: { icon: ReactNode; title: string; description: string }) {
  return (
    <>
      <span className="shrink-0">{icon}</span>
      <span className="min-w-0 flex-1">
        <span className="block text-[13px] font-medium text-white">{title}</span>
        <span className="block text-[12px] text-gray-500">{description}</span>
      </span>
      <ArrowRight size={14} className="text-gray-500" aria-hidden="true" />
    </>
  );
}

const ROW = "flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left hover:bg-white/[0.04]";

function HelpLink({ href, children }: { href: string; children: ReactNode }) {
  return (
    <a href={href} target="_blank" rel="noopener noreferrer" className={ROW}>
      {children}
    </a>
  );
}

export function QuotaHelpLinks({ provider, onSwap }: { provider: QuotaProvider; onSwap: () => void }) {
  const links = QUOTA_HELP_LINKS[provider];
  return (
    <div className="mt-4">
      <div className="mb-1 text-[12.5px] font-semibold text-gray-300">Como resolver:</div>
      <HelpLink href={links.freeSpace}>
        <HelpRow
          icon={<Trash2 size={16} color={ACCENT} />}
          title={links.freeSpaceLabel}
          description="Abrir e apagar arquivos antigos"
        />
      </HelpLink>
      <HelpLink href={links.upgrade}>
        <HelpRow
          icon={<TrendingUp size={16} color={ACCENT} />}
          title={links.upgradeLabel}
          description={links.upgradeDesc}
        />
      </HelpLink>
      <button type="button" className={ROW} onClick={onSwap}>
        <HelpRow
          icon={<RefreshCw size={16} color={ACCENT} />}
          title="Trocar pra outra conta"
          description="Migra todas as músicas pra nova conta"
        />
      </button>
    </div>
  );
}

export function DriveFullCard({
  provider,
  total,
  usedByHymnarion,
  usedByOthers,
  pendingCount,
  pendingBytesNeeded,
  canManage,
  onSwap,
}: UsageFigures & {
  provider: QuotaProvider;
  pendingCount: number;
  pendingBytesNeeded: number;
  canManage: boolean;
  onSwap: () => void;
}) {
  return (
    <>
      <Card border={RED.border}>
        <div className="flex items-center gap-3">
          <IconTile background={RED.tile}>
            <CircleAlert size={18} color={RED.main} aria-hidden="true" />
          </IconTile>
          <div>
            <div className="text-[14px] font-semibold text-white">Drive cheio — backup pausado automaticamente</div>
            <div className="text-[12.5px] text-gray-400">{`${songs(pendingCount)} sem backup. Sobem assim que liberar espaço.`}</div>
          </div>
        </div>
        <StorageUsageBar total={total} usedByHymnarion={usedByHymnarion} usedByOthers={usedByOthers} critical />
        {canManage ? (
          <QuotaHelpLinks provider={provider} onSwap={onSwap} />
        ) : (
          <p className="mt-4 text-[12.5px] text-gray-400">Avise um admin pra liberar espaço ou trocar a conta.</p>
        )}
      </Card>
      {pendingCount > 0 && (
        <div
          className="mt-3 flex items-center gap-3 rounded-lg p-3 text-[12.5px]"
          style={{ background: WARN.bg, border: `1px solid ${WARN.border}`, color: WARN.text }}
        >
          <Clock size={16} color={WARN.icon} aria-hidden="true" />
          <div>
            <div className="font-semibold">{`${songs(pendingCount)} aguardando espaço`}</div>
            <div>{`Sobem automaticamente quando liberar ${formatTransferSize(pendingBytesNeeded)}`}</div>
          </div>
        </div>
      )}
    </>
  );
}
