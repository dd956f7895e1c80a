// How the information and roles tabs read their data: a failed read ends the skeleton, a change of
// the mirror reads again, and a reload keeps what the user is typing unless it follows a save.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OrgInfo } from "../queries";

const readOrgInfo = vi.fn();
const readRoles = vi.fn();
vi.mock("../queries", async (original) => ({
  ...(await original<typeof import("../queries")>()),
  readOrgInfo,
  readRoles,
  readRoleKeys: async () => [],
}));
const saveOrgInfo = vi.fn();
vi.mock("../actions", async (original) => ({ ...(await original<typeof import("../actions")>()), saveOrgInfo }));
vi.mock("../../core/supabase", () => ({ supabase: {} }));
vi.mock("../../core/errors", () => ({ reportError: vi.fn() }));

const { bumpMirrorRevision } = await import("../../core/mirrorRevision");
const { usePermissionsStore } = await import("../../core/permissions");
const { OrgInfoTab } = await import("./OrgInfoTab");
const { RolesTab } = await import("./RolesTab");

const ORG = "org-1";

function info(name: string, members = 1): OrgInfo {
  return { org: { name, city: null, timezone: "America/Sao_Paulo" }, members, ministries: 0, services: 0 };
}

/** The skeleton layer of the tab's loading wrapper: hidden once loading has ended. */
function skeletonLayer(): HTMLElement {
  const layer = [...document.querySelectorAll<HTMLElement>("div")].find(
    (div) => div.style.position === "relative",
  )?.firstElementChild;
  if (!(layer instanceof HTMLElement)) throw new Error("no loading wrapper");
  return layer;
}

beforeEach(() => {
  readOrgInfo.mockReset();
  readRoles.mockReset();
  saveOrgInfo.mockReset();
  usePermissionsStore.setState({ isOwner: false, perms: ["manage_members", "manage_roles"], loaded: true });
});
afterEach(cleanup);

describe("a tab whose read fails", () => {
  it.each([
    { tab: "information", read: readOrgInfo, answer: info("Igreja"), render: () => <OrgInfoTab orgId={ORG} active /> },
    {
      tab: "roles",
      read: readRoles,
      answer: [{ id: "r-dono", name: "Dono", memberCount: 1 }],
      render: () => <RolesTab orgId={ORG} active />,
    },
  ])("$tab: leaves its skeleton, and reads again when the mirror changes", async ({ read, answer, render: tab }) => {
    read.mockRejectedValueOnce(new Error("database is locked")).mockResolvedValue(answer);
    render(tab());
    // The library's waitFor, not vi.waitFor: it waits up to the limit the set-up gives a busy machine.
    await waitFor(() => expect(skeletonLayer().getAttribute("aria-hidden")).toBe("true"));
    expect(read).toHaveBeenCalledTimes(1);
    act(() => bumpMirrorRevision());
    await waitFor(() => expect(read).toHaveBeenCalledTimes(2));
  });
});

describe("information tab reloads", () => {
  const nameField = () => screen.getByDisplayValue<HTMLInputElement>(/Igreja/);

  it("a change of the mirror updates the counts and keeps an unsaved name; unedited, the name follows", async () => {
    readOrgInfo.mockResolvedValue(info("Igreja", 3));
    render(<OrgInfoTab orgId={ORG} active />);
    // The form takes the answer in an effect, a render after the counts: wait for the form itself.
    const field = await screen.findByDisplayValue<HTMLInputElement>("Igreja");
    expect(screen.getByText("3")).toBeTruthy();
    fireEvent.change(field, { target: { value: "Igreja Nova" } });

    // The async act settles the new read and every effect of its answer, so a reload that wrongly
    // overwrote the edit could not land after the check below.
    readOrgInfo.mockResolvedValue(info("Igreja Central", 4));
    await act(async () => bumpMirrorRevision());
    expect(screen.getByText("4")).toBeTruthy();
    expect(nameField().value).toBe("Igreja Nova");

    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    readOrgInfo.mockResolvedValue(info("Igreja Central", 5));
    await act(async () => bumpMirrorRevision());
    expect(screen.getByText("5")).toBeTruthy();
    expect(nameField().value).toBe("Igreja Central");
  });

  it("after a save the form shows the stored values and nothing is left to save", async () => {
    readOrgInfo.mockResolvedValue(info("Igreja"));
    saveOrgInfo.mockResolvedValue(true);
    render(<OrgInfoTab orgId={ORG} active />);
    const field = await screen.findByDisplayValue<HTMLInputElement>("Igreja");
    fireEvent.change(field, { target: { value: "Igreja  Nova" } });
    readOrgInfo.mockResolvedValue(info("Igreja Nova"));
    fireEvent.click(screen.getByRole("button", { name: "Salvar alterações" }));
    expect(await screen.findByText("Igreja Nova", { selector: "div" })).toBeTruthy();
    expect(field.value).toBe("Igreja Nova");
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Salvar alterações" }).disabled).toBe(true);
  });
});
