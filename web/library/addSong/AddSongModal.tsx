// The one dialog through which songs enter the library: from an audio file, a video search or
// a pasted link, then a shared confirmation step and a done step.
import { X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { getCurrentOrgId, reportError, type SongType } from "../../core";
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
import { loadMinistries, type MinistryOption } from "../queries";
import { useLibraryUiStore } from "../useLibraryUiStore";
import {
  AddSongError,
  addUploadedSong,
  addVideoSong,
  backend,
  DUPLICATE_FOUND,
  GENERIC_FAILURE,
} from "./addSongActions";
import { ConfirmStep } from "./ConfirmStep";
import { DoneStep } from "./DoneStep";
import { checkPickedFile, titleFromFileName } from "./fileChecks";
import { FileTab } from "./FileTab";
import { IDLE_SEARCH, SearchController, type SearchState } from "./searchController";
import { SearchTab } from "./SearchTab";
import { writeSongFile } from "./songFileWriter";
import { UrlTab } from "./UrlTab";
import { thumbnailForVideo } from "./videoThumbnail";

type Tab = "file" | "search" | "url";
type Step = 1 | 2 | 4;
const FEATURE = "add-song";

const storedOrgId = () => getCurrentOrgId() ?? "";

export function AddSongModal() {
  const showAddSong = useLibraryUiStore((s) => s.showAddSong);
  const context = useLibraryUiStore((s) => s.addSongContext);
  const closeAddSong = useLibraryUiStore((s) => s.closeAddSong);
  const cloudStatus = useCloudStatus();
  const navigate = useNavigate();
  const preview = usePreview();
  const { stopPreview } = preview;

  const [step, setStep] = useState<Step>(1);
  const [tab, setTab] = useState<Tab>("search");
  const [file, setFile] = useState<File | null>(null);
  const [format, setFormat] = useState<AudioFormat | null>(null);
  const [fileError, setFileError] = useState<string | null>(null);
  const [video, setVideo] = useState<YoutubeMetadata | null>(null);
  const [title, setTitle] = useState("");
  const [artist, setArtist] = useState("");
  const [ministries, setMinistries] = useState<MinistryOption[]>([]);
  const [selected, setSelected] = useState<string[]>([]);
  const [songType, setSongType] = useState<SongType>("normal");
  const [capturedOrgId, setCapturedOrgId] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [fetching, setFetching] = useState(false);
  const [backgroundDownload, setBackgroundDownload] = useState(false);
  const [placementFailed, setPlacementFailed] = useState(false);
  const [urlText, setUrlText] = useState("");
  const [searchText, setSearchText] = useState("");
  const [search, setSearch] = useState<SearchState>(IDLE_SEARCH);
  // Each opening of the dialog is a session: what an earlier session's steps answer late (a
  // save still running when the dialog was closed and opened again) no longer moves this one.
  const session = useRef(0);
  const latestPick = useRef(0);

  const controller = useMemo(
    () =>
      new SearchController({
        searchYoutube,
        onChange: setSearch,
        report: (e, attempt) =>
          reportError(e, { feature: FEATURE, step: "youtube-search", extras: { attempt, max: 2 } }),
      }),
    [],
  );
  useEffect(() => () => controller.dispose(), [controller]);

  const reset = useCallback(() => {
    session.current++;
    latestPick.current++;
    stopPreview();
    setStep(1);
    setTab("search");
    setUrlText("");
    setTitle("");
    setArtist("");
    setVideo(null);
    setFile(null);
    setFormat(null);
    setFileError(null);
    setMinistries([]);
    const ctx = useLibraryUiStore.getState().addSongContext;
    setSelected(ctx?.groupId ? [ctx.groupId] : []);
    setSongType("normal");
    setCapturedOrgId("");
    setError(null);
    setSaving(false);
    setFetching(false);
    setPlacementFailed(false);
    setSearchText("");
    controller.reset();
    preview.clearUrlCache();
    // eslint-disable-next-line react-hooks/exhaustive-deps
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
  const pristine = step === 1 && urlText.trim() === "" && searchText.trim() === "" && !file;

  const switchTab = (next: Tab) => {
    if (next === tab) return;
    stopPreview();
    setSearchText("");
    controller.reset();
    setError(null);
    setTab(next);
  };

  const pickFile = async (picked: File) => {
    const pick = ++latestPick.current;
    setFileError(null);
    const orgId = storedOrgId();
    const quota = cloudStatus === "connected" && orgId && cloudServices.getQuota ? cloudServices.getQuota : null;
    const check = await checkPickedFile(picked, { detectAudioFormat, getQuota: quota ? () => quota(orgId) : null });
    // Only the last file picked counts: a slow check of an earlier one answers too late.
    if (pick !== latestPick.current) return;
    if (!check.ok) {
      setFileError(check.error);
      setFile(null);
      setFormat(null);
      return;
    }
    setFile(picked);
    setFormat(check.format);
    setTitle(titleFromFileName(picked.name));
  };

  const toConfirm = async (orgId: string) => {
    const mine = session.current;
    const list = await loadMinistries(orgId);
    if (mine !== session.current) return;
    setMinistries(list);
    setStep(2);
  };

  const chooseResult = async (result: YoutubeSearchResult) => {
    if (fetching) return;
    stopPreview();
    setError(null);
    setFetching(true);
    const mine = session.current;
    const orgId = storedOrgId();
    try {
      if (await backend.findSongByUrl(orgId, result.webpage_url)) {
        await backend.sync(orgId);
        if (mine === session.current) setError(DUPLICATE_FOUND);
        return;
      }
      const list = await loadMinistries(orgId);
      if (mine !== session.current) return;
      setVideo({
        title: result.title,
        artist: result.channel,
        thumbnail_url: thumbnailForVideo(result.id),
        duration_seconds: result.duration,
        normalizedUrl: result.webpage_url,
      });
      setTitle(result.title);
      setArtist(result.channel);
      setMinistries(list);
      setCapturedOrgId(orgId);
      setStep(2);
    } catch (e) {
      reportError(e, { feature: FEATURE, step: "select-search-result" });
      if (mine === session.current) setError(GENERIC_FAILURE);
    } finally {
      if (mine === session.current) setFetching(false);
    }
  };

  const lookUpLink = async () => {
    if (urlText.trim() === "" || fetching) return;
    setError(null);
    setFetching(true);
    const mine = session.current;
    const orgId = storedOrgId();
    try {
      const meta = await fetchYoutubeMetadata(urlText);
      if (await backend.findSongByUrl(orgId, meta.normalizedUrl)) {
        await backend.sync(orgId);
        if (mine === session.current) setError(DUPLICATE_FOUND);
        return;
      }
      const list = await loadMinistries(orgId);
      if (mine !== session.current) return;
      setVideo(meta);
      setTitle(meta.title);
      setArtist(meta.artist);
      setMinistries(list);
      setCapturedOrgId(orgId);
      setStep(2);
    } catch (e) {
      reportError(e, { feature: FEATURE, step: "fetch-youtube-metadata" });
      if (mine === session.current) setError(e instanceof Error && e.message ? e.message : GENERIC_FAILURE);
    } finally {
      if (mine === session.current) setFetching(false);
    }
  };

  const confirmUpload = async (picked: File, detected: AudioFormat) => {
    const orgId = capturedOrgId || storedOrgId();
    if (!orgId) {
      setError("Sem organização selecionada");
      return;
    }
    setSaving(true);
    setError(null);
    const mine = session.current;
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
      if (mine === session.current) {
        setBackgroundDownload(false);
        setPlacementFailed(!outcome.placed);
        setStep(4);
        setSaving(false);
      }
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
      if (mine !== session.current) return;
      setError(e instanceof Error && e.message ? e.message : "Falha ao adicionar música");
      setSaving(false);
    }
  };

  const confirmVideo = async () => {
    if (!video) {
      setError("Dados de metadados ausentes.");
      setStep(1);
      return;
    }
    setSaving(true);
    setError(null);
    const mine = session.current;
    try {
      const outcome = await addVideoSong(
        { orgId: capturedOrgId, video, title, artist, songType, groupIds: selected, context },
        { api: backend, enqueue: (id, url, t) => useDownloadQueueStore.getState().enqueue(id, url, t) },
      );
      useLibraryUiStore.getState().bumpLibrary();
      toastSuccess(
        context ? "Música adicionada ao culto — baixando em background" : "Música adicionada — baixando em background",
      );
      if (mine !== session.current) return;
      setBackgroundDownload(true);
      setPlacementFailed(!outcome.placed);
      setStep(4);
    } catch (e) {
      if (!(e instanceof AddSongError)) reportError(e, { feature: FEATURE, step: "confirm-video-song" });
      if (mine === session.current) setError(e instanceof Error && e.message ? e.message : GENERIC_FAILURE);
    } finally {
      if (mine === session.current) setSaving(false);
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
          : backgroundDownload
            ? "Baixando em background"
            : "Pronta para tocar na biblioteca";
  const picture = (size?: number) => (
    <SongPicture src={tab === "file" && file ? null : video?.thumbnail_url} iconSize={size} />
  );

  return (
    <Modal open={showAddSong} onClose={close} busy={saving} closeOnBackdrop={pristine} labelledBy="add-song-title">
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
                fileError={fileError}
                onPick={(picked) => void pickFile(picked)}
                onClear={() => {
                  setFile(null);
                  setFormat(null);
                  setTitle("");
                }}
                onContinue={() => void toConfirm(storedOrgId())}
              />
            )}

            {tab === "search" && (
              <SearchTab
                text={searchText}
                onText={setSearchText}
                search={search}
                controller={controller}
                preview={preview}
                fetching={fetching}
                error={error}
                onChoose={(result) => void chooseResult(result)}
              />
            )}

            {tab === "url" && (
              <UrlTab
                text={urlText}
                onText={setUrlText}
                fetching={fetching}
                error={error}
                onLookUp={() => void lookUpLink()}
              />
            )}
          </>
        )}

        {step === 2 && (
          <ConfirmStep
            picture={picture()}
            title={title}
            onTitle={setTitle}
            artist={artist}
            onArtist={setArtist}
            ministries={ministries}
            selected={selected}
            onToggleMinistry={(id) =>
              setSelected((s) => (s.includes(id) ? s.filter((other) => other !== id) : [...s, id]))
            }
            songType={songType}
            onSongType={setSongType}
            error={error}
            saving={saving}
            onBack={() => {
              setStep(1);
              setError(null);
            }}
            onConfirm={confirm}
          />
        )}

        {step === 4 && (
          <DoneStep
            inService={!!context}
            backgroundDownload={backgroundDownload}
            placementFailed={placementFailed}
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
