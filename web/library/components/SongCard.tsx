// One song wherever songs are listed: play, download (from the cloud copy or through the
// queue), mark played, and the song menu.
import { Check, Music, Undo2 } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { reportError, useOnline, type Playlist, type Song } from "../../core";
import { exportSongToMp3, isDownloaded, selectDownloadView, useDownloadQueueStore, deleteSongFile } from "../../media";
import { formatDuration, pauseAudio, startSongOfQueue, usePlayerStore } from "../../player";
import { toastError, toastSuccess } from "../../shell";
import { canRestoreFromCloud, restoreSongFromCloud, subscribeRestored, useCloudRestoreStore } from "../cloudRestore";
import { deleteSongFromLibrary, stopPlayerIfCurrent } from "../deleteSong";
import { songTypeBadge } from "../songBadges";
import { DownloadStateButton } from "./DownloadStateButton";
import { BackupStatusBadge, PlayButton, SongTypeBadge } from "./SongBadges";
import { SongMenu } from "./SongMenu";

export interface SongCardContext {
  playlist: Playlist;
  songs: Song[];
  position: number;
  indexInList: number;
  played: boolean;
  onTogglePlayed?: () => void;
  onRemoveFromPlaylist?: () => void;
}

export interface SongCardProps {
  song: Song;
  playlistContext?: SongCardContext;
  onEdit?: () => void;
  variant?: "standalone" | "list";
  dragHandle?: ReactNode;
}

const FEATURE = "song-card";
const COMPLETED_MS = 800;

// Memoised: a long list draws a card again only when its own properties change.
export const SongCard = memo(function SongCard({
  song,
  playlistContext,
  onEdit,
  variant = "standalone",
  dragHandle,
}: SongCardProps) {
  const online = useOnline();
  // Null until the song folder has answered: the card shows neither a file nor its absence before.
  const [downloaded, setDownloaded] = useState<boolean | null>(null);
  const [justCompleted, setJustCompleted] = useState(false);
  const cloudProgress = useCloudRestoreStore((state) => state.progress.get(song.id) ?? null);
  // A picture that cannot be loaded (offline, or gone from the video site) shows the music icon.
  const [pictureFailed, setPictureFailed] = useState<string | null>(null);
  const completedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const view = useDownloadQueueStore(selectDownloadView(song.id));
  const playing = usePlayerStore((state) => state.currentSong?.id === song.id && state.isPlaying);
  const list = variant === "list";
  const look = songTypeBadge(song.song_type);
  const played = playlistContext?.played === true;

  useEffect(() => {
    let live = true;
    setDownloaded(null);
    isDownloaded(song.id).then(
      (found) => live && setDownloaded(found),
      () => live && setDownloaded(false),
    );
    return () => {
      live = false;
    };
  }, [song.id]);

  const flashCompleted = useCallback(() => {
    setDownloaded(true);
    setJustCompleted(true);
    if (completedTimer.current) clearTimeout(completedTimer.current);
    completedTimer.current = setTimeout(() => setJustCompleted(false), COMPLETED_MS);
  }, []);

  useEffect(() => {
    const queue = useDownloadQueueStore.getState();
    const offCompleted = queue.subscribeCompleted((id) => id === song.id && flashCompleted());
    const offRestored = subscribeRestored((id) => id === song.id && flashCompleted());
    const offCanceled = queue.subscribeCanceled((id) => {
      if (id !== song.id) return;
      setDownloaded(false);
      setJustCompleted(false);
    });
    return () => {
      offCompleted();
      offRestored();
      offCanceled();
      if (completedTimer.current) clearTimeout(completedTimer.current);
    };
  }, [song.id, flashCompleted]);

  const togglePlay = async () => {
    if (playing) {
      pauseAudio();
      usePlayerStore.getState().pause();
      return;
    }
    await startSongOfQueue(song, playlistContext?.playlist ?? null);
    if (playlistContext) {
      const { playlist, songs, position } = playlistContext;
      usePlayerStore.getState().play(song, { playlist, songs, position });
    } else {
      usePlayerStore.getState().play(song);
    }
  };

  const download = () => {
    if (canRestoreFromCloud(song)) void restoreSongFromCloud(song);
    else useDownloadQueueStore.getState().enqueue(song.id, song.youtube_url, song.title);
  };

  const removeFromDevice = async () => {
    stopPlayerIfCurrent(song.id);
    try {
      await deleteSongFile(song.id);
    } catch (error) {
      reportError(error, { feature: FEATURE, step: "remove-from-device", extras: { songId: song.id } });
      toastError("Não foi possível remover a música do dispositivo.");
      return;
    }
    setDownloaded(false);
    toastSuccess("Música removida do dispositivo");
  };

  const exportMp3 = async () => {
    try {
      const path = await exportSongToMp3(song.id, song.title);
      console.log("[SongCard] exportado:", path);
      toastSuccess("MP3 exportado", path);
    } catch (error) {
      reportError(error, { feature: FEATURE, step: "export-mp3", extras: { songId: song.id } });
      const message = error instanceof Error && error.message ? error.message : "Tente novamente.";
      toastError("Falha ao exportar MP3", message);
    }
  };

  // An uploaded song is never fetched by the video downloader: without a cloud copy there is
  // nothing to download it from.
  const downloadable = song.source !== "upload" || canRestoreFromCloud(song);
  const cancel = () => useDownloadQueueStore.getState().cancel(song.id);
  const missingDownload =
    !!playlistContext &&
    downloaded === false &&
    !justCompleted &&
    view.state !== "downloading" &&
    view.state !== "queued";

  let overlay: ReactNode;
  // A missing download in a service dims the thumbnail (the button's alert) and blurs its picture.
  let alerted = false;
  if (justCompleted) overlay = <DownloadStateButton state="completed" compact={list} />;
  else if (cloudProgress !== null)
    overlay = <DownloadStateButton state="downloading" progress={cloudProgress / 100} compact={list} />;
  else if (view.state === "downloading")
    overlay = <DownloadStateButton state="downloading" progress={view.progress} onCancel={cancel} compact={list} />;
  else if (view.state === "queued") overlay = <DownloadStateButton state="queued" onCancel={cancel} compact={list} />;
  else if (downloaded === null) overlay = null;
  else if (downloaded) overlay = <PlayButton isCurrentlyPlaying={playing} onClick={() => void togglePlay()} />;
  else if (downloadable) {
    alerted = !!playlistContext;
    overlay = (
      <DownloadStateButton
        state="not_downloaded"
        online={online}
        compact={list}
        alert={alerted}
        onDownload={download}
      />
    );
  } else overlay = null;
  const pictureFilter = alerted ? "blur(1.5px)" : undefined;

  const thumb = list ? 40 : 56;
  const background = list
    ? missingDownload
      ? "rgba(239,68,68,0.06)"
      : playing
        ? `${look.color}1a`
        : undefined
    : playing
      ? `linear-gradient(90deg, ${look.color}22, transparent)`
      : "rgba(255,255,255,0.03)";

  return (
    <div
      data-song-id={song.id}
      className={`group/card group relative flex items-center ${list ? "hover:bg-white/5" : ""}`}
      style={{
        gap: list ? 10 : 14,
        padding: list ? `6px 8px 6px ${missingDownload ? 22 : 8}px` : "10px 12px",
        borderRadius: list ? 10 : 16,
        background,
        border: list ? undefined : `1px solid ${playing ? `${look.color}55` : "rgba(255,255,255,0.06)"}`,
        opacity: played ? 0.55 : 1,
        transition: "background 0.15s, opacity 0.2s",
      }}
    >
      {dragHandle}
      {missingDownload && (
        <span
          className="absolute"
          style={{ left: 0, top: 0, bottom: 0, width: 3, background: "#ef4444", borderRadius: 3 }}
        />
      )}
      {playlistContext?.indexInList !== undefined && (
        <span
          className="flex shrink-0 items-center justify-center"
          style={{ width: 24, fontFamily: "ui-monospace, monospace", fontSize: 12, color: "#6b7280" }}
        >
          {played ? <Check size={14} color="#22c55e" /> : playlistContext.indexInList}
        </span>
      )}
      <div
        className="relative shrink-0"
        style={{
          width: thumb,
          height: thumb,
          borderRadius: list ? 8 : 10,
          outline: missingDownload ? "2px solid #ef4444" : undefined,
        }}
      >
        <div className="overflow-hidden" style={{ width: thumb, height: thumb, borderRadius: "inherit" }}>
          {song.thumbnail_url && pictureFailed !== song.thumbnail_url ? (
            <img
              src={song.thumbnail_url}
              alt=""
              draggable={false}
              onError={() => setPictureFailed(song.thumbnail_url)}
              style={{ width: thumb, height: thumb, objectFit: "cover", filter: pictureFilter }}
            />
          ) : (
            <span
              className="flex items-center justify-center"
              style={{ width: thumb, height: thumb, background: "rgba(255,255,255,0.05)", filter: pictureFilter }}
            >
              <Music size={thumb / 2.6} color="#6b7280" />
            </span>
          )}
        </div>
        {overlay}
        <BackupStatusBadge status={song.backup_status} />
      </div>
      <div className="min-w-0 flex-1">
        <div className="truncate" style={{ fontSize: list ? 13.5 : 15, fontWeight: 600, color: "#f3f4f6" }}>
          {song.title}
        </div>
        <div className="flex min-w-0 items-center" style={{ gap: 6, fontSize: 12.5, color: "#9ca3af", marginTop: 2 }}>
          <SongTypeBadge type={song.song_type} />
          <span>·</span>
          <span className="truncate">{song.artist}</span>
        </div>
      </div>
      {playlistContext?.onTogglePlayed && (
        <button
          type="button"
          aria-label={played ? "Desmarcar como tocada" : "Marcar como tocada"}
          title={played ? "Desmarcar como tocada" : "Marcar como tocada"}
          onClick={(event) => {
            event.stopPropagation();
            playlistContext.onTogglePlayed?.();
          }}
          className={`flex shrink-0 items-center justify-center hover:bg-white/10 ${played ? "" : "opacity-0 group-hover/card:opacity-100"}`}
          style={{
            width: 28,
            height: 28,
            borderRadius: 8,
            border: "none",
            background: "transparent",
            color: played ? "#22c55e" : "#9ca3af",
          }}
        >
          {played ? <Undo2 size={14} /> : <Check size={14} />}
        </button>
      )}
      <span
        style={{
          fontFamily: "ui-monospace, monospace",
          fontSize: 12.5,
          color: "#9ca3af",
          fontVariantNumeric: "tabular-nums",
        }}
      >
        {song.duration_seconds == null ? "--:--" : formatDuration(song.duration_seconds)}
      </span>
      <SongMenu
        onEdit={onEdit}
        onDelete={() => deleteSongFromLibrary(song, { online, downloaded: downloaded === true })}
        onDeleteFromDevice={() => void removeFromDevice()}
        onExportMp3={downloaded ? () => void exportMp3() : undefined}
        isDownloadedOnDevice={downloaded === true}
        onRemoveFromPlaylist={playlistContext?.onRemoveFromPlaylist}
        online={online}
      />
    </div>
  );
});
