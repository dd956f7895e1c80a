// The organisation choice: the code field, the shared message line and the busy state.
import type { Session } from "@supabase/supabase-js";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const rpc = vi.fn();
const select = vi.fn();
vi.mock("../../core/supabase", () => ({
  supabase: {
    rpc: (...args: unknown[]) => rpc(...args),
    from: () => ({ select: (...args: unknown[]) => select(...args) }),
  },
}));
const syncOrganization = vi.fn();
vi.mock("../../core/sync", () => ({ syncOrganization: (...args: unknown[]) => syncOrganization(...args) }));
const reportError = vi.fn();
vi.mock("../../core/errors", () => ({ reportError: (...args: unknown[]) => reportError(...args) }));

const { useAuthStore } = await import("../../core/auth");
const { OrgSelectPage } = await import("./OrgSelectPage");

const ORG = "0b8c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3";

function renderPage() {
  render(
    <MemoryRouter initialEntries={["/org"]}>
      <Routes>
        <Route path="/org" element={<OrgSelectPage />} />
        <Route path="/library" element={<p>biblioteca</p>} />
        <Route path="/login" element={<p>login</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

beforeEach(() => {
  rpc.mockReset();
  select.mockReset().mockResolvedValue({ data: [], error: null });
  syncOrganization.mockReset().mockResolvedValue(undefined);
  reportError.mockReset();
  localStorage.clear();
  useAuthStore.getState().setSession({ user: { id: "me" } } as Session);
});
afterEach(cleanup);

const codeField = () => screen.getByPlaceholderText("Código de convite") as HTMLInputElement;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("organisation choice", () => {
  it("sends the user without a session to sign-in", async () => {
    useAuthStore.getState().setSession(null);
    renderPage();
    expect(await screen.findByText("login")).toBeTruthy();
  });

  it("lists the organisations the backend gives and opens the chosen one", async () => {
    select.mockResolvedValue({ data: [{ id: ORG, name: "Igreja Central" }], error: null });
    renderPage();
    fireEvent.click(await screen.findByRole("button", { name: "Igreja Central" }));
    expect(await screen.findByText("biblioteca")).toBeTruthy();
    expect(localStorage.getItem("hymnarion_org_id")).toBe(ORG);
    expect(syncOrganization).toHaveBeenCalledWith(ORG);
  });

  it("upper-cases the code and keeps its first 12 characters", () => {
    renderPage();
    fireEvent.click(button("Entrar com código"));
    fireEvent.change(codeField(), { target: { value: "abc123" } });
    expect(codeField().value).toBe("ABC123");
    fireEvent.change(codeField(), { target: { value: "abcdefghijklmnop" } });
    expect(codeField().value).toBe("ABCDEFGHIJKL");
  });

  it("a refused code shows its message, leaves the busy state, and the message stays on the create panel until Criar", async () => {
    rpc.mockResolvedValue({ data: { ok: false, error: "expired_code" }, error: null });
    renderPage();
    fireEvent.click(button("Entrar com código"));
    fireEvent.change(codeField(), { target: { value: "   " } });
    expect(button("Entrar").disabled).toBe(false);
    fireEvent.click(button("Entrar"));
    expect(await screen.findByText("Este código expirou.")).toBeTruthy();
    expect(button("Entrar").disabled).toBe(false);
    fireEvent.click(button("Voltar"));
    fireEvent.click(button("Criar organização"));
    expect(screen.getByText("Este código expirou.")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Nome da organização"), { target: { value: "Nova" } });
    await act(async () => fireEvent.click(button("Criar")));
    expect(screen.queryByText("Este código expirou.")).toBeNull();
    expect(screen.getByText("Erro ao criar organização.")).toBeTruthy();
  });

  it("takes an organisation name up to the backend's 200 characters and says when the limit is reached", () => {
    renderPage();
    fireEvent.click(button("Criar organização"));
    const field = screen.getByPlaceholderText("Nome da organização") as HTMLInputElement;
    expect(field.maxLength).toBe(200);
    fireEvent.change(field, { target: { value: "a".repeat(200) } });
    expect(screen.getByRole("status").textContent).toBe("Limite de 200 caracteres.");
  });

  const passFailureReported = (failure: Error) =>
    expect(reportError.mock.calls).toEqual([[failure, { feature: "org-select", step: "sync" }]]);

  it("a pass that fails after joining ends the busy state, stays on the choice and is reported", async () => {
    rpc.mockResolvedValue({ data: { ok: true, org_id: ORG }, error: null });
    const failure = new Error("offline");
    syncOrganization.mockRejectedValue(failure);
    renderPage();
    fireEvent.click(button("Entrar com código"));
    fireEvent.change(codeField(), { target: { value: "abcd2345" } });
    fireEvent.click(button("Entrar"));
    await waitFor(() => expect(syncOrganization).toHaveBeenCalledWith(ORG));
    await waitFor(() => expect(button("Entrar").textContent).toBe("Entrar"));
    expect(screen.queryByText("biblioteca")).toBeNull();
    expect(localStorage.getItem("hymnarion_org_id")).toBe(ORG);
    passFailureReported(failure);
  });

  it("a pass that fails after choosing from the list stays on the choice and is reported", async () => {
    select.mockResolvedValue({ data: [{ id: ORG, name: "Igreja Central" }], error: null });
    let failPass!: (error: Error) => void;
    syncOrganization.mockReturnValue(new Promise((_, reject) => (failPass = reject)));
    renderPage();
    fireEvent.click(await screen.findByRole("button", { name: "Igreja Central" }));
    const failure = new Error("offline");
    await act(async () => failPass(failure));
    expect(screen.queryByText("biblioteca")).toBeNull();
    expect(screen.getByRole("button", { name: "Igreja Central" })).toBeTruthy();
    passFailureReported(failure);
  });
});
