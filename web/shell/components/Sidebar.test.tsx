import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { Session } from "@supabase/supabase-js";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createMemoryRouter, RouterProvider } from "react-router-dom";
import { useAuthStore } from "../../core";
import { insertService, openOrgMirror } from "../../core/testing/orgMirror";
import type { FakeHost } from "../../test/fake-host";
import { useToastStore } from "../toastStore";
import { Sidebar } from "./Sidebar";

const ORG = "o1";
let host: FakeHost;

beforeAll(() => {
  process.env.TZ = "America/Sao_Paulo";
});
beforeEach(async () => {
  const opened = await openOrgMirror(ORG);
  host = opened.host;
  useToastStore.setState({ items: [] });
  // A 19:00-21:00 service and an 20:30 one, in local time at UTC-3.
  for (const [id, name, start, end] of [
    ["p1", "Culto de domingo", "2026-12-13T22:00:00.000Z", "2026-12-14T00:00:00.000Z"],
    ["p2", "Ensaio", "2026-12-13T23:30:00.000Z", "2026-12-14T01:00:00.000Z"],
  ]) {
    await insertService(opened.db, ORG, id, name, start, end);
  }
});
afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  await host.dispose();
});

function mount() {
  const router = createMemoryRouter(
    [
      { path: "/services/*", element: <Sidebar /> },
      { path: "/org", element: <p>seletor</p> },
    ],
    { initialEntries: ["/services/p1"] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

const at = (local: string) => vi.setSystemTime(new Date(`${local}-03:00`));

describe("Sidebar", () => {
  it("shows the soon badge at 18:00 with 60 min, then the live one from 19:00, polled every minute", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
    at("2026-12-13T18:00:00");
    mount();
    const soon = await screen.findByText("Em breve");
    expect(soon.closest("button")!.textContent).toContain("60min·às 19h00");
    at("2026-12-13T19:00:00");
    await act(async () => void vi.advanceTimersByTime(60_000));
    const live = await screen.findByText("Ao vivo");
    expect(live.closest("button")!.textContent).toContain("Culto de domingo19h00 – 21h00");
  });

  it("offline: the version shows and the organisation card does not; at 17:59:59 there is no badge yet", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    at("2026-12-13T17:59:59");
    mount();
    expect(await screen.findByText("v0.20.2")).toBeTruthy();
    expect(screen.queryByText("Em breve")).toBeNull();
    expect(screen.queryByTestId("sidebar-org-name")).toBeNull();
    const active = screen.getByRole("link", { name: "Cultos" });
    expect(active.getAttribute("aria-current")).toBe("page");
    expect(active.style.borderLeft).toBe("3px solid rgb(59, 130, 246)");
  });

  it("Trocar de organização forgets the organisation, says so and opens /org; Sair da conta signs out", async () => {
    const router = mount();
    fireEvent.click(screen.getByRole("button", { name: "Sair" }));
    expect(screen.getByRole("dialog", { name: "O que você quer fazer?" })).toBeTruthy();
    expect(screen.getByText("Voltar pro seletor de organização")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Trocar de organização/ }));
    expect(localStorage.getItem("hymnarion_org_id")).toBeNull();
    expect(useToastStore.getState().items.map((toast) => toast.title)).toEqual(["Organização desconectada"]);
    expect(router.state.location.pathname).toBe("/org");

    await act(() => router.navigate("/services"));
    useAuthStore.getState().setSession({ user: { id: "me" } } as Session);
    const signOut = vi.spyOn(useAuthStore.getState(), "signOut").mockResolvedValue();
    useAuthStore.setState({ signOut });
    fireEvent.click(screen.getByRole("button", { name: "Sair" }));
    fireEvent.click(screen.getByRole("button", { name: /Sair da conta/ }));
    expect(signOut).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
