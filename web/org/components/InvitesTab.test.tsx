// The invites tab's data: a failed read ends the skeleton, and a later change of the mirror reads again.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const readInvites = vi.fn();
vi.mock("../queries", async (original) => ({ ...(await original<typeof import("../queries")>()), readInvites }));
vi.mock("../../core/supabase", () => ({ supabase: {} }));
vi.mock("../../core/errors", () => ({ reportError: vi.fn() }));

const { bumpMirrorRevision } = await import("../../core/mirrorRevision");
const { InvitesTab } = await import("./InvitesTab");

afterEach(cleanup);

describe("invites tab", () => {
  it("leaves its skeleton when the local read fails, and reads again when the mirror changes", async () => {
    readInvites.mockRejectedValueOnce(new Error("database is locked")).mockResolvedValue([]);
    render(<InvitesTab orgId="org-1" active />);
    const empty = await screen.findByText("Nenhum código criado ainda");
    // The content stays mounted under the skeleton while loading, transparent; it shows once loading ends.
    const layer = [...document.querySelectorAll<HTMLElement>("div")].find(
      (div) => div.parentElement?.style.position === "relative" && div.contains(empty),
    )!;
    await vi.waitFor(() => expect(layer.style.opacity).toBe("1"));
    expect(readInvites).toHaveBeenCalledTimes(1);
    act(() => bumpMirrorRevision());
    await vi.waitFor(() => expect(readInvites).toHaveBeenCalledTimes(2));
  });
});
