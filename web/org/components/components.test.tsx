// Screens of the manage tabs (settings, roles, information) and the invite dialog against a small mirror and a scripted backend.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../../test/fake-host";

const rpc = vi.fn();
const inserts: { table: string; row: unknown }[] = [];
vi.mock("../../core/supabase", () => ({
  supabase: {
    rpc: (...args: unknown[]) => rpc(...args),
    auth: { getUser: async () => ({ data: { user: { id: "me" } }, error: null }) },
    from: (table: string) => {
      const query: Record<string, unknown> = {};
      let deleting = false;
      for (const step of ["select", "in", "eq", "single"]) query[step] = () => query;
      query.insert = (row: unknown) => {
        inserts.push({ table, row });
        return query;
      };
      query.delete = () => {
        deleting = true;
        return query;
      };
      query.then = (resolve: (value: unknown) => unknown) =>
        Promise.resolve({ data: deleting ? [{ id: "deleted" }] : [], error: null }).then(resolve);
      return query;
    },
  },
}));
const syncOrganization = vi.fn();
vi.mock("../../core/sync", () => ({ syncOrganization: (...args: unknown[]) => syncOrganization(...args) }));
vi.mock("../../core/errors", () => ({ reportError: vi.fn() }));

const { getDatabase, resetDatabaseForTests } = await import("../../core/database");
const { bumpMirrorRevision } = await import("../../core/mirrorRevision");
const { usePermissionsStore } = await import("../../core/permissions");
const { useToastStore } = await import("../../shell");
const { DangerZoneTab } = await import("./DangerZoneTab");
const { InviteCodeModal } = await import("./InviteCodeModal");
const { OrgInfoTab } = await import("./OrgInfoTab");
const { RolesTab } = await import("./RolesTab");

const ORG = "0b8c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3";

async function mirror(statements: [string, unknown[]][]) {
  const db = await getDatabase();
  for (const [sql, params] of statements) await db.execute(sql, params);
}

function renderTab(tab: JSX.Element) {
  render(
    <MemoryRouter initialEntries={["/manage?tab=danger"]}>
      <Routes>
        <Route path="/manage" element={tab} />
        <Route path="/org" element={<p>escolha</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

beforeEach(async () => {
  installFakeHost();
  resetDatabaseForTests();
  rpc.mockReset();
  syncOrganization.mockReset().mockResolvedValue(undefined);
  inserts.length = 0;
  useToastStore.setState({ items: [] });
  localStorage.setItem("hymnarion_org_id", ORG);
  usePermissionsStore.setState({ isOwner: false, perms: ["manage_roles"], loaded: true });
  await mirror([
    ["INSERT INTO orgs (id, name, owner_id, updated_at) VALUES (?, 'Igreja', 'owner', 'now')", [ORG]],
    ["INSERT INTO roles (id, org_id, name, updated_at) VALUES ('r-dono', ?, 'Dono', 'now')", [ORG]],
  ]);
});
afterEach(cleanup);

describe("leaving from the settings tab", () => {
  it("forgets the organisation and opens the choice, without a pass of the organisation left", async () => {
    rpc.mockResolvedValue({ data: { ok: true, org_id: ORG }, error: null });
    renderTab(<DangerZoneTab orgId={ORG} active />);
    fireEvent.click(await screen.findByRole("button", { name: "Sair" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(dialog.querySelector("button.hy-btn[data-variant='danger']")!);
    expect(await screen.findByText("escolha")).toBeTruthy();
    expect(rpc).toHaveBeenCalledWith("remove_user_from_org", { p_user_id: "me", p_org_id: ORG });
    expect(localStorage.getItem("hymnarion_org_id")).toBeNull();
    expect(syncOrganization).not.toHaveBeenCalled();
    expect(useToastStore.getState().items.map((toast) => toast.title)).toContain("Você saiu da organização");
  });

  it("a refusal keeps the dialog open with its message and the organisation current", async () => {
    rpc.mockResolvedValue({ data: { ok: false, error: "cannot_remove_owner" }, error: null });
    renderTab(<DangerZoneTab orgId={ORG} active />);
    fireEvent.click(await screen.findByRole("button", { name: "Sair" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(dialog.querySelector("button.hy-btn[data-variant='danger']")!);
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe(
        "O dono não pode ser removido. Transfira a propriedade primeiro.",
      ),
    );
    expect(localStorage.getItem("hymnarion_org_id")).toBe(ORG);
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(useToastStore.getState().items[0]).toMatchObject({ kind: "error", title: "Não foi possível" });
  });
});

describe("roles tab", () => {
  it.each(["Dono", "  Dono  "])("refuses to create a role named %j", async (name) => {
    renderTab(<RolesTab orgId={ORG} active />);
    await screen.findByText("Dono tem todas as permissões e não pode ser editado.");
    fireEvent.click(screen.getByRole("button", { name: "Novo papel" }));
    fireEvent.change(screen.getByPlaceholderText("Nome do papel"), { target: { value: name } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Criar" })));
    expect(screen.getByRole("alert").textContent).toBe('"Dono" é reservado.');
    expect(useToastStore.getState().items[0]).toMatchObject({ kind: "error", title: '"Dono" é reservado' });
    expect(inserts).toEqual([]);
  });

  it("selects no role in the reload after a deletion, and the first one again in the next load", async () => {
    await mirror([
      ["INSERT INTO roles (id, org_id, name, updated_at) VALUES ('r-baixo', ?, 'Baixo', 'now')", [ORG]],
      ["INSERT INTO roles (id, org_id, name, updated_at) VALUES ('r-vocal', ?, 'Vocal', 'now')", [ORG]],
    ]);
    renderTab(<RolesTab orgId={ORG} active />);
    expect(await screen.findByRole("heading", { name: "Baixo" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Deletar" }));
    const dialog = await screen.findByRole("dialog");
    await act(async () => fireEvent.click(dialog.querySelector("button.hy-btn[data-variant='danger']")!));
    expect(await screen.findByText("Selecione um papel à esquerda.")).toBeTruthy();
    act(() => bumpMirrorRevision());
    expect(await screen.findByRole("heading", { name: "Vocal" })).toBeTruthy();
  });

  it("shows the owner role's switches all on and locked", async () => {
    renderTab(<RolesTab orgId={ORG} active />);
    await screen.findByText("Dono tem todas as permissões e não pode ser editado.");
    const switches = screen.getAllByRole("switch") as HTMLButtonElement[];
    expect(switches).toHaveLength(7);
    expect(switches.every((s) => s.getAttribute("aria-checked") === "true" && s.disabled)).toBe(true);
    expect(screen.queryByRole("button", { name: "Deletar" })).toBeNull();
  });
});

describe("text fields at the backend's limit", () => {
  it.each([
    {
      field: "the organisation's city",
      open: async () => {
        renderTab(<OrgInfoTab orgId={ORG} active />);
        // Typed only once the stored values are in, which would replace it.
        await screen.findByDisplayValue("Igreja");
        return screen.getByPlaceholderText<HTMLInputElement>("Ex: São Paulo, SP");
      },
    },
    {
      field: "an invite's label",
      open: async () => {
        renderTab(<InviteCodeModal open orgId={ORG} onClose={() => {}} onCreated={() => {}} />);
        return screen.findByPlaceholderText<HTMLInputElement>("Ex: Pro pessoal do louvor");
      },
    },
    {
      field: "a new role's name",
      open: async () => {
        renderTab(<RolesTab orgId={ORG} active />);
        await screen.findByText("Dono tem todas as permissões e não pode ser editado.");
        fireEvent.click(screen.getByRole("button", { name: "Novo papel" }));
        return screen.getByPlaceholderText<HTMLInputElement>("Nome do papel");
      },
    },
    {
      field: "a role's new name",
      open: async () => {
        await mirror([
          ["INSERT INTO roles (id, org_id, name, updated_at) VALUES ('r-baixo', ?, 'Baixo', 'now')", [ORG]],
        ]);
        renderTab(<RolesTab orgId={ORG} active />);
        await screen.findByRole("heading", { name: "Baixo" });
        fireEvent.click(screen.getByRole("button", { name: "Renomear" }));
        return screen.getByDisplayValue<HTMLInputElement>("Baixo");
      },
    },
  ])("$field takes 200 characters and says so once they are reached", async ({ open }) => {
    usePermissionsStore.setState({ isOwner: false, perms: ["manage_members", "manage_roles"], loaded: true });
    const field = await open();
    expect(field.maxLength).toBe(200);
    const note = () => screen.queryByText("Limite de 200 caracteres.");
    fireEvent.change(field, { target: { value: "a".repeat(199) } });
    expect(note()).toBeNull();
    fireEvent.change(field, { target: { value: "a".repeat(200) } });
    expect(note()?.getAttribute("role")).toBe("status");
  });
});
