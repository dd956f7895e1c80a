// Changing a song's title, artist, ministries and type.
import { Save, TriangleAlert, X } from "lucide-react";
import { useEffect, useState } from "react";
import { getCurrentOrgId, useOnline, type SongType } from "../../core";
import { Button, IconButton, Modal } from "../../shell";
import { fieldStyle, GroupChip, SongPicture, SongTypeChips } from "../forms/songForm";
import { loadMinistries, type MinistryOption } from "../queries";
import { useLibraryUiStore } from "../useLibraryUiStore";
import { saveSongEdit } from "./updateSong";

export function EditSongModal() {
  const song = useLibraryUiStore((s) => s.songToEdit);
  const songGroups = useLibraryUiStore((s) => s.songToEditGroups);
  const closeEditSong = useLibraryUiStore((s) => s.closeEditSong);
  const online = useOnline();
  const [title, setTitle] = useState("");
  const [artist, setArtist] = useState("");
  const [ministries, setMinistries] = useState<MinistryOption[]>([]);
  const [selected, setSelected] = useState<string[]>([]);
  const [songType, setSongType] = useState<SongType>("normal");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!song) return;
    setTitle(song.title);
    setArtist(song.artist);
    setSelected(songGroups);
    setSongType(song.song_type ?? "normal");
    setError(null);
    let live = true;
    loadMinistries(getCurrentOrgId() ?? "").then(
      (list) => live && setMinistries(list),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [song, songGroups]);

  const close = () => {
    if (!saving) closeEditSong();
  };
  const save = async () => {
    if (!song) return;
    setError(null);
    setSaving(true);
    try {
      await saveSongEdit({ song, title, artist, songType, groupIds: selected }, online);
      useLibraryUiStore.getState().bumpLibrary();
      setSaving(false);
      closeEditSong();
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
      setSaving(false);
    }
  };

  return (
    <Modal open={song !== null} onClose={close} busy={saving} closeOnBackdrop={false} labelledBy="edit-song-title">
      {song && (
        <div data-dialog="edit-song" style={{ padding: 20 }} className="flex flex-col">
          <header className="flex items-start justify-between" style={{ marginBottom: 14 }}>
            <div>
              <h2 id="edit-song-title" style={{ fontSize: 18, fontWeight: 700, color: "#f9fafb" }}>
                Editar música
              </h2>
              <div style={{ fontSize: 12.5, color: "#9ca3af", marginTop: 2 }}>Alterações salvas na biblioteca</div>
            </div>
            <IconButton label="Fechar" size="sm" disabled={saving} onClick={close}>
              <X size={16} />
            </IconButton>
          </header>
          <div className="overflow-hidden" style={{ aspectRatio: "16 / 9", borderRadius: 12, marginBottom: 12 }}>
            <SongPicture src={song.thumbnail_url} />
          </div>
          <label style={{ fontSize: 12, fontWeight: 600, color: "#9ca3af", marginBottom: 12 }}>
            Título
            <input
              autoFocus
              value={title}
              onChange={(e) => setTitle(e.target.value)}
              className="focus:border-blue-500"
              style={{ ...fieldStyle, marginTop: 6 }}
            />
          </label>
          <label style={{ fontSize: 12, fontWeight: 600, color: "#9ca3af", marginBottom: 12 }}>
            Artista
            <input
              value={artist}
              onChange={(e) => setArtist(e.target.value)}
              className="focus:border-blue-500"
              style={{ ...fieldStyle, marginTop: 6 }}
            />
          </label>
          {ministries.length > 0 && (
            <div style={{ marginBottom: 12 }}>
              <div style={{ fontSize: 12, fontWeight: 600, color: "#9ca3af", marginBottom: 6 }}>Ministérios</div>
              <div className="flex flex-wrap" style={{ gap: 6 }}>
                {ministries.map((m) => (
                  <GroupChip
                    key={m.id}
                    name={m.name}
                    grow={false}
                    selected={selected.includes(m.id)}
                    onToggle={() =>
                      setSelected((s) => (s.includes(m.id) ? s.filter((id) => id !== m.id) : [...s, m.id]))
                    }
                  />
                ))}
              </div>
            </div>
          )}
          <div style={{ marginBottom: 12 }}>
            <div style={{ fontSize: 12, fontWeight: 600, color: "#9ca3af", marginBottom: 6 }}>Tipo</div>
            <SongTypeChips value={songType} onChange={setSongType} />
          </div>
          {error && (
            <div
              role="alert"
              className="flex items-center"
              style={{ gap: 6, fontSize: 12.5, color: "#f87171", marginBottom: 12 }}
            >
              <TriangleAlert size={14} />
              {error}
            </div>
          )}
          <Button
            fullWidth
            loading={saving}
            disabled={saving || !online}
            title={online ? undefined : "Sem conexão"}
            onClick={() => void save()}
          >
            {!saving && <Save size={15} />}
            {saving ? "Salvando…" : "Salvar"}
          </Button>
        </div>
      )}
    </Modal>
  );
}
