// The one dialog through which songs enter the library: from an audio file, a video search or
// a pasted link, then a shared confirmation step and a done step.
import {
  Check,
  ChevronLeft,
  Download,
  FileAudio,
  Info,
  Loader2,
  Music,
  Play,
  RotateCcw,
  Search,
  Square,
  TriangleAlert,
  X,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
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
import { Button, IconButton, Modal, toastSuccess } from "../../shell";
import { cloudServices, useCloudStatus } from "../cloudServices";
import {
  AudioFilePicker,
  DownloadDisclaimer,
  GroupChip,
  PrimaryButton,
  SecondaryButton,
  SongPicture,
  SongTypeChips,
  StepDots,
  TextInput,
} from "../forms/songForm";
import { PreviewBar, PreviewConflictBox } from "../preview/PreviewBar";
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
import { checkPickedFile, formatFileSize, titleFromFileName } from "./fileChecks";
import { formatSearchDuration } from "./formatSearchDuration";
import { IDLE_SEARCH, SearchController, type SearchState } from "./searchController";
import { writeSongFile } from "./songFileWriter";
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

            {tab === "file" && !file && (
              <div className="flex flex-col" style={{ gap: 10 }}>
                <AudioFilePicker onFileSelected={(f) => void pickFile(f)} />
                {fileError && (
                  <div
                    role="alert"
                    style={{
                      padding: "8px 12px",
                      borderRadius: 10,
                      background: "rgba(220,38,38,0.12)",
                      border: "1px solid rgba(239,68,68,0.35)",
                      color: "#fca5a5",
                      fontSize: 12.5,
                    }}
                  >
                    {fileError}
                  </div>
                )}
              </div>
            )}
            {tab === "file" && file && format && (
              <div className="flex flex-col" style={{ gap: 12 }}>
                <div
                  className="flex items-center"
                  style={{
                    gap: 10,
                    padding: "10px 12px",
                    borderRadius: 12,
                    background: "rgba(124,58,237,0.1)",
                    border: "1px solid rgba(124,58,237,0.3)",
                  }}
                >
                  <FileAudio size={20} color="#a78bfa" />
                  <div className="min-w-0 flex-1">
                    <div className="truncate" style={{ fontSize: 13.5, fontWeight: 600, color: "#f3f4f6" }}>
                      {file.name}
                    </div>
                    <div style={{ fontSize: 12, color: "#9ca3af" }}>
                      {`${formatFileSize(file.size)} · ${format.ext.toUpperCase()} · ${format.kind === "lossless" ? "Será convertido pra Opus 160k" : "Será enviado como está"}`}
                    </div>
                  </div>
                  <Button
                    size="sm"
                    variant="ghost"
                    onClick={() => {
                      setFile(null);
                      setFormat(null);
                      setTitle("");
                    }}
                  >
                    Trocar
                  </Button>
                </div>
                <PrimaryButton onClick={() => void toConfirm(storedOrgId())}>Continuar</PrimaryButton>
              </div>
            )}

            {tab === "search" && (
              <div className="flex flex-col" style={{ gap: 10 }}>
                <DownloadDisclaimer />
                <TextInput
                  value={searchText}
                  onChange={setSearchText}
                  placeholder="Nome da música ou artista…"
                  autoFocus
                  onKeyDown={(event: KeyboardEvent) => {
                    if (event.key === "Enter") controller.searchNow(searchText);
                  }}
                />
                {search.searching &&
                  [72, 55, 80].map((w) => (
                    <div key={w} className="flex items-center" style={{ gap: 10, padding: 6 }}>
                      <div className="skeleton" style={{ width: 56, height: 36, borderRadius: 6 }} />
                      <div className="flex flex-1 flex-col" style={{ gap: 5 }}>
                        <div className="skeleton" style={{ width: `${w}%`, height: 11, borderRadius: 4 }} />
                        <div className="skeleton" style={{ width: "35%", height: 9, borderRadius: 4 }} />
                      </div>
                      <div className="skeleton" style={{ width: 34, height: 14, borderRadius: 9999 }} />
                    </div>
                  ))}
                {!search.searching && searchText !== "" && searchText.trim().length < 2 && (
                  <div style={{ fontSize: 12.5, color: "#9ca3af", padding: "4px 2px" }}>
                    Digite pelo menos 2 caracteres
                  </div>
                )}
                {!search.searching && search.status === "empty" && (
                  <div style={{ fontSize: 12.5, color: "#9ca3af", padding: "4px 2px" }}>
                    Nenhum resultado encontrado.
                  </div>
                )}
                {!search.searching && search.status === "failed" && (
                  <div
                    className="flex items-start"
                    style={{
                      gap: 10,
                      padding: "10px 12px",
                      borderRadius: 10,
                      background: "rgba(220,38,38,0.1)",
                      border: "1px solid rgba(239,68,68,0.3)",
                    }}
                  >
                    <TriangleAlert size={16} color="#f87171" style={{ flexShrink: 0, marginTop: 1 }} />
                    <div className="flex-1">
                      <div style={{ fontSize: 13, fontWeight: 600, color: "#fca5a5" }}>Busca indisponível</div>
                      <div style={{ fontSize: 12, color: "#fca5a5", opacity: 0.85 }}>
                        Não conseguimos conectar ao YouTube.
                        <br />
                        Verifique sua internet e tente de novo.
                      </div>
                    </div>
                    <Button size="sm" variant="secondary" onClick={() => controller.searchNow(searchText)}>
                      <RotateCcw size={13} />
                      Tentar novamente
                    </Button>
                  </div>
                )}
                {!search.searching && search.results.length > 0 && (
                  <div className="styled-scroll flex flex-col overflow-y-auto" style={{ maxHeight: 280, gap: 2 }}>
                    {search.results.map((result) => (
                      <div key={result.id}>
                        <SearchResultRow
                          result={result}
                          loading={fetching}
                          onClick={() => void chooseResult(result)}
                          onPreview={() => preview.requestPreview(result)}
                          isPreviewing={preview.state.resultId === result.id}
                          isPreviewLoading={preview.state.resultId === result.id && preview.state.loading}
                          isPreviewPlaying={preview.state.resultId === result.id && preview.state.playing}
                        />
                        {preview.state.conflict?.id === result.id && <PreviewConflictBox preview={preview} />}
                        {preview.state.resultId === result.id && <PreviewBar preview={preview} result={result} />}
                      </div>
                    ))}
                  </div>
                )}
                {error && <ErrorLine text={error} />}
              </div>
            )}

            {tab === "url" && (
              <div className="flex flex-col" style={{ gap: 10 }}>
                <DownloadDisclaimer />
                <div
                  className="flex items-center"
                  style={{
                    gap: 8,
                    padding: "8px 12px",
                    borderRadius: 10,
                    background: "rgba(37,99,235,0.1)",
                    color: "#93c5fd",
                    fontSize: 12.5,
                  }}
                >
                  <Info size={14} />
                  <span>Funciona com youtube.com, youtu.be, Shorts e YouTube Music</span>
                </div>
                <TextInput
                  type="url"
                  value={urlText}
                  onChange={setUrlText}
                  placeholder="https://www.youtube.com/watch?v=…"
                  ariaLabel="Link do vídeo"
                  autoFocus
                  onKeyDown={(event: KeyboardEvent) => {
                    if (event.key === "Enter") void lookUpLink();
                  }}
                />
                {error && <ErrorLine text={error} />}
                <PrimaryButton disabled={urlText.trim() === "" || fetching} onClick={() => void lookUpLink()}>
                  {fetching ? <Loader2 size={15} className="animate-spin" /> : <Search size={15} />}
                  {fetching ? "Buscando…" : "Buscar informações"}
                </PrimaryButton>
              </div>
            )}
          </>
        )}

        {step === 2 && (
          <div className="flex flex-col" style={{ gap: 12 }}>
            <div className="overflow-hidden" style={{ aspectRatio: "16 / 9", borderRadius: 12 }}>
              {picture()}
            </div>
            <Field label="Título">
              <TextInput value={title} onChange={setTitle} ariaLabel="Título" />
            </Field>
            <Field label="Artista">
              <TextInput value={artist} onChange={setArtist} ariaLabel="Artista" />
            </Field>
            {ministries.length > 0 && (
              <Field label="Ministérios">
                <div className="flex flex-wrap" style={{ gap: 6 }}>
                  {ministries.map((m) => (
                    <GroupChip
                      key={m.id}
                      name={m.name}
                      selected={selected.includes(m.id)}
                      onToggle={() =>
                        setSelected((s) => (s.includes(m.id) ? s.filter((id) => id !== m.id) : [...s, m.id]))
                      }
                    />
                  ))}
                </div>
              </Field>
            )}
            <Field label="Tipo">
              <SongTypeChips value={songType} onChange={setSongType} />
            </Field>
            {error && <ErrorLine text={error} />}
            <div className="flex" style={{ gap: 8 }}>
              <SecondaryButton
                disabled={saving}
                onClick={() => {
                  setStep(1);
                  setError(null);
                }}
              >
                <ChevronLeft size={15} />
                Voltar
              </SecondaryButton>
              <PrimaryButton disabled={saving} onClick={confirm}>
                {saving ? <Loader2 size={15} className="animate-spin" /> : <Download size={15} />}
                {saving ? "Salvando…" : "Baixar música"}
              </PrimaryButton>
            </div>
          </div>
        )}

        {step === 4 && (
          <div className="flex flex-col items-center text-center" style={{ gap: 12 }}>
            <div
              className="animate-pop-in flex items-center justify-center"
              style={{ width: 56, height: 56, borderRadius: 9999, background: "#16a34a" }}
            >
              <Check size={28} color="#fff" strokeWidth={3} />
            </div>
            <div style={{ fontSize: 16, fontWeight: 700, color: "#f9fafb" }}>
              {context ? "Música adicionada ao culto!" : "Música adicionada!"}
            </div>
            <div style={{ fontSize: 12.5, color: "#9ca3af" }}>
              {backgroundDownload
                ? "Baixando em background — acompanhe o progresso no canto inferior"
                : "Pronta para tocar na biblioteca"}
            </div>
            {placementFailed && (
              <div
                style={{
                  padding: "8px 12px",
                  borderRadius: 10,
                  background: "rgba(217,119,6,0.12)",
                  border: "1px solid rgba(245,158,11,0.35)",
                  color: "#fcd34d",
                  fontSize: 12.5,
                }}
              >
                Música adicionada à biblioteca, mas não foi possível adicionar ao culto. Adicione pela aba "Da
                biblioteca".
              </div>
            )}
            <div
              className="flex w-full items-center text-left"
              style={{ gap: 10, padding: 10, borderRadius: 12, background: "rgba(255,255,255,0.04)" }}
            >
              <div className="shrink-0 overflow-hidden" style={{ width: 40, height: 40, borderRadius: 8 }}>
                {picture(16)}
              </div>
              <div className="min-w-0">
                <div className="truncate" style={{ fontSize: 13.5, fontWeight: 600, color: "#f3f4f6" }}>
                  {title}
                </div>
                <div className="truncate" style={{ fontSize: 12, color: "#9ca3af" }}>
                  {artist}
                </div>
              </div>
            </div>
            <div className="flex w-full" style={{ gap: 8 }}>
              <SecondaryButton
                onClick={() => {
                  close();
                  if (!context) navigate("/library");
                }}
              >
                {context ? "Concluído" : "Ver biblioteca"}
              </SecondaryButton>
              <PrimaryButton onClick={reset}>Adicionar outra</PrimaryButton>
            </div>
          </div>
        )}
      </div>
    </Modal>
  );
}

function Field({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div>
      <div style={{ fontSize: 12, fontWeight: 600, color: "#9ca3af", marginBottom: 6 }}>{label}</div>
      {children}
    </div>
  );
}

function ErrorLine({ text }: { text: string }) {
  return (
    <div role="alert" className="flex items-center" style={{ gap: 6, fontSize: 12.5, color: "#f87171" }}>
      <TriangleAlert size={14} />
      {text}
    </div>
  );
}

export interface SearchResultRowProps {
  result: YoutubeSearchResult;
  loading: boolean;
  onClick: () => void;
  onPreview: () => void;
  isPreviewing: boolean;
  isPreviewLoading: boolean;
  isPreviewPlaying: boolean;
}

export function SearchResultRow({
  result,
  loading,
  onClick,
  onPreview,
  isPreviewing,
  isPreviewLoading,
  isPreviewPlaying,
}: SearchResultRowProps) {
  const [pictureFailed, setPictureFailed] = useState(false);
  const activate = (event: KeyboardEvent) => {
    // Keys pressed on the preview button are that button's own: they preview, not add.
    if (event.target !== event.currentTarget) return;
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    if (!loading) onClick();
  };
  const pictureRef = useRef<HTMLImageElement>(null);
  return (
    <div
      role="button"
      tabIndex={0}
      data-result-id={result.id}
      onClick={() => !loading && onClick()}
      onKeyDown={activate}
      className="group flex items-center hover:bg-white/5"
      style={{
        gap: 10,
        padding: 6,
        borderRadius: 10,
        opacity: loading ? 0.6 : 1,
        cursor: loading ? "default" : "pointer",
      }}
    >
      <div
        className="relative shrink-0 overflow-hidden"
        style={{ width: 56, height: 36, borderRadius: 6, background: "linear-gradient(135deg,#1e3a8a,#2563eb)" }}
      >
        <span className="absolute inset-0 flex items-center justify-center">
          <Music size={14} color="#bfdbfe" />
        </span>
        {!pictureFailed && (
          <img
            ref={pictureRef}
            src={thumbnailForVideo(result.id)}
            alt=""
            onError={() => setPictureFailed(true)}
            className="relative"
            style={{ width: 56, height: 36, objectFit: "cover" }}
          />
        )}
      </div>
      <div className="min-w-0 flex-1">
        <div style={{ fontSize: 13, fontWeight: 600, color: "#f3f4f6" }}>{result.title}</div>
        <div className="truncate" style={{ fontSize: 11.5, color: "#9ca3af" }}>
          {result.channel}
        </div>
      </div>
      {result.duration > 0 && (
        <span style={{ fontSize: 11, color: "#9ca3af", fontVariantNumeric: "tabular-nums" }}>
          {formatSearchDuration(result.duration)}
        </span>
      )}
      <button
        type="button"
        aria-label={isPreviewPlaying ? "Pausar prévia" : "Ouvir prévia"}
        onClick={(event) => {
          event.stopPropagation();
          if (!loading) onPreview();
        }}
        className={`flex shrink-0 items-center justify-center ${isPreviewing ? "opacity-100" : "opacity-0 focus-visible:opacity-100 group-hover:opacity-100"}`}
        style={{ width: 26, height: 26, borderRadius: 9999, border: "none", background: "#2563eb", color: "#fff" }}
      >
        {isPreviewLoading ? (
          <Loader2 size={12} className="animate-spin" />
        ) : isPreviewPlaying ? (
          <Square size={10} fill="#fff" />
        ) : (
          <Play size={11} fill="#fff" />
        )}
      </button>
    </div>
  );
}
