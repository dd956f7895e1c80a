// Changes made on the service page: the view changes at once, the backend is asked, and a call
// that is not ok rolls the view back with an error toast; every change ends with the page read again.
import { useRef, useState } from "react";
import type { Playlist, ProcedureOutcome } from "../../../core";
import { toastError } from "../../../shell";
import { changeService, passThenReload } from "../../actions";
import type { PageSection } from "../../components/SectionBlock";
import { FEATURE, type Loaded } from "./useServicePage";

export const REMOVE_SONG_FAILED = "Não foi possível remover a música do culto.";
export const RENAME_FAILED = "Não foi possível renomear a seção.";
export const DELETE_SECTION_FAILED = "Não foi possível remover a seção.";

export interface ServiceChangesInput {
  service: Playlist | null;
  orgId: string | null;
  online: boolean;
  /** The sections as read from the mirror. */
  loaded: Loaded[];
  reload: () => Promise<void>;
  dropDraft: (sectionId: string) => void;
}

export function useServiceChanges({ service, orgId, online, loaded, reload, dropDraft }: ServiceChangesInput) {
  // A view shown in place of the loaded sections until the next read lands.
  const [shown, setShown] = useState<{ over: Loaded[]; sections: Loaded[] } | null>(null);
  const sections = shown && shown.over === loaded ? shown.sections : loaded;
  // The window handlers of a drag outlive a render: they read the view through this reference.
  const sectionsRef = useRef(sections);
  sectionsRef.current = sections;
  const loadedRef = useRef(loaded);
  loadedRef.current = loaded;
  const show = (view: Loaded[]) => setShown({ over: loadedRef.current, sections: view });

  /** Runs a change; a call that is not ok is reported, rolled back and shown as an error toast. */
  const change = async (
    step: string,
    name: string,
    params: Record<string, unknown>,
    failure: string,
    rollback?: () => void,
  ): Promise<ProcedureOutcome> => {
    const outcome = await changeService(name, params, { feature: FEATURE, step });
    if (!outcome.ok) {
      rollback?.();
      toastError(failure);
      await reload();
      return outcome;
    }
    await passThenReload(orgId, FEATURE, reload);
    return outcome;
  };

  /** Shows `view` and runs the change; a failure shows the sections as they were. */
  const changeShown = (
    view: Loaded[],
    step: string,
    name: string,
    params: Record<string, unknown>,
    failure: string,
  ) => {
    const kept = sectionsRef.current;
    show(view);
    void change(step, name, params, failure, () => show(kept));
  };

  const removeSong = (section: Loaded, songId: string) => {
    if (!online || !service) return;
    const view = sectionsRef.current
      .map((item) =>
        item.sectionId === section.sectionId
          ? { ...item, songs: item.songs.filter((row) => row.song_id !== songId) }
          : item,
      )
      .filter((item) => item.songs.length > 0);
    changeShown(
      view,
      "remove-song",
      "remove_song_from_playlist",
      { p_playlist_id: service.id, p_section_id: section.sectionId, p_song_id: songId },
      REMOVE_SONG_FAILED,
    );
  };

  const renameSection = (section: Loaded, label: string) => {
    if (!online || !service || label === section.label) return;
    changeShown(
      sectionsRef.current.map((item) => (item.sectionId === section.sectionId ? { ...item, label } : item)),
      "rename-section",
      "rename_playlist_section",
      { p_playlist_id: service.id, p_section_id: section.sectionId, p_new_label: label },
      RENAME_FAILED,
    );
  };

  const deleteSection = (section: PageSection) => {
    if (section.isDraft) {
      dropDraft(section.sectionId);
      return;
    }
    if (!online || !service) return;
    changeShown(
      sectionsRef.current.filter((item) => item.sectionId !== section.sectionId),
      "delete-section",
      "delete_playlist_section",
      { p_playlist_id: service.id, p_section_id: section.sectionId },
      DELETE_SECTION_FAILED,
    );
  };

  return { sections, sectionsRef, show, change, changeShown, removeSong, renameSection, deleteSection };
}
