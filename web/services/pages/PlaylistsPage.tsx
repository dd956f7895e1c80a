// The services list: today, upcoming and past, read from the mirror.
import { CalendarDays, ChevronDown, ChevronRight, Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import {
  getMirrorRevision,
  reportError,
  useCurrentOrgId,
  useOnline,
  usePermission,
  useScreenData,
  type Playlist,
} from "../../core";
import { Button, EmptyState, LoadingWrapper, Skeleton, toastError } from "../../shell";
import { deleteService, passThenReload, reloadUnlessMoved } from "../actions";
import { PlaylistFormModal, type CreatedService } from "../components/PlaylistFormModal";
import { ServiceRow, ServiceTodayCard, type ServiceCardProps } from "../components/ServiceCards";
import { useFirstScreenRows } from "../components/useFirstScreenRows";
import { loadServiceList } from "../data";
import { groupServices, sortBySchedule, type ServiceListEntry } from "../grouping";

type FormState = { mode: "closed" } | { mode: "create" } | { mode: "edit" | "duplicate"; service: Playlist };

const FEATURE = "playlists";
export const LIST_LOAD_FAILED = "Não foi possível ler os cultos deste computador.";

const DELETE_TEXTS = {
  feature: FEATURE,
  step: "error",
  forbidden: "Você não tem permissão para excluir cultos.",
};

function reportLoadFailure(error: unknown) {
  reportError(error, { feature: FEATURE });
  // A failed read ends the skeleton: the empty state and a message, not an endless wait.
  toastError(LIST_LOAD_FAILED);
}

/**
 * A service just created, shown before the mirror holds it. It stays until the pass after the
 * create has ended and the list read after that pass has landed (`settledOn` is the list shown when
 * the pass ended; null while it runs).
 */
interface OptimisticEntry {
  entry: ServiceListEntry;
  settledOn: ServiceListEntry[] | undefined | null;
}

// An empty row's place is as tall as a drawn row (measured once one is drawn; this until then).
const ROW_PX = 60;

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
  const load = useCallback(async () => (orgId ? loadServiceList(orgId) : []), [orgId]);
  const { data: loaded, loading, reload } = useScreenData(load, { onError: reportLoadFailure });
  const [optimistic, setOptimistic] = useState<OptimisticEntry[]>([]);
  const [form, setForm] = useState<FormState>({ mode: "closed" });
  const [pastOpen, setPastOpen] = useState(false);
  const shown = useRef(loaded);
  useEffect(() => {
    shown.current = loaded;
  });

  const entries = useMemo(() => {
    const list = loaded ?? [];
    const known = new Set(list.map((entry) => entry.id));
    const pending = optimistic.filter(
      (item) => !known.has(item.entry.id) && (item.settledOn === null || item.settledOn === loaded),
    );
    return pending.length === 0 ? list : sortBySchedule([...list, ...pending.map((item) => item.entry)]);
  }, [loaded, optimistic]);
  const groups = useMemo(() => groupServices(entries), [entries]);

  const listBox = useRef<HTMLDivElement>(null);
  const drawnRows = useFirstScreenRows(
    "services",
    listBox,
    "[data-service-row]:not(:empty)",
    groups.upcoming.length > 0,
  );

  // The form's own pass moves the revision when it changed the mirror, which reloads the list.
  const formOpenedAt = useRef(0);
  const openForm = (next: FormState) => {
    formOpenedAt.current = getMirrorRevision();
    setForm(next);
  };

  const onSaved = (id: string, record?: CreatedService, synced?: Promise<void>) => {
    if (form.mode === "duplicate") {
      void reloadUnlessMoved(formOpenedAt.current, reload);
      navigate(`/services/${id}`);
      return;
    }
    if (record && synced) {
      const now = new Date().toISOString();
      const entry: ServiceListEntry = {
        ...record,
        created_at: now,
        updated_at: now,
        total: 0,
        downloaded: 0,
        optimistic: true,
      };
      setOptimistic((list) => [...list.filter((item) => item.entry.id !== id), { entry, settledOn: null }]);
      const settle = () => {
        setOptimistic((list) =>
          list.map((item) => (item.entry.id === id ? { entry, settledOn: shown.current } : item)),
        );
        void reloadUnlessMoved(formOpenedAt.current, reload);
      };
      void synced.then(settle, settle);
      return;
    }
    void reloadUnlessMoved(formOpenedAt.current, reload);
  };

  const cardProps = (service: ServiceListEntry, past = false): ServiceCardProps => ({
    service,
    onClick: () => navigate(`/services/${service.id}`),
    onEdit: () => openForm({ mode: "edit", service }),
    onDuplicate: () => openForm({ mode: "duplicate", service }),
    onDelete: async () => {
      await deleteService(service.id, DELETE_TEXTS);
      await passThenReload(orgId, FEATURE, reload);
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
    <div ref={listBox} className="mx-auto" style={{ maxWidth: 900, padding: "32px 28px" }}>
      <LoadingWrapper loading={loading} skeleton={<ListSkeleton />}>
        <div className="flex items-end justify-between">
          <div>
            <div style={{ fontSize: 11, fontWeight: 700, letterSpacing: 1.4, color: "#60a5fa" }}>CULTOS</div>
            <h1 style={{ fontSize: 28, fontWeight: 800, color: "#f9fafb", marginTop: 4 }}>Sua agenda</h1>
          </div>
          {canManage && (
            <Button
              onClick={() => openForm({ mode: "create" })}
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
            {groups.upcoming.map((service, index) => (
              <ServiceRow
                key={service.id}
                {...cardProps(service)}
                drawn={groups.today.length + index < drawnRows}
                emptyHeight={`var(--empty-row, ${ROW_PX}px)`}
              />
            ))}
          </>
        )}
        {groups.today.length === 0 && groups.upcoming.length === 0 && (
          <EmptyState
            icon={CalendarDays}
            title="Nenhum culto agendado"
            description="Crie o primeiro culto para organizar músicas e setlists."
            actionLabel={online && canManage ? "Criar primeiro culto" : undefined}
            onAction={online && canManage ? () => openForm({ mode: "create" }) : undefined}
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
