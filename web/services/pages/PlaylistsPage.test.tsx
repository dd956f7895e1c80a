import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router-dom";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { getDatabase, supabase, useConnectivityStore, usePermissionsStore } from "../../core";
import { insertService, openOrgMirror } from "../../core/testing/orgMirror";
import type { FakeHost } from "../../test/fake-host";
import { PlaylistsPage } from "./PlaylistsPage";

const ORG = "o1";
let host: FakeHost;

beforeAll(() => {
  process.env.TZ = "America/Sao_Paulo";
});
beforeEach(async () => {
  const opened = await openOrgMirror(ORG);
  host = opened.host;
  useConnectivityStore.setState({ online: true });
  usePermissionsStore.setState({ isOwner: true });
  const day = 86_400_000;
  for (const [id, name, offset] of [
    ["p1", "Amanhã", day],
    ["p2", "Semana passada", -7 * day],
    ["p3", "Mês passado", -30 * day],
  ] as const) {
    const start = new Date(Date.now() + offset);
    const end = new Date(start.getTime() + 2 * 3_600_000);
    await insertService(opened.db, ORG, id, name, start.toISOString(), end.toISOString());
  }
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await host.dispose();
});

function mount() {
  const router = createMemoryRouter(
    [
      { path: "/services", element: <PlaylistsPage /> },
      { path: "/services/:id", element: <p>culto</p> },
    ],
    {
      initialEntries: ["/services"],
    },
  );
  render(<RouterProvider router={router} />);
}

describe("PlaylistsPage", () => {
  it("lists upcoming services and keeps the past ones, latest first, behind their toggle", async () => {
    mount();
    await screen.findByText("EM BREVE");
    expect(screen.getByText("Amanhã")).toBeTruthy();
    expect(screen.queryByText("Semana passada")).toBeNull();
    fireEvent.click(screen.getByText("PASSADOS · 2"));
    const names = [...document.querySelectorAll("[data-service-id]")].map((row) => row.getAttribute("data-service-id"));
    expect(names).toEqual(["p1", "p2", "p3"]);
  });

  it("keeps a service whose deletion is refused and says why in the menu", async () => {
    const rpc = vi
      .spyOn(supabase, "rpc")
      .mockResolvedValue({ data: { ok: false, error: "forbidden" }, error: null } as never);
    mount();
    await screen.findByText("Amanhã");
    fireEvent.click(screen.getByLabelText("Mais ações"));
    fireEvent.click(screen.getByText("Excluir"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Excluir" })));
    await waitFor(() => expect(screen.getByText("Você não tem permissão para excluir cultos.")).toBeTruthy());
    expect(rpc).toHaveBeenCalledWith("delete_playlist", { p_id: "p1" });
    const [row] = await (await getDatabase()).select<{ id: string }[]>("SELECT id FROM playlists WHERE id = 'p1'");
    expect(row?.id).toBe("p1");
  });

  it("keeps Enter on the card's menu and its entries from opening the service", async () => {
    mount();
    const card = (await screen.findByText("Amanhã")).closest<HTMLElement>("[role=button]")!;
    const trigger = screen.getByLabelText("Mais ações");
    fireEvent.keyDown(trigger, { key: "Enter" });
    fireEvent.click(trigger);
    fireEvent.keyDown(screen.getByRole("menuitem", { name: "Editar" }), { key: "Enter" });
    expect(screen.queryByText("culto")).toBeNull();
    // Enter on the card itself still opens it.
    fireEvent.keyDown(card, { key: "Enter" });
    await screen.findByText("culto");
  });

  it("holds the place of every upcoming service in order at once, then draws each one", async () => {
    const db = await getDatabase();
    // Far more services than a window shows: those out of sight are drawn after the first screen.
    const ids = Array.from({ length: 60 }, (_, i) => `u${String(i).padStart(2, "0")}`);
    for (const [i, id] of ids.entries()) {
      const start = new Date(Date.now() + (2 + i) * 86_400_000);
      await insertService(db, ORG, id, `Culto ${i}`, start.toISOString(), new Date(+start + 3_600_000).toISOString());
    }
    mount();
    const upcoming = ["p1", ...ids];
    const listed = () =>
      [...document.querySelectorAll("[data-service-id]")].map((row) => row.getAttribute("data-service-id"));
    await waitFor(() => expect(listed()).toHaveLength(upcoming.length));
    expect(listed()).toEqual(upcoming);
    await waitFor(() => expect(document.querySelectorAll("[data-service-id]:empty")).toHaveLength(0));
    expect(listed()).toEqual(upcoming);
    expect(screen.getByText("Culto 59")).toBeTruthy();
  });
});
