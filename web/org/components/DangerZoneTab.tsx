// The "Configurações" tab: for the owner, handing the organisation over and deleting it; for
// everyone else, leaving it.
import { useMirrorRevision, usePermissionsStore } from "../../core";
import { TriangleAlert } from "lucide-react";
import { useCallback, useEffect, useId, useState, type ReactNode } from "react";
import { useNavigate } from "react-router-dom";
import { Button, Modal, toastError, toastSuccess } from "../../shell";
import { deleteOrganization, forgetCurrentOrg, GENERIC_FAILURE, transferOwnership } from "../actions";
import type { ManageTabProps } from "../manageTabs";
import { currentUserId, fetchProfiles, memberName } from "../profiles";
import { readOrgName, readOtherMemberIds } from "../queries";
import { useTabScreenData } from "../useTabScreenData";
import { CancelAndAct, DialogBody, DialogButtons, DialogHeader, ErrorLine, useFocusOnOpen } from "./DialogParts";
import { RemoveMemberModal } from "./MemberDialogs";

interface Candidate {
  user_id: string;
  name: string;
  email: string;
}

export function TransferOwnershipModal({
  open,
  orgId,
  onClose,
  onDone,
}: {
  open: boolean;
  orgId: string;
  onClose: () => void;
  onDone: () => void;
}) {
  const titleId = useId();
  const [candidates, setCandidates] = useState<Candidate[]>([]);
  const [chosen, setChosen] = useState<string | null>(null);
  const [step, setStep] = useState<"choose" | "confirm">("choose");
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setChosen(null);
    setStep("choose");
    setError(null);
  }, [open]);

  // The list follows the mirror while the dialog is open: a member who joins meanwhile appears.
  const revision = useMirrorRevision();
  useEffect(() => {
    if (!open) return;
    let current = true;
    void (async () => {
      const userId = await currentUserId();
      const ids = await readOtherMemberIds(orgId, userId);
      const profiles = ids.length > 0 ? await fetchProfiles(ids, "user_id, full_name, email") : new Map();
      if (current)
        setCandidates(
          ids.map((id) => ({
            user_id: id,
            name: memberName(id, profiles.get(id)),
            email: profiles.get(id)?.email ?? "",
          })),
        );
    })();
    return () => {
      current = false;
    };
  }, [open, orgId, revision]);

  const chosenName = candidates.find((candidate) => candidate.user_id === chosen)?.name ?? null;

  const transfer = async () => {
    if (!chosen || pending) return;
    setPending(true);
    setError(null);
    if (!(await transferOwnership(orgId, chosen))) {
      toastError("Algo deu errado", "Tente novamente.");
      setError(GENERIC_FAILURE);
      setPending(false);
      return;
    }
    toastSuccess("Propriedade transferida", `${chosenName ?? "O novo membro"} é o novo dono.`);
    setPending(false);
    onDone();
    onClose();
  };

  return (
    <Modal open={open} onClose={onClose} busy={pending} closeOnBackdrop={chosen === null} labelledBy={titleId}>
      <DialogHeader id={titleId} title="Transferir propriedade" onClose={onClose} />
      {step === "choose" ? (
        <>
          <DialogBody>
            <p className="leading-relaxed">
              {"Escolha o novo dono da organização. Após a transferência, você perde o papel "}&quot;Dono&quot;
              {" e passa a ser um membro sem papel — o novo dono pode te atribuir um."}
            </p>
            {candidates.length === 0 ? (
              <p className="rounded-lg border border-white/[0.06] bg-white/[0.02] px-3 py-4 text-center text-gray-500">
                Não há outros membros pra transferir. Convide alguém primeiro.
              </p>
            ) : (
              <ul
                role="listbox"
                aria-label="Novo dono"
                className="styled-scroll flex flex-col gap-1.5 overflow-y-auto"
                style={{ maxHeight: 256 }}
              >
                {candidates.map((candidate) => (
                  <li key={candidate.user_id} role="option" aria-selected={chosen === candidate.user_id}>
                    <button
                      type="button"
                      onClick={() => setChosen(candidate.user_id)}
                      className={`flex w-full flex-col rounded-lg border px-3 py-2 text-left transition-colors ${
                        chosen === candidate.user_id
                          ? "border-blue-500/50 bg-blue-500/15"
                          : "border-white/[0.08] bg-white/[0.02] hover:bg-white/[0.05]"
                      }`}
                    >
                      <span className="text-[13.5px] font-medium text-gray-100">{candidate.name}</span>
                      {candidate.email && <span className="text-[12px] text-gray-500">{candidate.email}</span>}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </DialogBody>
          <CancelAndAct onCancel={onClose} onAct={() => setStep("confirm")} disabled={chosen === null}>
            Continuar
          </CancelAndAct>
        </>
      ) : (
        <>
          <DialogBody>
            <div className="flex gap-3 rounded-lg border border-amber-500/25 bg-amber-500/10 px-3 py-3">
              <TriangleAlert size={18} className="mt-0.5 shrink-0 text-amber-400" />
              <p className="leading-relaxed text-amber-100">
                {"Você está prestes a transferir a propriedade de "}
                <strong>{chosenName}</strong>
                {". Esta ação não pode ser desfeita pelo painel — o novo dono é quem decide se devolve."}
              </p>
            </div>
            <ErrorLine text={error} />
          </DialogBody>
          <DialogButtons>
            <Button variant="secondary" disabled={pending} onClick={() => setStep("choose")}>
              Voltar
            </Button>
            <Button variant="danger" disabled={pending} onClick={() => void transfer()}>
              {pending ? "Transferindo…" : "Transferir"}
            </Button>
          </DialogButtons>
        </>
      )}
    </Modal>
  );
}

/** Deletion is confirmed by typing the organisation's name exactly, letter case included. */
export function deletionConfirmed(typed: string, orgName: string): boolean {
  const text = typed.trim();
  return text !== "" && text === orgName.trim();
}

export function DeleteOrgModal({
  open,
  orgId,
  orgName,
  onClose,
}: {
  open: boolean;
  orgId: string;
  orgName: string;
  onClose: () => void;
}) {
  const titleId = useId();
  const navigate = useNavigate();
  const [typed, setTyped] = useState("");
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useFocusOnOpen(open);

  const remove = async () => {
    if (pending || !deletionConfirmed(typed, orgName)) return;
    setPending(true);
    setError(null);
    if (!(await deleteOrganization(orgId))) {
      toastError("Algo deu errado", "Tente novamente.");
      setError(GENERIC_FAILURE);
      setPending(false);
      return;
    }
    toastSuccess("Organização deletada");
    setPending(false);
    onClose();
    navigate("/org", { replace: true });
  };

  return (
    <Modal open={open} onClose={onClose} busy={pending} closeOnBackdrop={typed.trim() === ""} labelledBy={titleId}>
      <DialogHeader
        id={titleId}
        title="Deletar organização"
        tone="danger"
        icon={<TriangleAlert size={17} className="shrink-0" />}
        onClose={onClose}
      />
      <DialogBody>
        <p className="leading-relaxed">
          Isso apaga <strong>todas</strong> as músicas, ministérios, cultos e membros desta organização. Não há como
          desfazer.
        </p>
        <p>Pra confirmar, digite o nome da organização abaixo:</p>
        <div className="rounded-lg border border-red-500/40 bg-red-500/10 px-3 py-2 font-mono text-[13px] text-red-200">
          {orgName}
        </div>
        <input
          ref={field}
          value={typed}
          placeholder="Nome da organização"
          aria-label="Nome da organização"
          onChange={(event) => setTyped(event.target.value)}
          className="w-full rounded-lg border border-white/10 bg-white/[0.04] px-3 py-2.5 text-[13.5px] text-gray-100 outline-none placeholder:text-gray-500 focus:border-red-500/60"
        />
        <ErrorLine text={error} />
      </DialogBody>
      <CancelAndAct
        onCancel={onClose}
        onAct={() => void remove()}
        disabled={pending || !deletionConfirmed(typed, orgName)}
        danger
      >
        {pending ? "Deletando…" : "Deletar"}
      </CancelAndAct>
    </Modal>
  );
}

/** A titled card: its text on the left, its button (when it has one) on the right. */
function Card({
  title,
  danger,
  text,
  action,
}: {
  title: string;
  danger?: boolean;
  text: ReactNode;
  action?: ReactNode;
}) {
  return (
    <section
      className={`flex items-center justify-between gap-6 rounded-xl border px-5 py-4 ${danger ? "border-red-500/30 bg-red-500/[0.04]" : "border-white/[0.06] bg-white/[0.02]"}`}
    >
      <div className="min-w-0">
        <h3 className={`text-[15px] font-semibold ${danger ? "text-red-400" : "text-gray-100"}`}>{title}</h3>
        <p className="mt-1 text-[13px] leading-relaxed text-gray-400">{text}</p>
      </div>
      {action && <div className="shrink-0">{action}</div>}
    </section>
  );
}

export function DangerZoneTab({ orgId, active }: ManageTabProps) {
  const isOwner = usePermissionsStore((state) => state.isOwner);
  const navigate = useNavigate();
  const [transferOpen, setTransferOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [leaveOpen, setLeaveOpen] = useState(false);

  const load = useCallback(async () => {
    const [orgName, userId] = await Promise.all([readOrgName(orgId), currentUserId()]);
    return { orgName, userId };
  }, [orgId]);
  const { data, reload } = useTabScreenData(active, load);
  const orgName = data?.orgName ?? "";
  const userId = data?.userId ?? "";

  const afterLeaving = () => {
    forgetCurrentOrg();
    navigate("/org", { replace: true });
  };

  return (
    <div className="flex flex-col gap-4">
      {isOwner ? (
        <>
          <Card
            title="Transferir propriedade"
            text={
              <>
                {"Passar o título de "}&quot;Dono&quot;
                {" pra outro membro. Você continua na organização sem papel — o novo dono decide o que te atribuir."}
              </>
            }
            action={
              <Button variant="secondary" onClick={() => setTransferOpen(true)}>
                Transferir…
              </Button>
            }
          />
          <Card title="Sair da organização" text="Transfira a propriedade pra outro membro antes de sair." />
          <Card
            title="Deletar organização"
            danger
            text={
              <>
                {"Apaga permanentemente todas as músicas, ministérios, cultos e membros. "}
                <strong className="text-gray-200">Esta ação não pode ser desfeita.</strong>
              </>
            }
            action={
              <Button variant="danger" onClick={() => setDeleteOpen(true)}>
                Deletar…
              </Button>
            }
          />
        </>
      ) : (
        <Card
          title="Sair da organização"
          text="Você perderá acesso à biblioteca, ministérios e cultos. Pode voltar via um novo código de convite."
          action={
            <Button variant="danger" onClick={() => setLeaveOpen(true)}>
              Sair
            </Button>
          }
        />
      )}
      <TransferOwnershipModal
        open={transferOpen}
        orgId={orgId}
        onClose={() => setTransferOpen(false)}
        onDone={() => void reload()}
      />
      <DeleteOrgModal open={deleteOpen} orgId={orgId} orgName={orgName} onClose={() => setDeleteOpen(false)} />
      <RemoveMemberModal
        open={leaveOpen}
        orgId={orgId}
        userId={userId}
        memberName="você"
        mode="leave"
        onClose={() => setLeaveOpen(false)}
        onDone={afterLeaving}
      />
    </div>
  );
}
