// The service form's fields, its checks and the answers of the three procedures it calls.
import type { Playlist } from "../core";
import { localDateKey, localTimeValue, parseDateKey, parseTimeValue } from "./timing";

export type FormMode = "create" | "edit" | "duplicate";

export interface ServiceFields {
  name: string;
  date: string;
  start: string;
  end: string;
}

export const FORM_TEXTS: Record<FormMode, { title: string; primary: string; procedure: string; step: string }> = {
  create: { title: "Novo culto", primary: "Criar", procedure: "create_playlist", step: "create-error" },
  edit: { title: "Editar culto", primary: "Salvar", procedure: "update_playlist", step: "update-error" },
  duplicate: { title: "Duplicar culto", primary: "Duplicar", procedure: "duplicate_playlist", step: "duplicate-error" },
};

const REFUSALS: Record<FormMode, Record<string, string> & { general: string }> = {
  edit: {
    forbidden: "Você não tem permissão para editar este culto.",
    invalid_time_range: "A hora de término precisa ser depois da hora de início.",
    general: "Não foi possível salvar. Tente novamente.",
  },
  duplicate: {
    forbidden: "Você não tem permissão para duplicar este culto.",
    invalid_time_range: "A hora de término precisa ser depois da hora de início.",
    not_found: "O culto original não foi encontrado.",
    general: "Não foi possível duplicar. Tente novamente.",
  },
  create: {
    forbidden: "Você não tem permissão para criar cultos.",
    invalid_time_range: "A hora de término precisa ser depois da hora de início.",
    general: "Não foi possível criar. Tente novamente.",
  },
};

/** The text for a refusal code of the mode's procedure; null (a transport error) gives the general one. */
export function formRefusalMessage(mode: FormMode, code: string | null): string {
  const texts = REFUSALS[mode];
  return code !== null && code !== "general" && Object.hasOwn(texts, code) ? texts[code] : texts.general;
}

/** The fields a form opens with. */
export function initialFields(mode: FormMode, service: Playlist | null, now = new Date()): ServiceFields {
  if (mode === "create" || !service) return { name: "", date: localDateKey(now), start: "09:00", end: "11:00" };
  const start = service.scheduled_at ? new Date(service.scheduled_at) : null;
  const end = service.scheduled_end ? new Date(service.scheduled_end) : null;
  const valid = (d: Date | null) => d !== null && !Number.isNaN(d.getTime());
  return {
    name: mode === "duplicate" ? `${service.name} (cópia)` : service.name,
    date: valid(start) ? localDateKey(start!) : "",
    start: valid(start) ? localTimeValue(start!) : "",
    end: valid(end) ? localTimeValue(end!) : "",
  };
}

/** The local date-time of a date key and a time value, seconds 0; null when either does not parse. */
export function localDateTime(date: string, time: string): Date | null {
  const day = parseDateKey(date);
  const clock = parseTimeValue(time);
  if (!day || !clock) return null;
  return new Date(day.year, day.month, day.day, clock.h, clock.m, 0, 0);
}

export type FormCheck = { ok: true; name: string; startsAt: Date; endsAt: Date } | { ok: false; message: string };

/** The form's checks in order; the first that fails gives the message. */
export function checkServiceForm(mode: FormMode, fields: ServiceFields, online: boolean, now = new Date()): FormCheck {
  if (!online) return { ok: false, message: "Sem conexão. Conecte-se à internet pra salvar." };
  const name = fields.name.trim();
  if (!name) return { ok: false, message: "Dê um nome ao culto." };
  if (!fields.date || !fields.start || !fields.end)
    return { ok: false, message: "Preencha data, hora de início e hora de término." };
  const startsAt = localDateTime(fields.date, fields.start);
  const endsAt = localDateTime(fields.date, fields.end);
  if (!startsAt || !endsAt) return { ok: false, message: "Preencha data, hora de início e hora de término." };
  if (endsAt.getTime() <= startsAt.getTime())
    return { ok: false, message: "A hora de término precisa ser depois da hora de início." };
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  if (mode !== "edit" && startsAt.getTime() < midnight)
    return { ok: false, message: "Não dá para criar um culto em um dia que já passou." };
  return { ok: true, name, startsAt, endsAt };
}
