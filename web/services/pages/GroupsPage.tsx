// The ministries of the organisation with their song counts, and the dialog that creates one.
import { ChevronRight, LayoutGrid, Loader2, Music, Plus } from "lucide-react";
import { useCallback, useState } from "react";
import { useNavigate } from "react-router-dom";
import { reportError, useCurrentOrgId, useOnline, usePermission, useScreenData } from "../../core";
import { Button, LoadingWrapper, Skeleton, toastError } from "../../shell";
import { passThenReload } from "../actions";
import { DialogFrame, MinistryFields } from "../components/MinistryDialogs";
import { loadGroups } from "../data";
import { insertGroup, ministryColor } from "../ministries";

export const GROUPS_LOAD_FAILED = "Não foi possível ler os ministérios deste computador.";

function reportLoadFailure(failure: unknown) {
  reportError(failure, { feature: "groups" });
  toastError(GROUPS_LOAD_FAILED);
}

const songsWord = (count: number) => (count === 1 ? "música" : "músicas");

function GroupsSkeleton() {
  return (
    <div>
      <Skeleton h={28} w={180} mb={8} />
      <Skeleton h={14} w={260} mb={16} />
      <Skeleton h={34} w={90} mb={20} />
      <div className="grid grid-cols-2" style={{ gap: 12 }}>
        {[0, 1, 2, 3].map((i) => (
          <Skeleton key={i} h={84} rounded="lg" />
        ))}
      </div>
    </div>
  );
}

export function GroupsPage() {
  const navigate = useNavigate();
  const orgId = useCurrentOrgId();
  const online = useOnline();
  const canManage = usePermission("manage_groups");
  const load = useCallback(
    async () => (orgId ? loadGroups(orgId) : { groups: [], counts: new Map<string, number>() }),
    [orgId],
  );
  const { data, loading, reload } = useScreenData(load, { onError: reportLoadFailure });
  const groups = data?.groups ?? [];
  const counts = data?.counts ?? new Map<string, number>();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const [colorIndex, setColorIndex] = useState(0);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const close = () => {
    if (saving) return;
    setOpen(false);
    setName("");
    setError(null);
  };

  const create = async () => {
    if (!name.trim() || !orgId) return;
    if (!online) {
      setError("Sem conexão. Conecte-se à internet pra criar.");
      return;
    }
    setSaving(true);
    try {
      const result = await insertGroup(orgId, name, colorIndex);
      if (!result.ok) {
        setError(result.message);
        return;
      }
      await passThenReload(orgId, "groups", reload);
      setName("");
      setColorIndex(0);
      setError(null);
      setOpen(false);
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="mx-auto" style={{ maxWidth: 900, padding: "32px 28px" }}>
      <LoadingWrapper loading={loading} skeleton={<GroupsSkeleton />}>
        <div className="flex items-end justify-between" style={{ marginBottom: 20 }}>
          <div>
            <h1 style={{ fontSize: 28, fontWeight: 800, color: "#f9fafb" }}>Ministérios</h1>
            <p style={{ fontSize: 13.5, color: "#9ca3af", marginTop: 4 }}>Organize por departamento ou ministério</p>
          </div>
          {canManage && (
            <Button
              size="sm"
              disabled={!online}
              title={online ? undefined : "Sem conexão"}
              onClick={() => setOpen(true)}
            >
              <Plus size={14} />
              Novo
            </Button>
          )}
        </div>
        {groups.length === 0 ? (
          <div className="flex flex-col items-center" style={{ gap: 12, padding: "48px 0" }}>
            <LayoutGrid size={28} color="#6b7280" />
            <p style={{ fontSize: 14, color: "#9ca3af" }}>Nenhum ministério ainda</p>
            {canManage && (
              <Button variant="ghost" onClick={() => setOpen(true)}>
                Criar primeiro ministério
              </Button>
            )}
          </div>
        ) : (
          <div className="grid grid-cols-2" style={{ gap: 12 }}>
            {groups.map((group) => {
              const color = ministryColor(group.color_index);
              const count = counts.get(group.id) ?? 0;
              return (
                <button
                  key={group.id}
                  type="button"
                  data-group-id={group.id}
                  onClick={() => navigate(`/ministries/${group.id}`)}
                  className="flex items-center text-left hover:bg-white/5"
                  style={{
                    gap: 12,
                    padding: 16,
                    borderRadius: 14,
                    background: "rgba(255,255,255,0.03)",
                    border: "1px solid rgba(255,255,255,0.06)",
                  }}
                >
                  <span
                    className="flex shrink-0 items-center justify-center"
                    style={{ width: 40, height: 40, borderRadius: 10, background: color.bg }}
                  >
                    <Music size={18} color={color.icon} />
                  </span>
                  <span className="min-w-0 flex-1">
                    <span className="block truncate" style={{ fontSize: 14, fontWeight: 600, color: "#f3f4f6" }}>
                      {group.name}
                    </span>
                    <span style={{ fontSize: 12, color: "#9ca3af" }}>
                      {count} {songsWord(count)}
                    </span>
                  </span>
                  <ChevronRight size={16} color="#6b7280" />
                </button>
              );
            })}
          </div>
        )}
      </LoadingWrapper>
      {open && (
        <DialogFrame width={300} dim={0.6} onBackdrop={close} labelledBy="new-group-title">
          <h2 id="new-group-title" style={{ fontSize: 16, fontWeight: 700, color: "#f9fafb" }}>
            Novo ministério
          </h2>
          <MinistryFields
            inputId="group-name"
            name={name}
            onName={setName}
            colorIndex={colorIndex}
            onColor={setColorIndex}
            error={error}
            placeholder="Ex: Ministério Infantil"
          />
          <div className="flex justify-end" style={{ gap: 8, marginTop: 18 }}>
            <Button variant="ghost" onClick={close}>
              Cancelar
            </Button>
            <Button
              disabled={saving || name.trim() === "" || !online}
              title={online ? undefined : "Sem conexão"}
              onClick={() => void create()}
            >
              {saving && <Loader2 size={14} className="animate-spin" />}
              {saving ? "Criando…" : "Criar"}
            </Button>
          </div>
        </DialogFrame>
      )}
    </div>
  );
}
