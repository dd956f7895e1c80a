// The monthly request for a voluntary donation, above the signed-in screens.
import { Heart, X } from "lucide-react";
import { useState } from "react";
import {
  DONATE_FIRST_SEEN_KEY,
  DONATE_HANDLED_MONTH_KEY,
  monthKey,
  openDonationPage,
  shouldShowDonation,
} from "../donation";
import { Button } from "./Button";
import { IconButton } from "./IconButton";

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Without storage the banner simply asks again next time.
  }
}

function dueAtMount(): boolean {
  const now = new Date();
  let firstSeen = read(DONATE_FIRST_SEEN_KEY);
  if (firstSeen === null) {
    firstSeen = now.toISOString();
    write(DONATE_FIRST_SEEN_KEY, firstSeen);
  }
  return shouldShowDonation(firstSeen, read(DONATE_HANDLED_MONTH_KEY), now);
}

export function DonationBanner() {
  const [shown, setShown] = useState(dueAtMount);
  if (!shown) return null;

  const dismiss = () => {
    write(DONATE_HANDLED_MONTH_KEY, monthKey(new Date()));
    setShown(false);
  };
  const support = async () => {
    if (await openDonationPage()) dismiss();
  };

  return (
    <div
      className="animate-banner-in flex items-center"
      style={{
        margin: "12px 16px 0",
        gap: 12,
        padding: "10px 10px 10px 14px",
        borderRadius: 12,
        background: "linear-gradient(90deg, rgba(219,39,119,0.12), rgba(59,130,246,0.10))",
        border: "1px solid rgba(244,114,182,0.3)",
      }}
    >
      <Heart size={18} color="#f472b6" fill="#f472b6" className="animate-heart-beat" style={{ flexShrink: 0 }} />
      <div className="min-w-0 flex-1">
        <div style={{ fontSize: 13.5, fontWeight: 700, color: "#f3f4f6" }}>O Hymnarion é gratuito — e segue assim.</div>
        <div style={{ fontSize: 12.5, color: "#9ca3af" }}>
          Se ele tem abençoado sua equipe, considere apoiar o projeto este mês.
        </div>
      </div>
      <Button size="sm" onClick={support} style={{ background: "#db2777", "--hy-hover-bg": "#be185d" }}>
        Apoiar
      </Button>
      <IconButton label="Dispensar" size="sm" onClick={dismiss}>
        <X size={16} />
      </IconButton>
    </div>
  );
}
