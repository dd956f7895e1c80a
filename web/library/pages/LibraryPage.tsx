// The organisation's song library: every song of the local mirror, newest first, with search,
// remembered filters, the backup banner and the way into the add-song dialog.
import { Music, Plus, Search } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { useNavigate } from "react-router-dom";
import { getCurrentOrgId, reportError, useOnline, usePermission, type Song } from "../../core";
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
import { useNearSight } from "./useNearSight";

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

  useEffect(() => {
    let live = true;
    if (!loadedOnce.current) setLoading(true);
    loadLibrary(orgId).then(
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
  }, [orgId, librarySeed]);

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
          <div className="flex flex-col" style={{ gap: 8, contain: "layout" }} data-library-list="">
            {shown.map((song, index) => (
              <LibraryRow
                key={song.id}
                song={song}
                index={index}
                ministryIds={data.songGroups.get(song.id) ?? NO_MINISTRIES}
                onEdit={openEditSong}
              />
            ))}
          </div>
        )}
      </LoadingWrapper>
    </div>
  );
}

// The cards of the first screens: they slide in and are drawn at once. The rest are out of sight
// while the slide runs (thousands of animated cards would each cost the web view a layer of its
// own) and are drawn when they come near sight.
const ANIMATED_CARDS = 40;
const NO_MINISTRIES: string[] = [];

// Past the first screens, a card out of sight is neither laid out nor painted until it scrolls
// near: its box keeps the height of a standalone card (56 px picture, 10 px padding and 1 px
// border above and below). The 4 px below, given back by the margin, leave room for the hovered
// download badge's shadow, which the containment would otherwise clip. The first cards are always
// drawn, so the screen the page opens on never waits for the web view to find what is in sight.
const OFFSCREEN: CSSProperties = {
  contentVisibility: "auto",
  containIntrinsicSize: "auto 78px",
  paddingBottom: 4,
  marginBottom: -4,
};

// What a row shows until its card comes near sight: the standalone card's empty frame, drawn by
// the row itself, of the card's height.
const CARD_SHELL: CSSProperties = {
  height: 78,
  borderRadius: 16,
  background: "rgba(255,255,255,0.03)",
  border: "1px solid rgba(255,255,255,0.06)",
};

function rowLook(index: number): { className?: string; style: CSSProperties } {
  if (index >= ANIMATED_CARDS) return { style: OFFSCREEN };
  return {
    className: "animate-fade-slide-in",
    style: { animationDelay: `${Math.min(index, 10) * 30}ms`, animationFillMode: "both" },
  };
}

interface LibraryRowProps {
  song: Song;
  index: number;
  ministryIds: string[];
  onEdit: (song: Song, ministryIds: string[]) => void;
}

/** One card of the list, drawn once near sight; drawn again only when its own song, place or ministries change. */
const LibraryRow = memo(function LibraryRow({ song, index, ministryIds, onEdit }: LibraryRowProps) {
  const ref = useRef<HTMLDivElement>(null);
  const drawn = useNearSight(ref, index < ANIMATED_CARDS);
  const edit = useCallback(() => onEdit(song, ministryIds), [onEdit, song, ministryIds]);
  if (!drawn) return <div ref={ref} style={CARD_SHELL} />;
  return (
    <div ref={ref} {...rowLook(index)}>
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
