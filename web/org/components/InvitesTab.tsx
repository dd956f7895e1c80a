// The "Convites" tab: the organisation's invite codes, new ones and revoking.
import { reportError } from "../../core";
import { Check, Copy, Ticket } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import {
  Button,
  EmptyState,
  IconButton,
  LoadingWrapper,
  RowSkeleton,
  Skeleton,
  toastError,
  toastSuccess,
} from "../../shell";
import { GENERIC_FAILURE, revokeInviteCode } from "../actions";
import { copyText } from "../clipboard";
import { describeInviteExpiry, inviteStatus, type InviteStatus } from "../invites";
import type { ManageTabProps } from "../manageTabs";
import { creatorName, fetchProfiles } from "../profiles";
import { readInvites, type InviteRow } from "../queries";
import { useTabScreenData } from "../useTabScreenData";
import { ConfirmModal } from "./ConfirmModal";
import { ErrorLine } from "./DialogParts";
import { InviteCodeModal } from "./InviteCodeModal";

export const COPIED_MARK_MS = 1_500;

type ListedInvite = InviteRow & { status: InviteStatus; creatorName: string };

const STATUS_PILLS: Record<InviteStatus, { text: string; className: string }> = {
  active: { text: "Ativo", className: "bg-green-500/15 text-green-400 border-green-500/25" },
  expired: { text: "Expirado", className: "bg-white/[0.05] text-gray-400 border-white/10" },
  revoked: { text: "Revogado", className: "bg-white/[0.05] text-gray-400 border-white/10" },
};

function InvitesSkeleton() {
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center justify-between">
        <Skeleton h={14} w="45%" />
        <Skeleton h={34} w={120} rounded="lg" />
      </div>
      <RowSkeleton variant="list" />
      <RowSkeleton variant="list" />
      <RowSkeleton variant="list" />
    </div>
  );
}

export function InvitesTab({ orgId, active }: ManageTabProps) {
  const [creating, setCreating] = useState(false);
  const [copied, setCopied] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [confirmId, setConfirmId] = useState<string | null>(null);
  const [revoking, setRevoking] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const load = useCallback(async () => {
    const invites = await readInvites(orgId);
    const creators = [...new Set(invites.map((invite) => invite.created_by))];
    const profiles = creators.length > 0 ? await fetchProfiles(creators, "user_id, full_name") : new Map();
    const now = Date.now();
    return invites.map((invite): ListedInvite => ({
      ...invite,
      status: inviteStatus(invite, now),
      creatorName: creatorName(invite.created_by, profiles.get(invite.created_by)),
    }));
  }, [orgId]);

  const { data: rows = [], loading, reload } = useTabScreenData(active, load);
  useEffect(
    () => () => {
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    },
    [],
  );

  const copy = async (code: string) => {
    if (!(await copyText(code))) {
      reportError(new Error("clipboard refused the copy"), { feature: "org-invites", step: "copy" });
      return;
    }
    setCopied(code);
    toastSuccess("Código copiado");
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied((mark) => (mark === code ? null : mark)), COPIED_MARK_MS);
  };

  const revoke = async () => {
    if (!confirmId || revoking) return;
    setRevoking(true);
    const done = await revokeInviteCode(orgId, confirmId);
    if (!done) {
      toastError("Algo deu errado", "Tente novamente.");
      setError(GENERIC_FAILURE);
      setRevoking(false);
      setConfirmId(null);
      return;
    }
    toastSuccess("Código revogado");
    setRevoking(false);
    setConfirmId(null);
    await reload();
  };

  return (
    <>
      <LoadingWrapper loading={loading} skeleton={<InvitesSkeleton />}>
        <div className="flex flex-col gap-4">
          <div className="flex items-center justify-between gap-4">
            <p className="text-[13.5px] text-gray-400">
              Compartilhe um código pra novos membros entrarem na organização.
            </p>
            <Button onClick={() => setCreating(true)}>Novo código</Button>
          </div>
          <ErrorLine text={error} />
          {rows.length === 0 ? (
            <EmptyState
              icon={Ticket}
              title="Nenhum código criado ainda"
              description="Gere um código de convite para compartilhar com novos membros."
            />
          ) : (
            <ul className="flex flex-col gap-2">
              {rows.map((row, index) => {
                const pill = STATUS_PILLS[row.status];
                return (
                  <li
                    key={row.id}
                    className={`animate-fade-slide-in flex items-center gap-4 rounded-xl border border-white/[0.06] bg-white/[0.02] px-4 py-3 ${row.status === "active" ? "" : "opacity-55"}`}
                    style={{ animationDelay: `${Math.min(index * 30, 300)}ms`, animationFillMode: "backwards" }}
                  >
                    <div className="min-w-0 flex-1">
                      <div className="flex items-center gap-2">
                        <span className="rounded-md border border-white/10 bg-white/[0.05] px-2.5 py-1 font-mono text-[14px] font-semibold tracking-[0.15em] text-gray-100">
                          {row.code}
                        </span>
                        {row.status === "active" && (
                          <IconButton label="Copiar código" size="sm" onClick={() => void copy(row.code)}>
                            {copied === row.code ? <Check size={15} className="text-green-400" /> : <Copy size={15} />}
                          </IconButton>
                        )}
                        {copied === row.code && <span className="text-[12px] text-green-400">copiado</span>}
                      </div>
                      <p className="mt-1.5 truncate text-[12.5px] text-gray-500">
                        {row.label ? `${row.label} · ` : ""}criado por {row.creatorName} · {describeInviteExpiry(row)}
                      </p>
                    </div>
                    <span
                      className={`shrink-0 rounded-full border px-2.5 py-0.5 text-[11.5px] font-medium ${pill.className}`}
                    >
                      {pill.text}
                    </span>
                    <Button
                      variant="ghost"
                      size="sm"
                      disabled={row.status !== "active"}
                      onClick={() => setConfirmId(row.id)}
                    >
                      Revogar
                    </Button>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      </LoadingWrapper>
      <InviteCodeModal
        open={creating}
        orgId={orgId}
        onClose={() => setCreating(false)}
        onCreated={() => void reload()}
      />
      <ConfirmModal
        open={confirmId !== null}
        title="Revogar código?"
        body="Ninguém mais consegue entrar na organização com este código."
        confirmLabel="Revogar"
        tone="danger"
        pending={revoking}
        onConfirm={() => void revoke()}
        onClose={() => setConfirmId(null)}
      />
    </>
  );
}
