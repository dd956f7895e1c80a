// The "Informações" tab: counts, the organisation's card and its editable name, city and zone.
import { TEXT_FIELD_MAX_LENGTH, usePermission } from "../../core";
import { Check } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Button, CardSkeleton, LengthLimitNote, LoadingWrapper, Skeleton, toastError, toastSuccess } from "../../shell";
import { GENERIC_FAILURE, saveOrgInfo, type OrgInfoForm } from "../actions";
import type { ManageTabProps } from "../manageTabs";
import { readOrgInfo } from "../queries";
import { DEFAULT_TIMEZONE } from "../timezones";
import { useTabScreenData } from "../useTabScreenData";
import { ErrorLine } from "./DialogParts";
import { TimezonePicker } from "./TimezonePicker";

export const SAVED_FLASH_MS = 1_200;
const EMPTY_FORM: OrgInfoForm = { name: "", city: "", timezone: DEFAULT_TIMEZONE };

const sameForm = (a: OrgInfoForm, b: OrgInfoForm) =>
  a.name === b.name && a.city === b.city && a.timezone === b.timezone;

function shortOrgId(orgId: string): string {
  return `${orgId.slice(0, 8)}…${orgId.slice(-4)}`;
}

const inputClass =
  "w-full rounded-lg border border-white/10 bg-white/[0.04] px-3 py-2.5 text-[13.5px] text-gray-100 outline-none placeholder:text-gray-500 focus:border-blue-500/60 disabled:cursor-not-allowed disabled:opacity-50";

function InfoSkeleton() {
  return (
    <div className="flex flex-col gap-4">
      <div className="grid grid-cols-3 gap-3">
        {[0, 1, 2].map((i) => (
          <Skeleton key={i} h={84} rounded="xl" />
        ))}
      </div>
      <CardSkeleton lines={2} />
      <CardSkeleton lines={2} />
    </div>
  );
}

export function OrgInfoTab({ orgId, active }: ManageTabProps) {
  const canEdit = usePermission("manage_members");
  const [form, setForm] = useState<OrgInfoForm>(EMPTY_FORM);
  const [saved, setSaved] = useState<OrgInfoForm>(EMPTY_FORM);
  const [saving, setSaving] = useState(false);
  const [flash, setFlash] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The latest form and saved copy, so that a reload does not overwrite unsaved edits.
  const edits = useRef({ form, saved });
  edits.current = { form, saved };
  // Whose stored values the form shows, and whether the next answer replaces them even when edited
  // (the answer that follows a save).
  const formOf = useRef<string | null>(null);
  const overwrite = useRef(false);

  const load = useCallback(() => readOrgInfo(orgId), [orgId]);
  const { data: info, loading, reload } = useTabScreenData(active, load);

  useEffect(() => {
    if (!info) return;
    const replace = overwrite.current || formOf.current !== orgId;
    overwrite.current = false;
    if (!info.org) return;
    if (!replace && !sameForm(edits.current.form, edits.current.saved)) return;
    const next = { name: info.org.name, city: info.org.city ?? "", timezone: info.org.timezone };
    formOf.current = orgId;
    setForm(next);
    setSaved(next);
  }, [info, orgId]);

  useEffect(
    () => () => {
      if (flashTimer.current) clearTimeout(flashTimer.current);
    },
    [],
  );

  const changed = !sameForm(form, saved);

  const save = async () => {
    if (!changed || !canEdit || saving) return;
    if (!form.name.trim()) {
      setError("Nome obrigatório.");
      return;
    }
    setSaving(true);
    setError(null);
    const done = await saveOrgInfo(orgId, form);
    if (!done) {
      toastError("Algo deu errado", "Tente novamente.");
      setError(GENERIC_FAILURE);
      setSaving(false);
      return;
    }
    overwrite.current = true;
    await reload();
    toastSuccess("Informações salvas");
    setFlash(true);
    if (flashTimer.current) clearTimeout(flashTimer.current);
    flashTimer.current = setTimeout(() => setFlash(false), SAVED_FLASH_MS);
    setSaving(false);
  };

  const tiles = [
    { value: info?.members ?? 0, label: "Membros" },
    { value: info?.ministries ?? 0, label: "Ministérios" },
    { value: info?.services ?? 0, label: "Cultos cadastrados" },
  ];

  return (
    <LoadingWrapper loading={loading} skeleton={<InfoSkeleton />}>
      <div className="flex flex-col gap-4">
        <div className="grid grid-cols-3 gap-3">
          {tiles.map((tile) => (
            <div key={tile.label} className="rounded-xl border border-white/[0.06] bg-white/[0.02] px-4 py-3.5">
              <div className="text-[24px] font-semibold tabular-nums text-gray-100">{tile.value}</div>
              <div className="mt-0.5 text-[12.5px] text-gray-400">{tile.label}</div>
            </div>
          ))}
        </div>

        <div className="rounded-xl border border-white/[0.06] bg-white/[0.02] px-5 py-4">
          <div className="text-[16px] font-semibold text-gray-100">{saved.name || "—"}</div>
          <div className="mt-1 font-mono text-[12px] text-gray-500">ID: {shortOrgId(orgId)}</div>
        </div>

        <div
          className={`flex flex-col gap-4 rounded-xl border border-white/[0.06] bg-white/[0.02] px-5 py-4 ${canEdit ? "" : "opacity-60"}`}
        >
          <label className="flex flex-col gap-1.5">
            <span className="text-[12.5px] font-medium text-gray-300">Nome da organização</span>
            <input
              value={form.name}
              maxLength={TEXT_FIELD_MAX_LENGTH}
              disabled={!canEdit}
              onChange={(event) => setForm({ ...form, name: event.target.value })}
              className={inputClass}
            />
            <LengthLimitNote value={form.name} max={TEXT_FIELD_MAX_LENGTH} />
          </label>
          <label className="flex flex-col gap-1.5">
            <span className="text-[12.5px] font-medium text-gray-300">Cidade (opcional)</span>
            <input
              value={form.city}
              maxLength={TEXT_FIELD_MAX_LENGTH}
              disabled={!canEdit}
              placeholder="Ex: São Paulo, SP"
              onChange={(event) => setForm({ ...form, city: event.target.value })}
              className={inputClass}
            />
            <LengthLimitNote value={form.city} max={TEXT_FIELD_MAX_LENGTH} />
          </label>
          <div className="flex flex-col gap-1.5">
            <label htmlFor="org-timezone" className="text-[12.5px] font-medium text-gray-300">
              Fuso horário
            </label>
            <TimezonePicker
              id="org-timezone"
              value={form.timezone}
              disabled={!canEdit}
              onChange={(timezone) => setForm({ ...form, timezone })}
            />
          </div>
          <ErrorLine text={error} />
          {canEdit && (
            <div className="flex items-center justify-end gap-2">
              {flash && (
                <span className="mr-auto flex items-center gap-1 text-[13px] font-medium text-green-400">
                  <Check size={15} /> Salvo!
                </span>
              )}
              <Button variant="secondary" disabled={!changed || saving} onClick={() => setForm(saved)}>
                Cancelar
              </Button>
              <Button disabled={!changed || saving} onClick={() => void save()}>
                {saving ? "Salvando…" : "Salvar alterações"}
              </Button>
            </div>
          )}
        </div>
      </div>
    </LoadingWrapper>
  );
}
