// Creating, editing or duplicating a service: one date, a start and an end, in local time.
import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { getCurrentOrgId, reportError, syncOrganization, useOnline, type Playlist } from "../../core";
import { Button, IconButton, Modal } from "../../shell";
import { saveService } from "../actions";
import { envelopeId } from "../procedures";
import {
  checkServiceForm,
  formRefusalMessage,
  FORM_TEXTS,
  initialFields,
  type FormMode,
  type ServiceFields,
} from "../serviceForm";
import { DatePicker } from "./DatePicker";
import { TimePicker } from "./TimePicker";

export type CreatedService = Pick<Playlist, "id" | "name" | "scheduled_at" | "scheduled_end" | "org_id">;

export interface PlaylistFormModalProps {
  open: boolean;
  onClose: () => void;
  onSaved: (id: string, record?: CreatedService, synced?: Promise<void>) => void;
  editing?: Playlist | null;
  duplicating?: Playlist | null;
}

const FEATURE = "playlist-form-modal";

const messageOf = (error: unknown) => (error instanceof Error && error.message ? error.message : "Algo deu errado.");

export function PlaylistFormModal({
  open,
  onClose,
  onSaved,
  editing = null,
  duplicating = null,
}: PlaylistFormModalProps) {
  const mode: FormMode = editing ? "edit" : duplicating ? "duplicate" : "create";
  const service = editing ?? duplicating;
  const online = useOnline();
  const [fields, setFields] = useState<ServiceFields>(() => initialFields(mode, service));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const texts = FORM_TEXTS[mode];

  // Each opening starts from the service's stored values (or a blank form) and no message.
  useEffect(() => {
    if (!open) return;
    setFields(initialFields(mode, service));
    setError(null);
  }, [open, mode, service]);

  const set = (patch: Partial<ServiceFields>) => setFields((current) => ({ ...current, ...patch }));

  const save = async () => {
    const check = checkServiceForm(mode, fields, online);
    if (!check.ok) {
      setError(check.message);
      return;
    }
    setSaving(true);
    setError(null);
    try {
      const orgId = getCurrentOrgId();
      if (!orgId) {
        setError("Organização não selecionada.");
        return;
      }
      const scheduledAt = check.startsAt.toISOString();
      const scheduledEnd = check.endsAt.toISOString();
      const outcome = await saveService({
        mode,
        orgId,
        serviceId: service?.id ?? null,
        name: check.name,
        scheduledAt,
        scheduledEnd,
      });
      const id = mode === "edit" ? (outcome.ok ? service!.id : null) : envelopeId(outcome);
      if (!outcome.ok || !id) {
        if (!outcome.ok && outcome.callFailed) reportError(outcome.failure, { feature: FEATURE, step: texts.step });
        setError(formRefusalMessage(mode, outcome.ok ? null : outcome.code));
        return;
      }
      if (mode === "create") {
        // The caller shows the new service at once; the pass brings it into the mirror after.
        const synced = syncOrganization(orgId);
        onSaved(
          id,
          { id, name: check.name, scheduled_at: scheduledAt, scheduled_end: scheduledEnd, org_id: orgId },
          synced,
        );
        onClose();
        await synced;
        return;
      }
      await syncOrganization(orgId);
      onSaved(id);
      onClose();
    } catch (failure) {
      setError(messageOf(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      busy={saving}
      closeOnBackdrop={fields.name.trim() === ""}
      labelledBy="playlist-form-title"
    >
      <form
        style={{ padding: 22 }}
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <div className="flex items-center justify-between" style={{ marginBottom: 16 }}>
          <h2 id="playlist-form-title" style={{ fontSize: 17, fontWeight: 700, color: "#f9fafb" }}>
            {texts.title}
          </h2>
          <IconButton label="Fechar" onClick={onClose} disabled={saving}>
            <X size={16} />
          </IconButton>
        </div>
        <label htmlFor="playlist-name" style={labelStyle}>
          Nome
        </label>
        <input
          id="playlist-name"
          autoFocus
          value={fields.name}
          onChange={(event) => set({ name: event.target.value })}
          placeholder="Domingo Manhã, Vigília, Ensaio…"
          maxLength={200}
          style={inputStyle}
        />
        <label htmlFor="playlist-date" style={labelStyle}>
          Data
        </label>
        <DatePicker id="playlist-date" value={fields.date} onChange={(date) => set({ date })} />
        <div className="flex" style={{ gap: 12 }}>
          <TimeField id="playlist-start" label="Início" value={fields.start} onChange={(start) => set({ start })} />
          <TimeField id="playlist-end" label="Término" value={fields.end} onChange={(end) => set({ end })} />
        </div>
        {error && (
          <p role="alert" style={{ color: "#f87171", fontSize: 12.5, marginTop: 12 }}>
            {error}
          </p>
        )}
        <div className="flex justify-end" style={{ gap: 8, marginTop: 20 }}>
          <Button type="button" variant="ghost" onClick={onClose} disabled={saving}>
            Cancelar
          </Button>
          <Button
            type="submit"
            loading={saving}
            disabled={saving || !online}
            title={online ? undefined : "Sem conexão"}
          >
            {saving ? "Salvando…" : texts.primary}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

export const labelStyle = {
  display: "block",
  fontSize: 12,
  fontWeight: 600,
  color: "#9ca3af",
  margin: "12px 0 6px",
} as const;
export const inputStyle = {
  width: "100%",
  padding: "9px 12px",
  borderRadius: 10,
  background: "rgba(255,255,255,0.05)",
  border: "1px solid rgba(255,255,255,0.1)",
  color: "#f3f4f6",
  fontSize: 13.5,
  outline: "none",
} as const;

function TimeField({
  id,
  label,
  value,
  onChange,
}: {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <div className="flex-1">
      <label htmlFor={id} style={labelStyle}>
        {label}
      </label>
      <TimePicker id={id} value={value} onChange={onChange} />
    </div>
  );
}
