// The one dialog through which songs enter the library: from an audio file, a video search or
// a pasted link, then a shared confirmation step and a done step.
import { X } from "lucide-react";
import { useCallback, useEffect, useMemo, useReducer, useRef } from "react";
import { useNavigate } from "react-router-dom";
import { getCurrentOrgId, reportError } from "../../core";
import {
  detectAudioFormat,
  fetchYoutubeMetadata,
  probeBlobDuration,
  searchYoutube,
  useDownloadQueueStore,
  type AudioFormat,
  type YoutubeMetadata,
  type YoutubeSearchResult,
} from "../../media";
import { appLocalDataDir } from "../../platform";
import { IconButton, Modal, toastSuccess } from "../../shell";
import { cloudServices, useCloudStatus } from "../cloudServices";
import { SongPicture, StepDots } from "../forms/songForm";
import { usePreview } from "../preview/usePreview";
import { loadMinistries } from "../queries";
import { useLibraryUiStore } from "../useLibraryUiStore";
import {
  AddSongError,
  addUploadedSong,
  addVideoSong,
  backend,
  DUPLICATE_FOUND,
  GENERIC_FAILURE,
} from "./addSongActions";
import { addSongReducer, initialAddSongState, isPristine, type Tab } from "./addSongState";
import { ConfirmStep } from "./ConfirmStep";
import { DoneStep } from "./DoneStep";
import { checkPickedFile } from "./fileChecks";
import { FileTab } from "./FileTab";
import { SearchController } from "./searchController";
import { SearchTab } from "./SearchTab";
import { writeSongFile } from "./songFileWriter";
import { UrlTab } from "./UrlTab";
import { thumbnailForVideo } from "./videoThumbnail";

const FEATURE = "add-song";

const storedOrgId = () => getCurrentOrgId() ?? "";
/** A failure's own message, or `fallback` when it has none. */
const errorText = (fallback: string) => (e: unknown) => (e instanceof Error && e.message ? e.message : fallback);

export function AddSongModal() {
  const showAddSong = useLibraryUiStore((s) => s.showAddSong);
  const context = useLibraryUiStore((s) => s.addSongContext);
  const closeAddSong = useLibraryUiStore((s) => s.closeAddSong);
  const cloudStatus = useCloudStatus();
  const navigate = useNavigate();
  const preview = usePreview();
  const { stopPreview } = preview;

  const [state, dispatch] = useReducer(addSongReducer, undefined, () => initialAddSongState());
  const { step, tab, file, format, video, title, artist, songType, selected, capturedOrgId } = state;
  const { error, saving, fetching, searchText } = state;
  // Tickets of file picks; the state keeps the latest one, so only its check lands.
  const pickTickets = useRef(0);

  const controller = useMemo(
    () =>
      new SearchController({
        searchYoutube,
        onChange: (search) => dispatch({ type: "search", search }),
        report: (e, attempt) =>
          reportError(e, { feature: FEATURE, step: "youtube-search", extras: { attempt, max: 2 } }),
      }),
    [],
  );
  useEffect(() => () => controller.dispose(), [controller]);

  // The preview's controls are a new object each render; opening the dialog must not follow them.
  const latestPreview = useRef(preview);
  useEffect(() => {
    latestPreview.current = preview;
  });
  const reset = useCallback(() => {
    stopPreview();
    dispatch({ type: "open", groupId: useLibraryUiStore.getState().addSongContext?.groupId ?? null });
    controller.reset();
    latestPreview.current.clearUrlCache();
  }, [controller, stopPreview]);

  useEffect(() => {
    if (showAddSong) reset();
    else stopPreview();
  }, [showAddSong, reset, stopPreview]);

  useEffect(() => {
    if (tab === "search" && showAddSong) controller.textChanged(searchText);
  }, [searchText, tab, showAddSong, controller]);

  const close = () => {
    stopPreview();
    closeAddSong();
  };

  const switchTab = (next: Tab) => {
    if (next === tab) return;
    stopPreview();
    controller.reset();
    dispatch({ type: "tab", tab: next });
  };

  const pickFile = async (picked: File) => {
    const pick = ++pickTickets.current;
    dispatch({ type: "pickStarted", pick });
    const orgId = storedOrgId();
    const quota = cloudStatus === "connected" && orgId && cloudServices.getQuota ? cloudServices.getQuota : null;
    const check = await checkPickedFile(picked, { detectAudioFormat, getQuota: quota ? () => quota(orgId) : null });
    dispatch({ type: "pickChecked", pick, file: picked, check });
  };

  const toConfirm = async (orgId: string) => {
    const { session } = state;
    const ministries = await loadMinistries(orgId);
    dispatch({ type: "fileConfirming", session, ministries });
  };

  // Looks a video up (a search result or a pasted link): a song of the same address already in
  // the library is refused; otherwise the confirm step opens with the video's details.
  const lookUp = async (find: () => Promise<YoutubeMetadata>, failure: (e: unknown) => string, step: string) => {
    dispatch({ type: "lookUpStarted" });
    const { session } = state;
    const orgId = storedOrgId();
    try {
      const found = await find();
      if (await backend.findSongByUrl(orgId, found.normalizedUrl)) {
        await backend.sync(orgId);
        dispatch({ type: "lookUpFailed", session, message: DUPLICATE_FOUND });
        return;
      }
      const ministries = await loadMinistries(orgId);
      dispatch({ type: "videoFound", session, video: found, ministries, orgId });
    } catch (e) {
      reportError(e, { feature: FEATURE, step });
      dispatch({ type: "lookUpFailed", session, message: failure(e) });
    } finally {
      dispatch({ type: "lookUpEnded", session });
    }
  };

  const chooseResult = (result: YoutubeSearchResult) => {
    if (fetching) return;
    stopPreview();
    void lookUp(
      async () => ({
        title: result.title,
        artist: result.channel,
        thumbnail_url: thumbnailForVideo(result.id),
        duration_seconds: result.duration,
        normalizedUrl: result.webpage_url,
      }),
      () => GENERIC_FAILURE,
      "select-search-result",
    );
  };

  const lookUpLink = () => {
    if (state.urlText.trim() === "" || fetching) return;
    void lookUp(() => fetchYoutubeMetadata(state.urlText), errorText(GENERIC_FAILURE), "fetch-youtube-metadata");
  };

  const confirmUpload = async (picked: File, detected: AudioFormat) => {
    const orgId = capturedOrgId || storedOrgId();
    if (!orgId) {
      dispatch({ type: "refused", message: "Sem organização selecionada" });
      return;
    }
    dispatch({ type: "saveStarted" });
    const { session } = state;
    try {
      const outcome = await addUploadedSong(
        { orgId, file: picked, format: detected, title, artist, songType, groupIds: selected, context },
        { api: backend, probeDuration: (blob) => probeBlobDuration(blob as Blob), writeSongFile, now: Date.now },
      );
      useLibraryUiStore.getState().bumpLibrary();
      toastSuccess(
        context
          ? "Música adicionada ao culto"
          : cloudStatus === "connected"
            ? "Música adicionada — backup em background"
            : "Música adicionada — sem backup (Drive desconectado)",
      );
      dispatch({ type: "saved", session, backgroundDownload: false, placed: outcome.placed });
      const upload = cloudServices.uploadSongToCloud;
      if (cloudStatus === "connected" && upload) {
        const base = await appLocalDataDir();
        upload({
          orgId,
          songId: outcome.songId,
          filePath: `${base}/${outcome.relativePath}`,
          ext: detected.ext,
          kind: detected.kind,
        }).catch((e) =>
          reportError(e, { feature: FEATURE, step: "upload-file-to-drive", extras: { songId: outcome.songId } }),
        );
      }
    } catch (e) {
      if (!(e instanceof AddSongError)) reportError(e, { feature: FEATURE, step: "confirm-file-upload" });
      dispatch({ type: "saveFailed", session, message: errorText("Falha ao adicionar música")(e) });
    }
  };

  const confirmVideo = async () => {
    if (!video) {
      dispatch({ type: "videoMissing" });
      return;
    }
    dispatch({ type: "saveStarted" });
    const { session } = state;
    try {
      const outcome = await addVideoSong(
        { orgId: capturedOrgId, video, title, artist, songType, groupIds: selected, context },
        { api: backend, enqueue: (id, url, t) => useDownloadQueueStore.getState().enqueue(id, url, t) },
      );
      useLibraryUiStore.getState().bumpLibrary();
      toastSuccess(
        context ? "Música adicionada ao culto — baixando em background" : "Música adicionada — baixando em background",
      );
      dispatch({ type: "saved", session, backgroundDownload: true, placed: outcome.placed });
    } catch (e) {
      if (!(e instanceof AddSongError)) reportError(e, { feature: FEATURE, step: "confirm-video-song" });
      dispatch({ type: "saveFailed", session, message: errorText(GENERIC_FAILURE)(e) });
    }
  };

  const confirm = () => {
    if (tab === "file" && file && format) void confirmUpload(file, format);
    else void confirmVideo();
  };

  const heading = step === 1 ? "Adicionar música" : step === 2 ? "Confirmar música" : "Concluído";
  const subtitle =
    step === 1
      ? { file: "Escolha um arquivo de áudio", search: "Pesquise por nome ou artista", url: "Cole o link do YouTube" }[
          tab
        ]
      : step === 2
        ? "Edite se precisar"
        : context
          ? "Adicionada ao culto"
          : state.backgroundDownload
            ? "Baixando em background"
            : "Pronta para tocar na biblioteca";
  const picture = (size?: number) => (
    <SongPicture src={tab === "file" && file ? null : video?.thumbnail_url} iconSize={size} />
  );

  return (
    <Modal
      open={showAddSong}
      onClose={close}
      busy={saving}
      closeOnBackdrop={isPristine(state)}
      labelledBy="add-song-title"
    >
      <div data-dialog="add-song" style={{ padding: 20 }}>
        <header className="flex items-start justify-between" style={{ marginBottom: 16 }}>
          <div>
            <h2 id="add-song-title" style={{ fontSize: 18, fontWeight: 700, color: "#f9fafb" }}>
              {heading}
            </h2>
            <div style={{ fontSize: 12.5, color: "#9ca3af", marginTop: 2 }}>{subtitle}</div>
          </div>
          <div className="flex items-center" style={{ gap: 10 }}>
            <StepDots current={step} />
            <IconButton label="Fechar" size="sm" onClick={close}>
              <X size={16} />
            </IconButton>
          </div>
        </header>

        {step === 1 && (
          <>
            <div
              className="flex"
              role="tablist"
              style={{ gap: 4, padding: 4, borderRadius: 12, background: "rgba(255,255,255,0.04)", marginBottom: 14 }}
            >
              {(
                [
                  ["file", "Arquivo", "#7c3aed"],
                  ["search", "Buscar", "#2563eb"],
                  ["url", "Colar URL", "#2563eb"],
                ] as const
              ).map(([key, label, color]) => (
                <button
                  key={key}
                  type="button"
                  role="tab"
                  aria-selected={tab === key}
                  onClick={() => switchTab(key)}
                  className="relative flex flex-1 items-center justify-center"
                  style={{
                    gap: 6,
                    padding: "7px 10px",
                    borderRadius: 9,
                    border: "none",
                    fontSize: 13,
                    fontWeight: 600,
                    color: tab === key ? "#fff" : "#9ca3af",
                    background: tab === key ? color : "transparent",
                  }}
                >
                  {label}
                  {key !== "file" && (
                    <span
                      style={{
                        fontSize: 10,
                        fontWeight: 800,
                        color: "#111827",
                        background: "#f59e0b",
                        borderRadius: 9999,
                        width: 14,
                        height: 14,
                        lineHeight: "14px",
                      }}
                    >
                      !
                    </span>
                  )}
                </button>
              ))}
            </div>

            {tab === "file" && (
              <FileTab
                file={file}
                format={format}
                fileError={state.fileError}
                onPick={(picked) => void pickFile(picked)}
                onClear={() => dispatch({ type: "fileCleared" })}
                onContinue={() => void toConfirm(storedOrgId())}
              />
            )}

            {tab === "search" && (
              <SearchTab
                text={searchText}
                onText={(text) => dispatch({ type: "searchText", text })}
                search={state.search}
                controller={controller}
                preview={preview}
                fetching={fetching}
                error={error}
                onChoose={chooseResult}
              />
            )}

            {tab === "url" && (
              <UrlTab
                text={state.urlText}
                onText={(text) => dispatch({ type: "urlText", text })}
                fetching={fetching}
                error={error}
                onLookUp={lookUpLink}
              />
            )}
          </>
        )}

        {step === 2 && (
          <ConfirmStep
            picture={picture()}
            title={title}
            onTitle={(text) => dispatch({ type: "title", text })}
            artist={artist}
            onArtist={(text) => dispatch({ type: "artist", text })}
            ministries={state.ministries}
            selected={selected}
            onToggleMinistry={(id) => dispatch({ type: "toggleMinistry", id })}
            songType={songType}
            onSongType={(next) => dispatch({ type: "songType", songType: next })}
            error={error}
            saving={saving}
            onBack={() => dispatch({ type: "back" })}
            onConfirm={confirm}
          />
        )}

        {step === 4 && (
          <DoneStep
            inService={!!context}
            backgroundDownload={state.backgroundDownload}
            placementFailed={state.placementFailed}
            picture={picture(16)}
            title={title}
            artist={artist}
            onFinish={() => {
              close();
              if (!context) navigate("/library");
            }}
            onAnother={reset}
          />
        )}
      </div>
    </Modal>
  );
}
