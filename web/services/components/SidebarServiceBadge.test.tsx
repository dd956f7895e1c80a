import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createMemoryRouter, RouterProvider } from "react-router-dom";
import { bumpMirrorRevision } from "../../core";
import type { Database } from "../../platform";
import { insertService, openOrgMirror } from "../../core/testing/orgMirror";
import { Sidebar } from "../../shell";
import type { FakeHost } from "../../test/fake-host";
import { BADGE_POLL_MS, SidebarServiceBadge } from "./SidebarServiceBadge";

const ORG = "o1";
let host: FakeHost;
let db: Database;

beforeAll(() => {
  process.env.TZ = "America/Sao_Paulo";
});
beforeEach(async () => {
  ({ host, db } = await openOrgMirror(ORG));
  // A 19:00-21:00 service and an 20:30 one, in local time at UTC-3.
  await insertService(db, ORG, "p1", "Culto de domingo", "2026-12-13T22:00:00.000Z", "2026-12-14T00:00:00.000Z");
  await insertService(db, ORG, "p2", "Ensaio", "2026-12-13T23:30:00.000Z", "2026-12-14T01:00:00.000Z");
});
afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  await host.dispose();
});

function mount() {
  const router = createMemoryRouter(
    [
      { path: "/library", element: <Sidebar serviceBadge={<SidebarServiceBadge />} /> },
      { path: "/services/:id", element: <p>culto</p> },
    ],
    { initialEntries: ["/library"] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

const at = (local: string) => vi.setSystemTime(new Date(`${local}-03:00`));
const badgeButton = (heading: string) => screen.getByText(heading).closest("button")!;

describe("the sidebar's service badge", () => {
  it("shows the soon badge at 18:00 with 60 min, then the live one from 19:00, polled every minute", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
    at("2026-12-13T18:00:00");
    const router = mount();
    await screen.findByText("Em breve");
    expect(badgeButton("Em breve").textContent).toContain("Culto de domingo60min·às 19h00");
    at("2026-12-13T19:00:00");
    await act(async () => void vi.advanceTimersByTime(BADGE_POLL_MS));
    await screen.findByText("Ao vivo");
    expect(badgeButton("Ao vivo").textContent).toContain("Culto de domingo19h00 – 21h00");
    fireEvent.click(badgeButton("Ao vivo"));
    expect(router.state.location.pathname).toBe("/services/p1");
  });

  it("shows a service added later once the mirror changes, without waiting for the poll", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    at("2026-12-13T17:59:59");
    mount();
    expect(await screen.findByText("Cultos")).toBeTruthy();
    await act(async () => {
      await insertService(db, ORG, "p3", "Vigília", "2026-12-13T21:30:00.000Z", "2026-12-14T01:00:00.000Z");
      bumpMirrorRevision();
    });
    await screen.findByText("Em breve");
    expect(badgeButton("Em breve").textContent).toContain("Vigília31min·às 18h30");
  });
});
