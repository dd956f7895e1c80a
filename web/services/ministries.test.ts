import { beforeEach, describe, expect, it, vi } from "vitest";

const answers: { data: unknown; error: unknown }[] = [];
const reports: string[] = [];
const chain = () => {
  const result = answers.shift()!;
  const builder: Record<string, unknown> = {};
  for (const name of ["insert", "update", "delete", "eq", "select"]) builder[name] = () => builder;
  builder.single = () => Promise.resolve(result);
  builder.then = (resolve: (value: unknown) => void, reject: (reason: unknown) => void) =>
    Promise.resolve(result).then(resolve, reject);
  return builder;
};
vi.mock("../core", async (original) => ({
  ...(await original<typeof import("../core")>()),
  supabase: { from: () => chain() },
  reportError: (_error: unknown, context: { feature: string; step: string }) =>
    reports.push(`${context.feature}/${context.step}`),
}));

const { deleteGroup, insertGroup, ministryColor, updateGroup } = await import("./ministries");
const { GROUP_PALETTE } = await import("./sections");

beforeEach(() => {
  answers.length = 0;
  reports.length = 0;
});

describe("ministry writes", () => {
  it.each([
    [
      "an insert refused for rights",
      () => insertGroup("o", " A ", 0),
      { data: null, error: { code: "42501", message: "denied" } },
      "Você não tem permissão para esta ação.",
      "groups/inserterror",
    ],
    [
      "an insert without a row back",
      () => insertGroup("o", "A", 0),
      { data: null, error: null },
      "Algo deu errado. Tente novamente.",
      "groups/inserterror",
    ],
    [
      "an update filtered to no rows",
      () => updateGroup("g", "A", 1),
      { data: [], error: null },
      "Você não tem permissão para esta ação.",
      "group-detail/update-error",
    ],
    [
      "a delete filtered to no rows",
      () => deleteGroup("g"),
      { data: [], error: null },
      "Você não tem permissão para esta ação.",
      "group-detail/delete-error",
    ],
    [
      "a delete that failed otherwise",
      () => deleteGroup("g"),
      { data: null, error: { code: "XX000", message: "boom" } },
      "Algo deu errado. Tente novamente.",
      "group-detail/delete-error",
    ],
  ] as const)("%s", async (_label, write, answer, message, report) => {
    answers.push(answer);
    expect(await write()).toEqual({ ok: false, message });
    expect(reports).toEqual([report]);
  });

  it.each([
    [() => insertGroup("o", "A", 0), { data: { id: "g" }, error: null }],
    [() => updateGroup("g", "A", 0), { data: [{ id: "g" }], error: null }],
    [() => deleteGroup("g"), { data: [{ id: "g" }], error: null }],
  ])("a write that changed a row is done (%#)", async (write, answer) => {
    answers.push(answer);
    expect(await write()).toEqual({ ok: true });
  });
});

describe("ministryColor", () => {
  it.each([
    [7, GROUP_PALETTE[1]],
    [0, GROUP_PALETTE[0]],
    [-1, GROUP_PALETTE[0]],
    [1.5, GROUP_PALETTE[0]],
    [null, GROUP_PALETTE[0]],
  ])("%s", (index, entry) => expect(ministryColor(index)).toBe(entry));
});
