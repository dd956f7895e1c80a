// Adding songs of the library to one section of a service, one click per song.
import { Check, Download, Library, Loader2, Music, Plus, Search, X } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { getCurrentOrgId, reportError, useOnline, usePermission } from "../../core";
import { addSongToService, passAfterChange } from "../actions";
import { useLibraryUiStore } from "../../library";
import { Button, IconButton, Modal } from "../../shell";
import { loadSongsForPicker, type SongWithGroups } from "../data";
import { inputStyle } from "./PlaylistFormModal";

export interface AddSongToPlaylistModalProps {
  open: boolean;
  onClose: () => void;
  onAdded: () => void;
  playlistId: string;
  sectionId: string;
  groupId: string | null;
  sectionLabel: string | null;
}

const FEATURE = "add-song-to-playlist-modal";

/** The songs the dialog lists: the ministry's when filtered, then those matching the search. */
export function visibleSongs(
  songs: readonly SongWithGroups[],
  groupId: string | null,
  onlyMinistry: boolean,
  search: string,
): SongWithGroups[] {
  let list = onlyMinistry && groupId ? songs.filter((song) => song.group_ids.includes(groupId)) : [...songs];
  const needle = search.trim().toLowerCase();
  if (needle)
    list = list.filter(
      (song) => song.title.toLowerCase().includes(needle) || song.artist.toLowerCase().includes(needle),
    );
  return list;
}

export function addRefusalMessage(code: string | null): string {
  if (code === "already_in_section") return "Essa música já está nesta seção.";
  if (code === "forbidden") return "Você não tem permissão para editar este culto.";
  return "Não foi possível adicionar.";
}

export function AddSongToPlaylistModal({
  open,
  onClose,
  onAdded,
  playlistId,
  sectionId,
  groupId,
  sectionLabel,
}: AddSongToPlaylistModalProps) {
  const online = useOnline();
  const canAddSongs = usePermission("add_songs");
  const [songs, setSongs] = useState<SongWithGroups[]>([]);
  const [search, setSearch] = useState("");
  const [onlyMinistry, setOnlyMinistry] = useState(true);
  const [adding, setAdding] = useState<string | null>(null);
  const [added, setAdded] = useState<Set<string>>(new Set());
  const [inSection, setInSection] = useState<Set<string>>(new Set());
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setSearch("");
    setError(null);
    setAdded(new Set());
    setOnlyMinistry(!!groupId);
    // What an earlier opening read belongs to another section: show none of it until this read answers.
    setSongs([]);
    setInSection(new Set());
    const orgId = getCurrentOrgId();
    if (!orgId) return;
    let current = true;
    loadSongsForPicker(orgId, playlistId, sectionId).then(
      (result) => {
        if (!current) return;
        setSongs(result.songs);
        setInSection(result.inSection);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [open, playlistId, sectionId, groupId]);

  const visible = useMemo(
    () => visibleSongs(songs, groupId, onlyMinistry, search),
    [songs, groupId, onlyMinistry, search],
  );

  const add = async (songId: string) => {
    if (!online) {
      setError("Sem conexão. Conecte-se à internet pra adicionar músicas ao culto.");
      return;
    }
    setAdding(songId);
    setError(null);
    try {
      const outcome = await addSongToService({ playlistId, songId, sectionId, groupId, sectionLabel });
      if (!outcome.ok) {
        if (outcome.callFailed) reportError(outcome.failure, { feature: FEATURE, step: "error" });
        setError(outcome.callFailed ? "Não foi possível adicionar." : addRefusalMessage(outcome.code));
        return;
      }
      await passAfterChange(getCurrentOrgId(), FEATURE);
      setAdded((current) => new Set(current).add(songId));
      onAdded();
    } finally {
      setAdding(null);
    }
  };

  const openAddSong = () => {
    onClose();
    useLibraryUiStore.getState().openAddSong({ playlistId, sectionId, groupId, sectionLabel });
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      size="lg"
      busy={adding !== null}
      closeOnBackdrop={search === "" && adding === null}
      labelledBy="add-song-title"
    >
      <div className="flex flex-col" style={{ padding: 20, maxHeight: "min(80vh, 640px)" }}>
        <div className="flex items-center justify-between" style={{ marginBottom: 12 }}>
          <h2 id="add-song-title" style={{ fontSize: 16, fontWeight: 700, color: "#f9fafb" }}>
            Adicionar música
          </h2>
          <IconButton label="Fechar" onClick={onClose}>
            <X size={16} />
          </IconButton>
        </div>
        {canAddSongs && (
          <div
            className="flex"
            style={{ gap: 4, padding: 3, borderRadius: 10, background: "rgba(255,255,255,0.04)", marginBottom: 12 }}
          >
            <span
              className="flex flex-1 items-center justify-center"
              style={{
                gap: 6,
                padding: "7px 0",
                borderRadius: 8,
                background: "rgba(255,255,255,0.1)",
                color: "#fff",
                fontSize: 13,
                fontWeight: 600,
              }}
            >
              <Library size={14} />
              Da biblioteca
            </span>
            <button
              type="button"
              onClick={openAddSong}
              className="flex flex-1 items-center justify-center"
              style={{
                gap: 6,
                padding: "7px 0",
                color: "#9ca3af",
                fontSize: 13,
                fontWeight: 600,
                background: "none",
                border: "none",
              }}
            >
              <Download size={14} />
              Baixar nova
            </button>
          </div>
        )}
        <div className="relative">
          <Search size={15} color="#6b7280" style={{ position: "absolute", left: 10, top: 11 }} />
          <input
            autoFocus
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            placeholder="Buscar por título ou artista…"
            style={{ ...inputStyle, paddingLeft: 32 }}
          />
        </div>
        {groupId && (
          <button
            type="button"
            onClick={() => setOnlyMinistry(!onlyMinistry)}
            style={{
              alignSelf: "flex-start",
              fontSize: 12,
              color: "#60a5fa",
              background: "none",
              border: "none",
              margin: "8px 0 0",
            }}
          >
            {onlyMinistry ? "Mostrar todas as músicas" : "Mostrar apenas deste ministério"}
          </button>
        )}
        <div className="styled-scroll flex-1 overflow-y-auto" style={{ marginTop: 10, minHeight: 120 }}>
          {visible.length === 0 ? (
            <p style={{ fontSize: 13, color: "#9ca3af", textAlign: "center", padding: 24 }}>
              {songs.length === 0 ? "Sua biblioteca está vazia." : "Nenhuma música encontrada."}
            </p>
          ) : (
            visible.map((song) => {
              const there = inSection.has(song.id);
              const done = added.has(song.id);
              const inactive = there || done || adding !== null || !online;
              return (
                <button
                  key={song.id}
                  type="button"
                  data-picker-song={song.id}
                  aria-disabled={inactive}
                  title={there ? "Já está nesta seção" : !online ? "Sem conexão" : undefined}
                  onClick={() => !inactive && void add(song.id)}
                  className="flex w-full items-center text-left hover:bg-white/5"
                  style={{
                    gap: 10,
                    padding: 6,
                    borderRadius: 10,
                    border: "none",
                    background: "transparent",
                    opacity: there ? 0.55 : !online ? 0.5 : 1,
                    cursor: inactive ? "default" : "pointer",
                  }}
                >
                  {song.thumbnail_url ? (
                    <img
                      src={song.thumbnail_url}
                      alt=""
                      style={{ width: 40, height: 40, borderRadius: 8, objectFit: "cover" }}
                    />
                  ) : (
                    <span
                      className="flex items-center justify-center"
                      style={{ width: 40, height: 40, borderRadius: 8, background: "rgba(255,255,255,0.06)" }}
                    >
                      <Music size={16} color="#6b7280" />
                    </span>
                  )}
                  <span className="min-w-0 flex-1">
                    <span className="block truncate" style={{ fontSize: 13.5, color: "#f3f4f6" }}>
                      {song.title}
                    </span>
                    <span className="block truncate" style={{ fontSize: 12, color: "#9ca3af" }}>
                      {song.artist}
                    </span>
                  </span>
                  {adding === song.id ? (
                    <Loader2 size={16} className="animate-spin" color="#9ca3af" />
                  ) : there ? (
                    <span className="flex items-center" style={{ gap: 4, fontSize: 12, color: "#4ade80" }}>
                      <Check size={14} />
                      Na seção
                    </span>
                  ) : done ? (
                    <Check size={16} color="#4ade80" />
                  ) : (
                    <Plus size={16} color="#9ca3af" />
                  )}
                </button>
              );
            })
          )}
        </div>
        {error && (
          <p role="alert" style={{ color: "#f87171", fontSize: 12.5, marginTop: 10 }}>
            {error}
          </p>
        )}
        <div className="flex justify-end" style={{ marginTop: 14 }}>
          <Button onClick={onClose}>Concluído</Button>
        </div>
      </div>
    </Modal>
  );
}
