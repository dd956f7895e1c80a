import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  bumpMirrorRevision,
  getDatabase,
  syncOrganization,
  useConnectivityStore,
  usePermissionsStore,
} from "../../core";
import { openOrgMirror } from "../../core/testing/orgMirror";
import { useToastStore } from "../../shell";
import type { FakeHost } from "../../test/fake-host";
import { updateGroup } from "../ministries";
import { GROUP_LOAD_FAILED, GroupDetailPage } from "./GroupDetailPage";
import { GroupsPage } from "./GroupsPage";

vi.mock("../../core", async (importOriginal) => {
  const core = await importOriginal<typeof import("../../core")>();
  return { ...core, syncOrganization: vi.fn(async () => {}) };
});
vi.mock("../ministries", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../ministries")>()),
  updateGroup: vi.fn(async () => ({ ok: true })),
}));

const ORG = "o1";
let host: FakeHost;

beforeEach(async () => {
  const opened = await openOrgMirror(ORG);
  host = opened.host;
  useToastStore.setState({ items: [] });
  useConnectivityStore.setState({ online: true });
  usePermissionsStore.setState({ isOwner: true });
  await opened.db.execute("INSERT INTO groups (id, org_id, name, color_index, updated_at) VALUES (?, ?, ?, 0, '')", [
    "g1",
    ORG,
    "Louvor",
  ]);
});
afterEach(async () => {
  cleanup();
  vi.clearAllMocks();
  await host.dispose();
});

function mount(path: string) {
  const router = createMemoryRouter(
    [
      { path: "/ministries", element: <GroupsPage /> },
      { path: "/ministries/:id", element: <GroupDetailPage /> },
    ],
    { initialEntries: [path] },
  );
  render(<RouterProvider router={router} />);
}

const readsOfTheMinistry = () =>
  host.calls.filter(
    (call) => call.cmd === "plugin:sql|select" && call.args.query === "SELECT * FROM groups WHERE id = ?",
  ).length;

describe("the ministries pages", () => {
  it("end their skeleton when no organisation is stored on this computer", async () => {
    localStorage.removeItem("hymnarion_org_id");
    mount("/ministries");
    const empty = await screen.findByText("Nenhum ministério ainda");
    // While loading, the page's content sits hidden and inert under the skeleton.
    await waitFor(() => expect(empty.closest('[style*="pointer-events: none"]')).toBeNull());
  });

  it("end the ministry's spinner on a failed read and say so", async () => {
    await (await getDatabase()).execute("DROP TABLE song_groups");
    mount("/ministries/g1");
    await screen.findByText("Ministério não encontrado.");
    expect(useToastStore.getState().items.map((toast) => toast.title)).toContain(GROUP_LOAD_FAILED);
    expect(document.querySelector(".animate-spin")).toBeNull();
  });

  it.each([
    ["a pass that changed the mirror", true],
    ["a pass that changed nothing", false],
  ])("after a save and %s, read the ministry once more, keeping the page on screen", async (_, passMoves) => {
    vi.mocked(syncOrganization).mockImplementation(async () => {
      await (await getDatabase()).execute("UPDATE groups SET name = 'Coral' WHERE id = 'g1'");
      if (passMoves) bumpMirrorRevision();
    });
    mount("/ministries/g1");
    const backLink = await screen.findByRole("button", { name: "Ministérios" });
    expect(readsOfTheMinistry()).toBe(1);

    fireEvent.click(screen.getByRole("button", { name: "Editar" }));
    fireEvent.change(screen.getByLabelText("Nome"), { target: { value: "Coral" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Salvar" })));
    await waitFor(() => expect(screen.queryByRole("heading", { name: "Coral" })).not.toBeNull());
    expect(vi.mocked(updateGroup)).toHaveBeenCalledWith("g1", "Coral", 0);
    expect(readsOfTheMinistry()).toBe(2);
    // The spinner never replaced the page: the same back link is still mounted.
    expect(backLink.isConnected).toBe(true);
  });
});
