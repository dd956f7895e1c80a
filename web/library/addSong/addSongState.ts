// The add-song dialog's state and how each event moves it. Each opening is a session: an answer
// that carries an earlier session (a save still running when the dialog was closed and opened
// again) leaves the dialog as it is. Likewise only the latest file pick may land its check.
import type { SongType } from "../../core";
import type { AudioFormat, YoutubeMetadata } from "../../media";
import type { MinistryOption } from "../queries";
import { titleFromFileName, type FileCheck } from "./fileChecks";
import { IDLE_SEARCH, type SearchState } from "./searchController";

export type Tab = "file" | "search" | "url";
export type Step = 1 | 2 | 4;

export interface AddSongState {
  session: number;
  /** The ticket of the latest file pick; 0 when none is waiting for its check. */
  latestPick: number;
  step: Step;
  tab: Tab;
  file: File | null;
  format: AudioFormat | null;
  fileError: string | null;
  video: YoutubeMetadata | null;
  title: string;
  artist: string;
  ministries: MinistryOption[];
  selected: string[];
  songType: SongType;
  /** The organisation a found video belongs to, kept from the moment it was found. */
  capturedOrgId: string;
  error: string | null;
  saving: boolean;
  fetching: boolean;
  backgroundDownload: boolean;
  placementFailed: boolean;
  urlText: string;
  searchText: string;
  search: SearchState;
}

/** An answer of an asynchronous step, stamped with the session that started it. */
interface Late {
  session: number;
}

export type AddSongEvent =
  | { type: "open"; groupId: string | null }
  | { type: "tab"; tab: Tab }
  | { type: "urlText"; text: string }
  | { type: "searchText"; text: string }
  | { type: "search"; search: SearchState }
  | { type: "pickStarted"; pick: number }
  | { type: "pickChecked"; pick: number; file: File; check: FileCheck }
  | { type: "fileCleared" }
  | { type: "title"; text: string }
  | { type: "artist"; text: string }
  | { type: "toggleMinistry"; id: string }
  | { type: "songType"; songType: SongType }
  | { type: "back" }
  | { type: "lookUpStarted" }
  | ({ type: "lookUpFailed"; message: string } & Late)
  | ({ type: "lookUpEnded" } & Late)
  | ({ type: "videoFound"; video: YoutubeMetadata; ministries: MinistryOption[]; orgId: string } & Late)
  | ({ type: "fileConfirming"; ministries: MinistryOption[] } & Late)
  | { type: "refused"; message: string }
  | { type: "videoMissing" }
  | { type: "saveStarted" }
  | ({ type: "saved"; backgroundDownload: boolean; placed: boolean } & Late)
  | ({ type: "saveFailed"; message: string } & Late);

export function initialAddSongState(session = 0, groupId: string | null = null): AddSongState {
  return {
    session,
    latestPick: 0,
    step: 1,
    tab: "search",
    file: null,
    format: null,
    fileError: null,
    video: null,
    title: "",
    artist: "",
    ministries: [],
    selected: groupId ? [groupId] : [],
    songType: "normal",
    capturedOrgId: "",
    error: null,
    saving: false,
    fetching: false,
    backgroundDownload: false,
    placementFailed: false,
    urlText: "",
    searchText: "",
    search: IDLE_SEARCH,
  };
}

export function addSongReducer(state: AddSongState, event: AddSongEvent): AddSongState {
  if ("session" in event && event.session !== state.session) return state;
  switch (event.type) {
    case "open":
      return initialAddSongState(state.session + 1, event.groupId);
    case "tab":
      if (event.tab === state.tab) return state;
      return { ...state, tab: event.tab, searchText: "", error: null };
    case "urlText":
      return { ...state, urlText: event.text };
    case "searchText":
      return { ...state, searchText: event.text };
    case "search":
      return { ...state, search: event.search };
    case "pickStarted":
      return { ...state, latestPick: event.pick, fileError: null };
    case "pickChecked":
      if (event.pick !== state.latestPick) return state;
      if (!event.check.ok) return { ...state, fileError: event.check.error, file: null, format: null };
      return { ...state, file: event.file, format: event.check.format, title: titleFromFileName(event.file.name) };
    case "fileCleared":
      return { ...state, file: null, format: null, title: "" };
    case "title":
      return { ...state, title: event.text };
    case "artist":
      return { ...state, artist: event.text };
    case "toggleMinistry": {
      const { selected } = state;
      const next = selected.includes(event.id) ? selected.filter((id) => id !== event.id) : [...selected, event.id];
      return { ...state, selected: next };
    }
    case "songType":
      return { ...state, songType: event.songType };
    case "back":
      return { ...state, step: 1, error: null };
    case "lookUpStarted":
      return { ...state, error: null, fetching: true };
    case "lookUpFailed":
      return { ...state, error: event.message };
    case "lookUpEnded":
      return { ...state, fetching: false };
    case "videoFound":
      return {
        ...state,
        video: event.video,
        title: event.video.title,
        artist: event.video.artist,
        ministries: event.ministries,
        capturedOrgId: event.orgId,
        step: 2,
      };
    case "fileConfirming":
      return { ...state, ministries: event.ministries, step: 2 };
    case "refused":
      return { ...state, error: event.message };
    case "videoMissing":
      return { ...state, error: "Dados de metadados ausentes.", step: 1 };
    case "saveStarted":
      return { ...state, saving: true, error: null };
    case "saved":
      return {
        ...state,
        backgroundDownload: event.backgroundDownload,
        placementFailed: !event.placed,
        step: 4,
        saving: false,
      };
    case "saveFailed":
      return { ...state, error: event.message, saving: false };
  }
}

/** Nothing typed, picked or found yet: a click beside the dialog may close it. */
export function isPristine(state: AddSongState): boolean {
  return state.step === 1 && state.urlText.trim() === "" && state.searchText.trim() === "" && !state.file;
}
