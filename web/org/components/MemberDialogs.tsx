// The dialogs that act on one member: their organisation-wide role, their ministries, and
// removing them (or leaving, for the signed-in user).
import { TriangleAlert } from "lucide-react";
import { useEffect, useId, useState } from "react";
import { Link } from "react-router-dom";
import { Modal, toastError, toastSuccess } from "../../shell";
import { assignOrgRole, GENERIC_FAILURE, removeFromOrg, saveMinistries } from "../actions";
import { readMinistryChoices, readRoleChoices } from "../queries";
import { CancelAndAct, DialogBody, DialogHeader, ErrorLine } from "./DialogParts";

interface MemberDialogProps {
  open: boolean;
  orgId: string;
  userId: string;
  memberName: string;
  onClose: () => void;
}

const choiceClass = (chosen: boolean) =>
  `flex w-full items-center gap-3 rounded-lg border px-3 py-2.5 text-left text-[13.5px] transition-colors ${
    chosen
      ? "border-blue-500/50 bg-blue-500/15 text-blue-100"
      : "border-white/[0.08] bg-white/[0.02] text-gray-200 hover:bg-white/[0.05]"
  }`;

export function ChangeRoleModal({
  open,
  orgId,
  userId,
  memberName,
  currentRoleId,
  onClose,
  onSaved,
}: MemberDialogProps & { currentRoleId: string | null; onSaved: () => void }) {
  const titleId = useId();
  const [roles, setRoles] = useState<{ id: string; name: string }[] | null>(null);
  const [choice, setChoice] = useState<string | null>(currentRoleId);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setChoice(currentRoleId);
    setError(null);
    void readRoleChoices(orgId).then(setRoles);
  }, [open, orgId, currentRoleId]);

  const save = async () => {
    if (saving || choice === currentRoleId) return;
    setSaving(true);
    setError(null);
    if (!(await assignOrgRole(orgId, userId, choice))) {
      toastError("Algo deu errado", "Tente novamente.");
      setError(GENERIC_FAILURE);
      setSaving(false);
      return;
    }
    setSaving(false);
    toastSuccess("Papel atualizado");
    onSaved();
    onClose();
  };

  const options = [{ id: null as string | null, name: "Sem papel" }, ...(roles ?? [])];
  return (
    <Modal open={open} onClose={onClose} busy={saving} closeOnBackdrop={choice === currentRoleId} labelledBy={titleId}>
      <DialogHeader id={titleId} title={`Alterar papel de ${memberName}`} onClose={onClose} />
      <DialogBody>
        {roles !== null && roles.length === 0 ? (
          <div className="flex flex-col items-start gap-2 py-2">
            <p>Você ainda não criou nenhum papel.</p>
            <Link
              to="/manage?tab=roles"
              onClick={onClose}
              className="text-[13px] font-medium text-blue-400 hover:text-blue-300"
            >
              Criar papel agora
            </Link>
          </div>
        ) : (
          <div
            role="radiogroup"
            aria-label="Papel"
            className="styled-scroll flex max-h-[300px] flex-col gap-1.5 overflow-y-auto"
          >
            {options.map((option) => (
              <button
                key={option.id ?? "none"}
                type="button"
                role="radio"
                aria-checked={choice === option.id}
                onClick={() => setChoice(option.id)}
                className={choiceClass(choice === option.id)}
              >
                {option.name}
              </button>
            ))}
          </div>
        )}
        <ErrorLine text={error} />
      </DialogBody>
      {!(roles !== null && roles.length === 0) && (
        <CancelAndAct onCancel={onClose} onAct={() => void save()} disabled={saving || choice === currentRoleId}>
          {saving ? "Salvando…" : "Salvar"}
        </CancelAndAct>
      )}
    </Modal>
  );
}

const sameSet = (a: ReadonlySet<string>, b: ReadonlySet<string>) =>
  a.size === b.size && [...a].every((id) => b.has(id));

export function ManageMinistriesModal({
  open,
  orgId,
  userId,
  memberName,
  onClose,
  onSaved,
}: MemberDialogProps & { onSaved: () => void }) {
  const titleId = useId();
  const [ministries, setMinistries] = useState<{ id: string; name: string }[]>([]);
  const [start, setStart] = useState<Set<string>>(new Set());
  const [selection, setSelection] = useState<Set<string>>(new Set());
  const [carrierRoleId, setCarrierRoleId] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setError(null);
    void readMinistryChoices(orgId, userId).then((choices) => {
      setMinistries(choices.ministries);
      setStart(new Set(choices.memberMinistryIds));
      setSelection(new Set(choices.memberMinistryIds));
      setCarrierRoleId(choices.carrierRoleId);
    });
  }, [open, orgId, userId]);

  const unchanged = sameSet(selection, start);

  const toggle = (groupId: string) => {
    const next = new Set(selection);
    if (next.has(groupId)) next.delete(groupId);
    else next.add(groupId);
    setSelection(next);
  };

  const save = async () => {
    if (saving || unchanged) return;
    setSaving(true);
    setError(null);
    // In the ministries' own order, so the calls go out in the order the user sees them.
    const added = ministries.filter((m) => selection.has(m.id) && !start.has(m.id)).map((m) => m.id);
    const removed = ministries.filter((m) => start.has(m.id) && !selection.has(m.id)).map((m) => m.id);
    if (!(await saveMinistries(orgId, userId, carrierRoleId, added, removed))) {
      toastError("Algo deu errado", "Tente novamente.");
      setError(GENERIC_FAILURE);
      setSaving(false);
      return;
    }
    setSaving(false);
    toastSuccess("Ministérios atualizados");
    onSaved();
    onClose();
  };

  return (
    <Modal open={open} onClose={onClose} busy={saving} closeOnBackdrop={unchanged} labelledBy={titleId}>
      <DialogHeader id={titleId} title={`Ministérios de ${memberName}`} onClose={onClose} />
      <DialogBody>
        {ministries.length === 0 ? (
          <p className="py-2">Nenhum ministério criado ainda.</p>
        ) : (
          <div className="styled-scroll flex max-h-[300px] flex-col gap-1.5 overflow-y-auto">
            {ministries.map((ministry) => (
              <label key={ministry.id} className={choiceClass(selection.has(ministry.id))}>
                <input
                  type="checkbox"
                  checked={selection.has(ministry.id)}
                  onChange={() => toggle(ministry.id)}
                  className="h-4 w-4 accent-blue-500"
                />
                <span className="truncate">{ministry.name}</span>
              </label>
            ))}
          </div>
        )}
        <ErrorLine text={error} />
      </DialogBody>
      <CancelAndAct onCancel={onClose} onAct={() => void save()} disabled={saving || unchanged}>
        {saving ? "Salvando…" : "Salvar"}
      </CancelAndAct>
    </Modal>
  );
}

export type RemovalMode = "remove" | "leave";

export function RemoveMemberModal({
  open,
  orgId,
  userId,
  memberName,
  mode,
  onClose,
  onDone,
}: MemberDialogProps & { mode: RemovalMode; onDone: () => void }) {
  const titleId = useId();
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const leaving = mode === "leave";

  const confirm = async () => {
    if (working) return;
    setWorking(true);
    setError(null);
    const outcome = await removeFromOrg(orgId, userId, mode);
    if (!outcome.ok) {
      setError(outcome.message);
      toastError("Não foi possível", outcome.message);
      setWorking(false);
      return;
    }
    setWorking(false);
    toastSuccess(leaving ? "Você saiu da organização" : "Membro removido");
    onDone();
    onClose();
  };

  return (
    <Modal open={open} onClose={onClose} size="sm" busy={working} labelledBy={titleId}>
      <DialogHeader
        id={titleId}
        title={leaving ? "Sair da organização?" : `Remover ${memberName}?`}
        icon={<TriangleAlert size={17} className="shrink-0 text-red-400" />}
        onClose={onClose}
      />
      <DialogBody>
        <p className="leading-relaxed">
          {leaving
            ? "Você perderá acesso a todas as músicas, ministérios e cultos desta organização. Pode voltar via um novo código de convite."
            : `${memberName} perderá acesso a todas as músicas, ministérios e cultos desta organização.`}
        </p>
        <ErrorLine text={error} />
      </DialogBody>
      <CancelAndAct onCancel={onClose} onAct={() => void confirm()} disabled={working} danger>
        {working ? "Aguarde…" : leaving ? "Sair" : "Remover"}
      </CancelAndAct>
    </Modal>
  );
}
