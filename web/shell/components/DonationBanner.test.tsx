import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../../test/fake-host";
import { DONATE_FIRST_SEEN_KEY, DONATE_HANDLED_MONTH_KEY, DONATION_URL, monthKey } from "../donation";
import { useToastStore } from "../toastStore";
import { DonationBanner } from "./DonationBanner";

let host: FakeHost;
const opened: string[] = [];
beforeEach(() => {
  host = installFakeHost();
  localStorage.clear();
  opened.length = 0;
  host.registerCommand("plugin:shell|open", (args) => void opened.push(String(args.path)));
  useToastStore.setState({ items: [] });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await host.dispose();
});

const banner = () => screen.queryByText("O Hymnarion é gratuito — e segue assim.");
const fourDaysAgo = () => new Date(Date.now() - 4 * 86_400_000).toISOString();

describe("DonationBanner", () => {
  it("on the first start stores the first-seen time and shows nothing", () => {
    render(<DonationBanner />);
    expect(banner()).toBeNull();
    expect(localStorage.getItem(DONATE_FIRST_SEEN_KEY)).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  });

  it("keeps a first-seen value that is not a time and never shows", () => {
    localStorage.setItem(DONATE_FIRST_SEEN_KEY, "não é data");
    render(<DonationBanner />);
    expect(banner()).toBeNull();
    expect(localStorage.getItem(DONATE_FIRST_SEEN_KEY)).toBe("não é data");
  });

  it("Dispensar marks the month and hides the banner", () => {
    localStorage.setItem(DONATE_FIRST_SEEN_KEY, fourDaysAgo());
    render(<DonationBanner />);
    expect(banner()).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Dispensar" }));
    expect(banner()).toBeNull();
    expect(localStorage.getItem(DONATE_HANDLED_MONTH_KEY)).toBe(monthKey(new Date()));
  });

  it("Apoiar opens the page and marks the month; a failure keeps the banner, shows a toast and marks nothing", async () => {
    localStorage.setItem(DONATE_FIRST_SEEN_KEY, fourDaysAgo());
    host.registerCommand("plugin:shell|open", () => Promise.reject("no browser"));
    render(<DonationBanner />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Apoiar" })));
    expect(banner()).not.toBeNull();
    expect(localStorage.getItem(DONATE_HANDLED_MONTH_KEY)).toBeNull();
    expect(useToastStore.getState().items.map((toast) => toast.title)).toEqual([
      "Não foi possível abrir a página de doação. Tente novamente.",
    ]);
    expect(console.error).toHaveBeenCalledWith("[donation:open-url]", "no browser");

    host.registerCommand("plugin:shell|open", (args) => void opened.push(String(args.path)));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Apoiar" })));
    expect(opened).toEqual([DONATION_URL]);
    expect(DONATION_URL.endsWith("#doacao")).toBe(true);
    expect(banner()).toBeNull();
    expect(localStorage.getItem(DONATE_HANDLED_MONTH_KEY)).toBe(monthKey(new Date()));
  });
});
