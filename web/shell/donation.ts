// When the donation banner asks: at most once per calendar month, never in the first 3 days.
import { reportError } from "../core";
import { open } from "../platform";
import { toastError } from "./toastStore";

export const DONATION_URL = "https://hymnarion.app/#doacao";
export const DONATE_FIRST_SEEN_KEY = "hymnarion_donate_first_seen";
export const DONATE_HANDLED_MONTH_KEY = "hymnarion_donate_handled_month";
export const DONATION_DELAY_MS = 259_200_000;

export function monthKey(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, "0")}-${String(date.getMonth() + 1).padStart(2, "0")}`;
}

export function shouldShowDonation(firstSeen: string | null, handledMonth: string | null, now: Date): boolean {
  if (!firstSeen) return false;
  const seen = Date.parse(firstSeen);
  if (Number.isNaN(seen) || now.getTime() - seen < DONATION_DELAY_MS) return false;
  return monthKey(now) !== handledMonth;
}

/** Opens the donation page; answers whether it opened. A failure is reported and shown. */
export async function openDonationPage(): Promise<boolean> {
  try {
    await open(DONATION_URL);
    return true;
  } catch (error) {
    reportError(error, { feature: "donation", step: "open-url" });
    toastError("Não foi possível abrir a página de doação. Tente novamente.");
    return false;
  }
}
