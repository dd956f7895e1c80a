// One ministry with its songs; rename, recolour or delete it with `manage_groups`.
import { ChevronLeft, Loader2, Music, Pencil, Trash2, TriangleAlert, Users } from "lucide-react";
import { useCallback, useState } from "react";
import { useNavigate, useParams } from "react-router-dom";
import { reportError, useCurrentOrgId, useOnline, usePermission, useScreenData } from "../../core";
import { SongCard, useLibraryUiStore } from "../../library";
import { Button, EmptyState, toastError } from "../../shell";
import { passAfterChange, passThenReload } from "../actions";
import { DialogFrame, MinistryFields } from "../components/MinistryDialogs";
import { deleteLocalGroup, loadGroupDetail } from "../data";
import { deleteGroup, ministryColor, updateGroup } from "../ministries";

const FEATURE = "group-detail";
export const GROUP_LOAD_FAILED = "Não foi possível ler o ministério deste computador.";

function reportLoadFailure(failure: unknown) {
  reportError(failure, { feature: FEATURE });
  // The spinner ends on a failed read: the page says so instead of waiting forever.
  toastError(GROUP_LOAD_FAILED);
}

const songsWord = (count: number) => (count === 1 ? "música" : "músicas");

export function GroupDetailPage() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const orgId = useCurrentOrgId();
  const online = useOnline();
  const canManage = usePermission("manage_groups");
  const load = useCallback(() => loadGroupDetail(id), [id]);
  const { data, loading, reload } = useScreenData(load, { onError: reportLoadFailure });
  const group = data?.group ?? null;
  const songs = data?.songs ?? [];
  const groupsOf = data?.groupsOf ?? new Map<string, string[]>();
  const [editOpen, setEditOpen] = useState(false);
  const [name, setName] = useState("");
  const [colorIndex, setColorIndex] = useState(0);
  const [saving, setSaving] = useState(false);
  const [editError, setEditError] = useState<string | null>(null);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [deleteError, setDeleteError] = useState<string | null>(null);

  const save = async () => {
    if (!group || !name.trim()) return;
    if (!online) {
      setEditError("Sem conexão. Conecte-se à internet pra salvar.");
      return;
    }
    setSaving(true);
    try {
      const result = await updateGroup(group.id, name, colorIndex);
      if (!result.ok) {
        setEditError(result.message);
        return;
      }
      await passThenReload(orgId, FEATURE, reload);
      setEditOpen(false);
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    if (!group) return;
    if (!online) {
      setDeleteError("Sem conexão. Conecte-se à internet pra excluir.");
      return;
    }
    setDeleting(true);
    try {
      const result = await deleteGroup(group.id);
      if (!result.ok) {
        setDeleteError(result.message);
        return;
      }
      await deleteLocalGroup(group.id);
      await passAfterChange(orgId, FEATURE);
      useLibraryUiStore.getState().bumpLibrary();
      navigate("/ministries", { replace: true });
    } catch (error) {
      reportError(error, { feature: FEATURE, step: "delete-error" });
      setDeleteError("Algo deu errado. Tente novamente.");
    } finally {
      setDeleting(false);
    }
  };

  if (loading)
    return (
      <div className="flex justify-center" style={{ padding: 64 }}>
        <Loader2 size={24} className="animate-spin" color="#9ca3af" />
      </div>
    );
  if (!group)
    return (
      <div className="flex flex-col items-center" style={{ gap: 12, padding: 64 }}>
        <p style={{ color: "#9ca3af" }}>Ministério não encontrado.</p>
        <Button variant="ghost" onClick={() => navigate("/ministries")}>
          Voltar
        </Button>
      </div>
    );

  const color = ministryColor(group.color_index);
  const offline = online ? undefined : "Sem conexão";
  return (
    <div className="mx-auto" style={{ maxWidth: 900, padding: "24px 28px" }}>
      <button
        type="button"
        onClick={() => navigate("/ministries")}
        className="flex items-center"
        style={{ gap: 4, fontSize: 13, color: "#9ca3af", background: "none", border: "none" }}
      >
        <ChevronLeft size={15} />
        Ministérios
      </button>
      <div className="flex items-center" style={{ gap: 14, marginTop: 16 }}>
        <span
          className="flex shrink-0 items-center justify-center"
          style={{ width: 52, height: 52, borderRadius: 14, background: color.bg }}
        >
          <Music size={22} color={color.icon} />
        </span>
        <div className="min-w-0 flex-1">
          <h1 className="truncate" style={{ fontSize: 24, fontWeight: 800, color: "#f9fafb" }}>
            {group.name}
          </h1>
          <div style={{ fontSize: 13, color: "#9ca3af" }}>
            {songs.length} {songsWord(songs.length)}
          </div>
        </div>
        {canManage && (
          <>
            <Button
              variant="secondary"
              size="sm"
              disabled={!online}
              title={offline}
              onClick={() => {
                setName(group.name);
                setColorIndex(group.color_index);
                setEditError(null);
                setEditOpen(true);
              }}
            >
              <Pencil size={13} />
              Editar
            </Button>
            <Button
              variant="ghost"
              size="sm"
              disabled={!online}
              title={offline}
              onClick={() => {
                setDeleteError(null);
                setDeleteOpen(true);
              }}
              style={{ color: "#f87171" }}
            >
              <Trash2 size={13} />
              Excluir
            </Button>
          </>
        )}
      </div>
      <div style={{ height: 1, background: "rgba(255,255,255,0.06)", margin: "20px 0 14px" }} />
      <div style={{ fontSize: 11, fontWeight: 700, letterSpacing: 1.2, color: "#6b7280", marginBottom: 8 }}>
        {songs.length} {songs.length === 1 ? "MÚSICA" : "MÚSICAS"}
      </div>
      {songs.length === 0 ? (
        <EmptyState
          icon={Users}
          title="Nenhuma música neste ministério ainda"
          description="Adicione músicas ao ministério pela aba de edição de cada música na Biblioteca."
        />
      ) : (
        <div className="flex flex-col" style={{ gap: 8 }}>
          {songs.map((song) => (
            <SongCard
              key={song.id}
              song={song}
              onEdit={() => useLibraryUiStore.getState().openEditSong(song, groupsOf.get(song.id) ?? [])}
            />
          ))}
        </div>
      )}
      {editOpen && (
        <DialogFrame
          width={300}
          dim={0.65}
          blur
          onBackdrop={() => !saving && setEditOpen(false)}
          labelledBy="edit-group-title"
        >
          <h2 id="edit-group-title" style={{ fontSize: 16, fontWeight: 700, color: "#f9fafb" }}>
            Editar ministério
          </h2>
          <MinistryFields
            inputId="edit-group-name"
            name={name}
            onName={setName}
            colorIndex={colorIndex}
            onColor={setColorIndex}
            error={editError}
            onEnter={() => void save()}
            checkMark
          />
          <div className="flex justify-end" style={{ gap: 8, marginTop: 18 }}>
            <Button
              variant="ghost"
              onClick={() => {
                setEditOpen(false);
                setEditError(null);
              }}
            >
              Cancelar
            </Button>
            <Button disabled={saving || name.trim() === ""} onClick={() => void save()}>
              {saving ? "Salvando…" : "Salvar"}
            </Button>
          </div>
        </DialogFrame>
      )}
      {deleteOpen && (
        <DialogFrame
          width={320}
          dim={0.6}
          onBackdrop={() => !deleting && setDeleteOpen(false)}
          labelledBy="delete-group-title"
        >
          <div
            className="flex items-center"
            style={{
              gap: 8,
              padding: "8px 10px",
              borderRadius: 10,
              background: "rgba(239,68,68,0.12)",
              color: "#fca5a5",
              fontSize: 12.5,
            }}
          >
            <TriangleAlert size={15} />
            Esta ação não pode ser desfeita
          </div>
          <h2 id="delete-group-title" style={{ fontSize: 16, fontWeight: 700, color: "#f9fafb", marginTop: 12 }}>
            Excluir ministério?
          </h2>
          <p style={{ fontSize: 13, color: "#d1d5db", marginTop: 6 }}>
            {"O ministério "}
            <b>{group.name}</b>
            {" será excluído. As músicas não serão apagadas."}
          </p>
          {deleteError && (
            <p role="alert" style={{ color: "#f87171", fontSize: 12.5, marginTop: 10 }}>
              {deleteError}
            </p>
          )}
          <div className="flex justify-end" style={{ gap: 8, marginTop: 18 }}>
            <Button
              variant="ghost"
              disabled={deleting}
              onClick={() => {
                setDeleteOpen(false);
                setDeleteError(null);
              }}
            >
              Cancelar
            </Button>
            <Button variant="danger" disabled={deleting} onClick={() => void remove()}>
              {deleting && <Loader2 size={14} className="animate-spin" />}
              {deleting ? "Excluindo…" : "Excluir"}
            </Button>
          </div>
        </DialogFrame>
      )}
    </div>
  );
}
