// The services list: today, upcoming and past, read from the mirror.
import { CalendarDays, ChevronDown, ChevronRight, Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router-dom";
import {
  callProcedure,
  reportError,
  syncOrganization,
  useCurrentOrgId,
  useOnline,
  usePermission,
  type Playlist,
} from "../../core";
import { Button, EmptyState, LoadingWrapper, Skeleton, toastError } from "../../shell";
import { PlaylistFormModal, type CreatedService } from "../components/PlaylistFormModal";
import { ServiceRow, ServiceTodayCard, type ServiceCardProps } from "../components/ServiceCards";
import { deleteLocalService, loadServiceList } from "../data";
import { groupServices, sortBySchedule, type ServiceListEntry } from "../grouping";

type FormState = { mode: "closed" } | { mode: "create" } | { mode: "edit" | "duplicate"; service: Playlist };

const FEATURE = "playlists";
export const LIST_LOAD_FAILED = "Não foi possível ler os cultos deste computador.";

/** Deletes a service on the backend, then locally; rejects with the text the menu shows. */
export async function deleteService(id: string, orgId: string | null): Promise<void> {
  const outcome = await callProcedure("delete_playlist", { p_id: id });
  if (!outcome.ok) {
    if (outcome.callFailed) {
      reportError(outcome.failure, { feature: FEATURE, step: "error" });
      throw new Error("Não foi possível excluir.");
    }
    throw new Error(
      outcome.code === "forbidden" ? "Você não tem permissão para excluir cultos." : "Não foi possível excluir.",
    );
  }
  await deleteLocalService(id);
  if (orgId)
    await syncOrganization(orgId).catch((error: unknown) => reportError(error, { feature: FEATURE, step: "sync" }));
}

function ListSkeleton() {
  return (
    <div>
      <Skeleton h={12} w={80} mb={8} />
      <Skeleton h={28} w={200} mb={20} />
      <Skeleton h={36} w={130} mb={24} />
      {[0, 1, 2].map((i) => (
        <Skeleton key={i} h={100} mb={12} rounded="lg" />
      ))}
    </div>
  );
}

export function PlaylistsPage() {
  const navigate = useNavigate();
  const orgId = useCurrentOrgId();
  const online = useOnline();
  const canManage = usePermission("manage_playlists");
  const [entries, setEntries] = useState<ServiceListEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [form, setForm] = useState<FormState>({ mode: "closed" });
  const [pastOpen, setPastOpen] = useState(false);

  const load = useCallback(async () => {
    if (!orgId) {
      setEntries([]);
      setLoading(false);
      return;
    }
    try {
      setEntries(await loadServiceList(orgId));
    } catch (error) {
      reportError(error, { feature: FEATURE });
      // A failed read ends the skeleton: the empty state and a message, not an endless wait.
      toastError(LIST_LOAD_FAILED);
    }
    setLoading(false);
  }, [orgId]);

  useEffect(() => {
    setLoading(true);
    void load();
  }, [load]);

  const groups = useMemo(() => groupServices(entries), [entries]);

  const onSaved = (id: string, record?: CreatedService, synced?: Promise<void>) => {
    if (form.mode === "duplicate") {
      void load();
      navigate(`/services/${id}`);
      return;
    }
    if (record) {
      const now = new Date().toISOString();
      const entry: ServiceListEntry = {
        ...record,
        created_at: now,
        updated_at: now,
        total: 0,
        downloaded: 0,
        optimistic: true,
      };
      setEntries((list) => sortBySchedule([...list.filter((item) => item.id !== id), entry]));
      void synced?.then(load, load);
      return;
    }
    void load();
  };

  const cardProps = (service: ServiceListEntry, past = false): ServiceCardProps => ({
    service,
    onClick: () => navigate(`/services/${service.id}`),
    onEdit: () => setForm({ mode: "edit", service }),
    onDuplicate: () => setForm({ mode: "duplicate", service }),
    onDelete: async () => {
      await deleteService(service.id, orgId);
      await load();
    },
    online,
    canManage,
    optimistic: past ? false : service.optimistic,
  });

  const heading = (text: string) => (
    <div style={{ fontSize: 11, fontWeight: 700, letterSpacing: 1.2, color: "#6b7280", margin: "24px 0 10px" }}>
      {text}
    </div>
  );

  return (
    <div className="mx-auto" style={{ maxWidth: 900, padding: "32px 28px" }}>
      <LoadingWrapper loading={loading} skeleton={<ListSkeleton />}>
        <div className="flex items-end justify-between">
          <div>
            <div style={{ fontSize: 11, fontWeight: 700, letterSpacing: 1.4, color: "#60a5fa" }}>CULTOS</div>
            <h1 style={{ fontSize: 28, fontWeight: 800, color: "#f9fafb", marginTop: 4 }}>Sua agenda</h1>
          </div>
          {canManage && (
            <Button
              onClick={() => setForm({ mode: "create" })}
              disabled={!online}
              title={online ? undefined : "Sem conexão"}
            >
              <Plus size={15} />
              Novo culto
            </Button>
          )}
        </div>
        {groups.today.length > 0 && (
          <>
            {heading("HOJE")}
            {groups.today.map((service) => (
              <ServiceTodayCard key={service.id} {...cardProps(service)} />
            ))}
          </>
        )}
        {groups.upcoming.length > 0 && (
          <>
            {heading("EM BREVE")}
            {groups.upcoming.map((service) => (
              <ServiceRow key={service.id} {...cardProps(service)} />
            ))}
          </>
        )}
        {groups.today.length === 0 && groups.upcoming.length === 0 && (
          <EmptyState
            icon={CalendarDays}
            title="Nenhum culto agendado"
            description="Crie o primeiro culto para organizar músicas e setlists."
            actionLabel={online && canManage ? "Criar primeiro culto" : undefined}
            onAction={online && canManage ? () => setForm({ mode: "create" }) : undefined}
          />
        )}
        {groups.past.length > 0 && (
          <>
            <button
              type="button"
              onClick={() => setPastOpen(!pastOpen)}
              className="flex items-center"
              style={{
                gap: 4,
                fontSize: 11,
                fontWeight: 700,
                letterSpacing: 1.2,
                color: "#6b7280",
                margin: "24px 0 10px",
                background: "none",
                border: "none",
              }}
            >
              {pastOpen ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
              {`PASSADOS · ${groups.past.length}`}
            </button>
            {pastOpen && (
              <div style={{ opacity: 0.55 }}>
                {groups.past.map((service) => (
                  <ServiceRow key={service.id} {...cardProps(service, true)} />
                ))}
              </div>
            )}
          </>
        )}
      </LoadingWrapper>
      <PlaylistFormModal
        open={form.mode !== "closed"}
        onClose={() => setForm({ mode: "closed" })}
        onSaved={onSaved}
        editing={form.mode === "edit" ? form.service : null}
        duplicating={form.mode === "duplicate" ? form.service : null}
      />
    </div>
  );
}
