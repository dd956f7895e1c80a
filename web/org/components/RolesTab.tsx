// The "Papéis" tab: roles on the left; the selected role's name and permission switches on the right.
import { TEXT_FIELD_MAX_LENGTH, type Permission } from "../../core";
import { Lock, Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Button, LengthLimitNote, LoadingWrapper, Skeleton, toastError, toastSuccess } from "../../shell";
import { createRole, deleteRole, ensureOwnerRole, GENERIC_FAILURE, renameRole, saveRolePermission } from "../actions";
import type { ManageTabProps } from "../manageTabs";
import { PERMISSION_CATALOGUE } from "../permissionCatalogue";
import { PermissionSwitchSaver } from "../permissionSwitches";
import { readRoleKeys, readRoles } from "../queries";
import { isOwnerRole, isReservedRoleName, RESERVED_NAME_MESSAGE, RESERVED_NAME_TITLE } from "../roleNames";
import { useTabScreenData } from "../useTabScreenData";
import { ConfirmModal } from "./ConfirmModal";

export const ROLE_NAME_MAX_LENGTH = TEXT_FIELD_MAX_LENGTH;

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

const fieldClass =
  "rounded-lg border border-white/10 bg-white/[0.04] px-3 py-2 text-[13.5px] text-gray-100 outline-none placeholder:text-gray-500 focus:border-blue-500/60";

function Switch({
  on,
  disabled,
  label,
  onToggle,
}: {
  on: boolean;
  disabled: boolean;
  label: string;
  onToggle: () => void;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-pressed={on}
      aria-label={label}
      disabled={disabled}
      onClick={onToggle}
      className={`relative h-[22px] w-[40px] shrink-0 rounded-full transition-colors ${on ? "bg-blue-600" : "bg-white/15"} ${
        disabled ? "cursor-not-allowed opacity-60" : "cursor-pointer"
      }`}
    >
      <span
        className="absolute top-[3px] h-4 w-4 rounded-full bg-white shadow transition-[left]"
        style={{ left: on ? 21 : 3 }}
      />
    </button>
  );
}

function RolesSkeleton() {
  return (
    <div className="grid grid-cols-[240px_1fr] gap-4">
      <div className="flex flex-col gap-2">
        {[0, 1, 2].map((i) => (
          <Skeleton key={i} h={52} rounded="lg" />
        ))}
      </div>
      <div className="flex flex-col gap-3">
        <Skeleton h={22} w="40%" />
        <Skeleton h={14} w="25%" mb={8} />
        {[0, 1, 2, 3].map((i) => (
          <Skeleton key={i} h={44} rounded="lg" />
        ))}
      </div>
    </div>
  );
}

export function RolesTab({ orgId, active }: ManageTabProps) {
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [keys, setKeys] = useState<Set<string>>(new Set());
  const [creatingOpen, setCreatingOpen] = useState(false);
  const [newName, setNewName] = useState("");
  const [renaming, setRenaming] = useState(false);
  const [renameText, setRenameText] = useState("");
  const [message, setMessage] = useState<string | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const selectedRef = useRef<string | null>(null);
  selectedRef.current = selectedId;
  // The answer right after a deletion selects nothing; the next one (or a click) selects again.
  const selectFirst = useRef(true);

  const load = useCallback(async () => {
    const list = await readRoles(orgId);
    if (list.length === 0 && orgId && (await ensureOwnerRole(orgId))) return readRoles(orgId);
    return list;
  }, [orgId]);
  const { data, loading, reload } = useTabScreenData(active, load);
  const roles = useMemo(() => data ?? [], [data]);

  const pick = useCallback((roleId: string) => {
    selectedRef.current = roleId;
    setSelectedId(roleId);
  }, []);

  useEffect(() => {
    if (!data) return;
    const select = selectFirst.current;
    selectFirst.current = true;
    if (select && selectedRef.current === null && data.length > 0) pick(data[0].id);
  }, [data, pick]);

  const reloadKeys = useCallback(async (roleId: string) => {
    const stored = await readRoleKeys(roleId);
    if (selectedRef.current === roleId) setKeys(new Set(stored));
  }, []);

  useEffect(() => {
    setKeys(new Set());
    if (selectedId) void reloadKeys(selectedId);
  }, [selectedId, reloadKeys]);

  const saver = useRef<PermissionSwitchSaver | null>(null);
  if (!saver.current) {
    saver.current = new PermissionSwitchSaver(async (roleId, permission, on) => {
      if (await saveRolePermission(roleId, permission, on)) {
        setMessage(null);
        return;
      }
      setMessage("Algo deu errado ao salvar.");
      await reloadKeys(roleId);
    });
  }
  useEffect(() => () => saver.current?.flushAll(), []);

  const selected = roles.find((role) => role.id === selectedId) ?? null;
  const ownerSelected = isOwnerRole(selected);

  const toggle = (permission: Permission) => {
    if (!selected || ownerSelected) return;
    const next = new Set(keys);
    const on = !next.has(permission);
    if (on) next.add(permission);
    else next.delete(permission);
    setKeys(next);
    saver.current?.schedule(selected.id, permission, on);
  };

  const refuseReserved = () => {
    toastError(RESERVED_NAME_TITLE);
    setMessage(RESERVED_NAME_MESSAGE);
  };

  const closeCreation = () => {
    setCreatingOpen(false);
    setNewName("");
  };

  const create = async () => {
    if (!newName.trim()) return;
    if (isReservedRoleName(newName)) return refuseReserved();
    const roleId = await createRole(orgId, newName);
    if (!roleId) {
      toastError("Algo deu errado", "Tente novamente.");
      setMessage(GENERIC_FAILURE);
      return;
    }
    closeCreation();
    pick(roleId);
    toastSuccess("Papel criado");
    await reload();
  };

  const startRename = () => {
    if (!selected || ownerSelected) return;
    setRenameText(selected.name);
    setRenaming(true);
  };

  const rename = async () => {
    if (!selected || ownerSelected || !renameText.trim()) return;
    if (isReservedRoleName(renameText)) return refuseReserved();
    if (!(await renameRole(orgId, selected.id, renameText))) {
      toastError("Algo deu errado", "Tente novamente.");
      setMessage("Algo deu errado.");
      return;
    }
    setRenaming(false);
    toastSuccess("Papel renomeado");
    await reload();
  };

  const askDelete = () => {
    if (!selected || ownerSelected) return;
    if (selected.memberCount > 0) {
      setMessage("Esse papel ainda tem membros — atribua outro papel antes de deletar.");
      return;
    }
    setMessage(null);
    setConfirmDelete(true);
  };

  const remove = async () => {
    if (!selected || deleting) return;
    setDeleting(true);
    if (!(await deleteRole(orgId, selected.id))) {
      toastError("Algo deu errado", "Tente novamente.");
      setMessage("Algo deu errado.");
      setDeleting(false);
      setConfirmDelete(false);
      return;
    }
    toastSuccess("Papel deletado");
    setDeleting(false);
    setConfirmDelete(false);
    setRenaming(false);
    selectedRef.current = null;
    setSelectedId(null);
    selectFirst.current = false;
    await reload();
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>, submit: () => void, cancel: () => void) => {
    if (event.key === "Enter") {
      event.preventDefault();
      submit();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      cancel();
    }
  };

  return (
    <div className="flex flex-col gap-4">
      <div>
        {creatingOpen ? (
          <div className="flex items-center gap-2">
            <input
              autoFocus
              value={newName}
              maxLength={ROLE_NAME_MAX_LENGTH}
              placeholder="Nome do papel"
              onChange={(event) => setNewName(event.target.value)}
              onKeyDown={(event) => onKey(event, () => void create(), closeCreation)}
              className={`${fieldClass} w-64`}
            />
            <LengthLimitNote value={newName} max={ROLE_NAME_MAX_LENGTH} />
            <Button variant="secondary" size="sm" onClick={closeCreation}>
              Cancelar
            </Button>
            <Button size="sm" disabled={!newName.trim()} onClick={() => void create()}>
              Criar
            </Button>
          </div>
        ) : (
          <Button variant="ghost" size="sm" onClick={() => setCreatingOpen(true)}>
            <Plus size={15} /> Novo papel
          </Button>
        )}
      </div>

      <LoadingWrapper loading={loading} skeleton={<RolesSkeleton />}>
        <div className="flex flex-col gap-3">
          {message && (
            <p
              role="alert"
              className="rounded-lg border border-amber-500/25 bg-amber-500/10 px-3 py-2 text-[12.5px] text-amber-200"
            >
              {message}
            </p>
          )}
          <div className="grid grid-cols-[240px_1fr] gap-4">
            <ul className="flex flex-col gap-1.5">
              {roles.map((role) => {
                const owner = isOwnerRole(role);
                const isSelected = role.id === selectedId;
                return (
                  <li key={role.id}>
                    <button
                      type="button"
                      aria-current={isSelected}
                      onClick={() => {
                        pick(role.id);
                        setRenaming(false);
                      }}
                      className={`flex w-full flex-col rounded-lg border px-3 py-2.5 text-left transition-colors ${
                        isSelected
                          ? "border-blue-500/40 bg-blue-500/10"
                          : "border-white/[0.06] bg-white/[0.02] hover:bg-white/[0.05]"
                      }`}
                    >
                      <span className="flex items-center gap-1.5 text-[13.5px] font-medium text-gray-100">
                        {owner && <Lock size={13} className="text-amber-400" />}
                        <span className="truncate">{role.name}</span>
                      </span>
                      <span className="mt-0.5 text-[12px] text-gray-500">
                        {plural(role.memberCount, "membro", "membros")}
                        {owner ? " · não editável" : ""}
                      </span>
                    </button>
                  </li>
                );
              })}
            </ul>

            <div className="rounded-xl border border-white/[0.06] bg-white/[0.02] px-5 py-4">
              {!selected ? (
                <p className="py-10 text-center text-[13.5px] text-gray-500">Selecione um papel à esquerda.</p>
              ) : (
                <div className="flex flex-col gap-4">
                  <div className="flex items-start justify-between gap-3">
                    <div className="min-w-0">
                      {renaming ? (
                        <div className="flex items-center gap-2">
                          <input
                            autoFocus
                            value={renameText}
                            maxLength={ROLE_NAME_MAX_LENGTH}
                            onChange={(event) => setRenameText(event.target.value)}
                            onKeyDown={(event) =>
                              onKey(
                                event,
                                () => void rename(),
                                () => setRenaming(false),
                              )
                            }
                            className={`${fieldClass} w-56`}
                          />
                          <LengthLimitNote value={renameText} max={ROLE_NAME_MAX_LENGTH} />
                          <Button size="sm" onClick={() => void rename()}>
                            salvar
                          </Button>
                        </div>
                      ) : (
                        <h3 className="truncate text-[17px] font-semibold text-gray-100">{selected.name}</h3>
                      )}
                      <p className="mt-1 text-[12.5px] text-gray-500">
                        {plural(selected.memberCount, "membro com este papel", "membros com este papel")}
                      </p>
                    </div>
                    {!ownerSelected && (
                      <div className="flex shrink-0 gap-2">
                        <Button variant="secondary" size="sm" onClick={startRename}>
                          Renomear
                        </Button>
                        <Button variant="danger" size="sm" onClick={askDelete}>
                          Deletar
                        </Button>
                      </div>
                    )}
                  </div>
                  {ownerSelected && (
                    <p className="rounded-lg border border-amber-500/20 bg-amber-500/10 px-3 py-2 text-[12.5px] text-amber-200">
                      Dono tem todas as permissões e não pode ser editado.
                    </p>
                  )}
                  {PERMISSION_CATALOGUE.map((group) => (
                    <section key={group.title} className="flex flex-col gap-1">
                      <h4 className="mb-1 text-[11.5px] font-semibold uppercase tracking-[0.1em] text-gray-500">
                        {group.title}
                      </h4>
                      {group.entries.map((entry) => (
                        <div
                          key={entry.key}
                          className="flex items-center justify-between gap-4 rounded-lg px-2 py-2 hover:bg-white/[0.03]"
                        >
                          <div className="min-w-0">
                            <div className="text-[13.5px] font-medium text-gray-200">{entry.label}</div>
                            <div className="text-[12px] text-gray-500">{entry.description}</div>
                          </div>
                          <Switch
                            label={entry.label}
                            on={ownerSelected || keys.has(entry.key)}
                            disabled={ownerSelected}
                            onToggle={() => toggle(entry.key)}
                          />
                        </div>
                      ))}
                    </section>
                  ))}
                </div>
              )}
            </div>
          </div>
        </div>
      </LoadingWrapper>

      <ConfirmModal
        open={confirmDelete}
        title="Deletar papel?"
        body={`O papel "${selected?.name ?? ""}" será removido permanentemente.`}
        confirmLabel="Deletar"
        pending={deleting}
        onConfirm={() => void remove()}
        onClose={() => setConfirmDelete(false)}
      />
    </div>
  );
}
