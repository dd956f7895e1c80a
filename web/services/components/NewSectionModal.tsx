// Starting a section: for a ministry, or with a free label. It lives on the page until its first song.
import { Mic, X } from "lucide-react";
import { useEffect, useState } from "react";
import { getCurrentOrgId } from "../../core";
import { Button, IconButton, Modal } from "../../shell";
import { loadMinistries } from "../data";
import { newSectionId } from "../procedures";
import { groupColor, type SectionMinistry } from "../sections";
import { inputStyle } from "./PlaylistFormModal";

export interface SectionRequest {
  sectionId: string;
  type: "group" | "avulso";
  groupId: string | null;
  label: string;
}

export interface NewSectionModalProps {
  open: boolean;
  onClose: () => void;
  onConfirm: (request: SectionRequest) => void;
}

export function NewSectionModal({ open, onClose, onConfirm }: NewSectionModalProps) {
  const [tab, setTab] = useState<"group" | "avulso">("group");
  const [label, setLabel] = useState("");
  const [ministries, setMinistries] = useState<SectionMinistry[]>([]);

  useEffect(() => {
    if (!open) return;
    setTab("group");
    setLabel("");
    const orgId = getCurrentOrgId();
    if (orgId) loadMinistries(orgId).then(setMinistries, () => {});
  }, [open]);

  const confirm = (request: Omit<SectionRequest, "sectionId">) => {
    onConfirm({ sectionId: newSectionId(), ...request });
    onClose();
  };
  const confirmLabel = () => {
    const trimmed = label.trim();
    if (trimmed) confirm({ type: "avulso", groupId: null, label: trimmed });
  };
  const tabButton = (value: "group" | "avulso", text: string) => (
    <button
      type="button"
      aria-pressed={tab === value}
      onClick={() => setTab(value)}
      className="flex-1"
      style={{
        padding: "7px 0",
        borderRadius: 8,
        fontSize: 13,
        fontWeight: 600,
        border: "none",
        background: tab === value ? "rgba(255,255,255,0.1)" : "transparent",
        color: tab === value ? "#fff" : "#9ca3af",
      }}
    >
      {text}
    </button>
  );

  return (
    <Modal
      open={open}
      onClose={onClose}
      size="sm"
      closeOnBackdrop={!(tab === "avulso" && label !== "")}
      labelledBy="new-section-title"
    >
      <div style={{ padding: 20 }}>
        <div className="flex items-center justify-between" style={{ marginBottom: 14 }}>
          <h2 id="new-section-title" style={{ fontSize: 16, fontWeight: 700, color: "#f9fafb" }}>
            Nova seção
          </h2>
          <IconButton label="Fechar" onClick={onClose}>
            <X size={16} />
          </IconButton>
        </div>
        <div
          className="flex"
          style={{ gap: 4, padding: 3, borderRadius: 10, background: "rgba(255,255,255,0.04)", marginBottom: 14 }}
        >
          {tabButton("group", "Ministério")}
          {tabButton("avulso", "Avulso")}
        </div>
        {tab === "group" ? (
          ministries.length === 0 ? (
            <p style={{ fontSize: 13, color: "#9ca3af" }}>Nenhum ministério criado ainda.</p>
          ) : (
            <div className="flex flex-col" style={{ gap: 4 }}>
              {ministries.map((ministry) => (
                <button
                  key={ministry.id}
                  type="button"
                  onClick={() => confirm({ type: "group", groupId: ministry.id, label: ministry.name })}
                  className="flex items-center hover:bg-white/5"
                  style={{
                    gap: 10,
                    padding: 6,
                    borderRadius: 10,
                    border: "none",
                    background: "transparent",
                    color: "#e5e7eb",
                    fontSize: 13.5,
                  }}
                >
                  <span
                    style={{
                      width: 32,
                      height: 32,
                      borderRadius: 8,
                      background: groupColor(ministry.color_index).bg,
                      flexShrink: 0,
                    }}
                  />
                  {ministry.name}
                </button>
              ))}
            </div>
          )
        ) : (
          <div>
            <label
              htmlFor="section-label"
              style={{ display: "block", fontSize: 12, color: "#9ca3af", marginBottom: 6 }}
            >
              Nome da seção
            </label>
            <div className="relative">
              <Mic size={15} color="#6b7280" style={{ position: "absolute", left: 10, top: 11 }} />
              <input
                id="section-label"
                autoFocus
                value={label}
                maxLength={200}
                onChange={(event) => setLabel(event.target.value)}
                onKeyDown={(event) => event.key === "Enter" && confirmLabel()}
                placeholder="Ex.: Cantora Maria, Solo Pastor João…"
                style={{ ...inputStyle, paddingLeft: 32 }}
              />
            </div>
            <Button fullWidth disabled={label.trim() === ""} onClick={confirmLabel} style={{ marginTop: 12 }}>
              Criar seção
            </Button>
          </div>
        )}
      </div>
    </Modal>
  );
}
