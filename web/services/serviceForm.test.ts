// @vitest-environment node
import { beforeAll, describe, expect, it } from "vitest";
import type { Playlist } from "../core";
import { checkServiceForm, formRefusalMessage, initialFields, type FormMode, type ServiceFields } from "./serviceForm";

beforeAll(() => {
  process.env.TZ = "America/Sao_Paulo";
});

// 15 June 2026, 14:00 local time.
const now = () => new Date(2026, 5, 15, 14, 0);
const fields = (extra: Partial<ServiceFields> = {}): ServiceFields => ({
  name: "Domingo",
  date: "2026-06-15",
  start: "15:00",
  end: "17:00",
  ...extra,
});

describe("checkServiceForm", () => {
  const cases: [string, FormMode, Partial<ServiceFields>, boolean, string | null][] = [
    ["offline comes first", "create", { name: "" }, false, "Sem conexão. Conecte-se à internet pra salvar."],
    ["a name of blanks", "create", { name: "   " }, true, "Dê um nome ao culto."],
    ["no date", "create", { date: "" }, true, "Preencha data, hora de início e hora de término."],
    ["no end", "edit", { end: "" }, true, "Preencha data, hora de início e hora de término."],
    [
      "end equal to start",
      "create",
      { start: "10:00", end: "10:00" },
      true,
      "A hora de término precisa ser depois da hora de início.",
    ],
    [
      "a stored 23:00 to 01:00 on one date",
      "edit",
      { start: "23:00", end: "01:00" },
      true,
      "A hora de término precisa ser depois da hora de início.",
    ],
    [
      "a create on a past day",
      "create",
      { date: "2026-06-14" },
      true,
      "Não dá para criar um culto em um dia que já passou.",
    ],
    [
      "a duplicate on a past day",
      "duplicate",
      { date: "2026-06-14" },
      true,
      "Não dá para criar um culto em um dia que já passou.",
    ],
    ["an edit of a past service", "edit", { date: "2026-06-14" }, true, null],
    ["a create earlier today", "create", { start: "08:00", end: "09:00" }, true, null],
    ["a create tomorrow", "create", { date: "2026-06-16" }, true, null],
  ];
  it.each(cases)("%s", (_label, mode, extra, online, message) => {
    const result = checkServiceForm(mode, fields(extra), online, now());
    expect(result.ok ? null : result.message).toBe(message);
  });

  it("sends the trimmed name and the local times as instants", () => {
    const result = checkServiceForm("create", fields({ name: "  Vigília " }), true, now());
    expect(result).toMatchObject({ ok: true, name: "Vigília" });
    if (result.ok) expect(result.startsAt.toISOString()).toBe("2026-06-15T18:00:00.000Z");
  });
});

describe("initialFields", () => {
  const service: Playlist = {
    id: "p",
    org_id: "o",
    name: "Domingo",
    created_at: "",
    updated_at: "",
    scheduled_at: "2026-06-21T02:00:00.000Z", // 23:00 local on the 20th
    scheduled_end: "2026-06-21T04:00:00.000Z", // 01:00 local on the 21st
  };
  it.each([
    ["create", { name: "", date: "2026-06-15", start: "09:00", end: "11:00" }],
    ["edit", { name: "Domingo", date: "2026-06-20", start: "23:00", end: "01:00" }],
    ["duplicate", { name: "Domingo (cópia)", date: "2026-06-20", start: "23:00", end: "01:00" }],
  ] as const)("%s", (mode, expected) => expect(initialFields(mode, service, now())).toEqual(expected));
});

describe("formRefusalMessage", () => {
  it.each([
    ["edit", "forbidden", "Você não tem permissão para editar este culto."],
    ["edit", "not_found", "Não foi possível salvar. Tente novamente."],
    ["duplicate", "not_found", "O culto original não foi encontrado."],
    ["create", "invalid_time_range", "A hora de término precisa ser depois da hora de início."],
    ["create", null, "Não foi possível criar. Tente novamente."],
    ["create", "toString", "Não foi possível criar. Tente novamente."],
  ] as const)("%s %s", (mode, code, text) => expect(formRefusalMessage(mode, code)).toBe(text));
});
