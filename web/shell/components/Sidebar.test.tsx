import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { Session } from "@supabase/supabase-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createMemoryRouter, RouterProvider } from "react-router-dom";
import { useAuthStore } from "../../core";
import { openOrgMirror } from "../../core/testing/orgMirror";
import type { FakeHost } from "../../test/fake-host";
import { useToastStore } from "../toastStore";
import { Sidebar } from "./Sidebar";

const ORG = "o1";
let host: FakeHost;

beforeEach(async () => {
  const opened = await openOrgMirror(ORG);
  host = opened.host;
  useToastStore.setState({ items: [] });
});
afterEach(async () => {
  cleanup();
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

describe("Sidebar", () => {
  it("offline: the version shows and the organisation card does not", async () => {
    mount();
    expect(await screen.findByText("v0.20.2")).toBeTruthy();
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
