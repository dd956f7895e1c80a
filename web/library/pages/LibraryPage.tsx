// The organisation's song library: every song of the local mirror, newest first, with search,
// remembered filters, the backup banner and the way into the add-song dialog.
import { Music, Plus, Search } from "lucide-react";
import { memo, startTransition, useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { useNavigate } from "react-router-dom";
import { getCurrentOrgId, reportError, useEarlyFirstRead, useOnline, usePermission, type Song } from "../../core";
import { backfillSongDuration } from "../../media";
import { Button, EmptyState, LoadingWrapper, RowSkeleton, Skeleton } from "../../shell";
import { cloudServices, useCloudStatus } from "../cloudServices";
import { LibraryBackupBanner } from "../components/LibraryBackupBanner";
import { LibraryFilters } from "../components/LibraryFilters";
import { SongCard } from "../components/SongCard";
import {
  applyLibraryFilters,
  DEFAULT_LIBRARY_FILTERS,
  hasActiveFilters,
  loadLibraryFilters,
  matchesSearch,
  saveLibraryFilters,
  type LibraryFilterState,
} from "../filters";
import { loadLibrary, type LibraryData } from "../queries";
import { useLibraryUiStore } from "../useLibraryUiStore";
import { useWindowedRows } from "./useWindowedRows";

const EMPTY: LibraryData = { songs: [], ministries: [], songGroups: new Map() };
const LOAD_FAILED = "Não foi possível ler a biblioteca deste computador.";

function PageSkeleton() {
  return (
    <div>
      <Skeleton h={10} w={80} mb={8} />
      <Skeleton h={24} w={180} mb={16} />
      <Skeleton h={32} w={120} mb={16} rounded="lg" />
      <Skeleton h={36} mb={16} rounded="lg" />
      {Array.from({ length: 6 }, (_, i) => (
        <RowSkeleton key={i} variant="list" />
      ))}
    </div>
  );
}

export function LibraryPage() {
  const orgId = getCurrentOrgId() ?? "";
  const librarySeed = useLibraryUiStore((state) => state.librarySeed);
  const openAddSong = useLibraryUiStore((state) => state.openAddSong);
  const openEditSong = useLibraryUiStore((state) => state.openEditSong);
  const online = useOnline();
  const canAdd = usePermission("add_songs");
  const cloudStatus = useCloudStatus();
  const navigate = useNavigate();

  const [data, setData] = useState<LibraryData>(EMPTY);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const loadedOnce = useRef(false);
  const [search, setSearch] = useState("");
  const [filters, setFiltersState] = useState<LibraryFilterState>(() => loadLibraryFilters(orgId));

  useEffect(() => {
    setFiltersState(loadLibraryFilters(orgId));
  }, [orgId]);
  const setFilters = useCallback(
    (next: LibraryFilterState) => {
      setFiltersState(next);
      saveLibraryFilters(orgId, next);
    },
    [orgId],
  );

  const takeLoad = useEarlyFirstRead(() => loadLibrary(orgId), [orgId, librarySeed]);
  useEffect(() => {
    let live = true;
    if (!loadedOnce.current) setLoading(true);
    takeLoad(() => loadLibrary(orgId), [orgId, librarySeed]).then(
      (loaded) => {
        if (!live) return;
        setData(loaded);
        setLoadError(null);
        loadedOnce.current = true;
        setLoading(false);
        void fillDurations(loaded);
      },
      (error) => {
        // A failed read must not leave the skeleton up for good.
        reportError(error, { feature: "library", step: "load-library" });
        if (!live) return;
        setLoadError(LOAD_FAILED);
        loadedOnce.current = true;
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [orgId, librarySeed, takeLoad]);

  const failedCount = useMemo(() => data.songs.filter((s) => s.backup_status === "failed").length, [data.songs]);
  const hasLocalOnly = useMemo(() => data.songs.some((s) => s.backup_status !== "uploaded"), [data.songs]);
  const shown = useMemo(() => {
    const text = search.trim() === "" ? "" : search;
    return applyLibraryFilters(data.songs, data.songGroups, filters).filter((song) => matchesSearch(song, text));
  }, [data, filters, search]);
  const narrowing = search !== "" || hasActiveFilters(filters);

  const configure = () => {
    if (cloudStatus === "connected") {
      const stored = getCurrentOrgId();
      if (stored && cloudServices.runInitialBackup) void cloudServices.runInitialBackup(stored);
    } else {
      navigate("/manage?tab=integrations");
    }
  };
  const clearAll = () => {
    setSearch("");
    setFilters({ ...DEFAULT_LIBRARY_FILTERS });
  };
  const empty = data.songs.length === 0;

  return (
    <div className="mx-auto w-full" style={{ maxWidth: 960, padding: "28px 32px 40px" }}>
      <LoadingWrapper loading={loading} skeleton={<PageSkeleton />}>
        <header className="flex items-end justify-between" style={{ marginBottom: 18 }}>
          <div>
            <div style={{ fontSize: 11, letterSpacing: "0.12em", fontWeight: 600, color: "#6b7280" }}>BIBLIOTECA</div>
            <h1 style={{ fontSize: 24, fontWeight: 700, color: "#f9fafb", marginTop: 2 }}>Suas músicas</h1>
          </div>
          {!empty && canAdd && (
            <Button
              size="sm"
              disabled={!online}
              title={online ? undefined : "Sem conexão"}
              onClick={() => openAddSong()}
            >
              <Plus size={15} />
              Adicionar
            </Button>
          )}
        </header>
        <div className="flex flex-col" style={{ gap: 12, marginBottom: 14 }}>
          <LibraryBackupBanner
            failedCount={failedCount}
            hasLocalOnly={hasLocalOnly}
            status={cloudStatus}
            onConfigure={configure}
          />
          {!empty && (
            <>
              <label className="relative flex items-center">
                <Search size={15} color="#6b7280" className="absolute" style={{ left: 12 }} />
                <input
                  type="search"
                  value={search}
                  onChange={(event) => setSearch(event.target.value)}
                  placeholder="Buscar nas suas músicas…"
                  className="w-full outline-none focus:border-blue-500"
                  style={{
                    height: 36,
                    padding: "0 12px 0 34px",
                    borderRadius: 10,
                    background: "rgba(255,255,255,0.04)",
                    border: "1px solid rgba(255,255,255,0.08)",
                    color: "#f3f4f6",
                    fontSize: 13.5,
                  }}
                />
              </label>
              <LibraryFilters
                filters={filters}
                onChange={setFilters}
                ministries={data.ministries}
                failedCount={failedCount}
              />
            </>
          )}
        </div>
        {empty ? (
          <EmptyState
            icon={Music}
            title="Sua biblioteca está vazia"
            description={loadError ?? "Adicione suas músicas para organizar setlists, ministérios e cultos da igreja."}
            actionLabel={canAdd && online && !loadError ? "Adicionar primeira música" : undefined}
            onAction={canAdd && online && !loadError ? () => openAddSong() : undefined}
          />
        ) : shown.length === 0 ? (
          <EmptyState
            icon={Music}
            title="Nenhuma música encontrada"
            description={narrowing ? "Nenhuma música bate com os filtros ativos." : undefined}
            actionLabel={narrowing ? "Limpar filtros" : undefined}
            onAction={narrowing ? clearAll : undefined}
          />
        ) : (
          <LibraryList songs={shown} songGroups={data.songGroups} onEdit={openEditSong} />
        )}
      </LoadingWrapper>
    </div>
  );
}

// Every card of the list is a standalone card of one height (56 px picture, 10 px padding and
// 1 px border above and below), 8 px apart: the list lays out 2,000 songs without drawing them.
const CARD_HEIGHT = 78;
const GAP = 8;
const STRIDE = CARD_HEIGHT + GAP;
// The cards of the screen the page opens on slide in; cards drawn later by scrolling do not.
const ANIMATED_CARDS = 40;
const NO_MINISTRIES: string[] = [];

interface LibraryListProps {
  songs: Song[];
  songGroups: Map<string, string[]>;
  onEdit: (song: Song, ministryIds: string[]) => void;
}

/** The shown songs, of which only the cards near sight are mounted. */
function LibraryList({ songs, songGroups, onEdit }: LibraryListProps) {
  const ref = useRef<HTMLDivElement>(null);
  const { first, end } = useWindowedRows(ref, songs.length, STRIDE);
  const [opening, setOpening] = useState(true);
  useEffect(() => {
    if (first > 0) setOpening(false);
  }, [first]);
  // The page opens with the cards in sight; those below them, near sight, follow right after.
  const [nearDrawn, setNearDrawn] = useState(false);
  useEffect(() => startTransition(() => setNearDrawn(true)), []);
  const last = nearDrawn || first > 0 ? end : Math.min(end, Math.ceil(window.innerHeight / STRIDE) + 1);
  return (
    <div
      ref={ref}
      data-library-list=""
      data-count={songs.length}
      style={{ position: "relative", height: songs.length * STRIDE - GAP }}
    >
      <div className="flex flex-col" style={{ position: "absolute", top: first * STRIDE, left: 0, right: 0, gap: GAP }}>
        {songs.slice(first, last).map((song, offset) => (
          <LibraryRow
            key={song.id}
            song={song}
            animated={opening && first + offset < ANIMATED_CARDS}
            delay={first + offset}
            ministryIds={songGroups.get(song.id) ?? NO_MINISTRIES}
            onEdit={onEdit}
          />
        ))}
      </div>
    </div>
  );
}

interface LibraryRowProps {
  song: Song;
  animated: boolean;
  delay: number;
  ministryIds: string[];
  onEdit: (song: Song, ministryIds: string[]) => void;
}

/** One card of the list; drawn again only when its own song, look or ministries change. */
const LibraryRow = memo(function LibraryRow({ song, animated, delay, ministryIds, onEdit }: LibraryRowProps) {
  const edit = useCallback(() => onEdit(song, ministryIds), [onEdit, song, ministryIds]);
  const look: { className?: string; style: CSSProperties } = animated
    ? {
        className: "animate-row-entrance",
        style: { height: CARD_HEIGHT, animationDelay: `${Math.min(delay, 10) * 30}ms` },
      }
    : { style: { height: CARD_HEIGHT } };
  return (
    <div {...look}>
      <SongCard song={song} onEdit={edit} />
    </div>
  );
});

/** Measures the songs that have a file but no length, one after the other; reloads once if any was filled. */
async function fillDurations(data: LibraryData): Promise<void> {
  let filled = false;
  for (const song of data.songs) {
    if (song.duration_seconds !== null) continue;
    try {
      if ((await backfillSongDuration(song.id)) !== null) filled = true;
    } catch {
      // A failed measurement changes nothing on screen.
    }
  }
  if (filled) useLibraryUiStore.getState().bumpLibrary();
}
