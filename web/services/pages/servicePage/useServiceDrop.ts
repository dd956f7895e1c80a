// Drag and drop on the service page: a dropped song or section shows in its new place at once,
// a section dropped beside one of its ministry (or an equal "avulso" label) asks to merge first.
import { useState } from "react";
import type { Playlist, ProcedureOutcome } from "../../../core";
import { useServiceDrag } from "../../components/useServiceDrag";
import { hasDoubledRow, sectionDrop, songDropPosition, type DragItem, type DropTarget } from "../../dragDrop";
import { moveSection, moveSongInSections, type SectionMinistry } from "../../sections";
import type { Loaded } from "./useServicePage";

export const MOVE_SONG_FAILED = "Não foi possível mover a música. Posição revertida.";
export const MOVE_SECTION_FAILED = "Não foi possível mover a seção. Posição revertida.";
export const MERGE_FAILED = "Não foi possível fundir as seções.";

export interface PendingMerge {
  sourceSection: Loaded;
  targetSection: Loaded;
  targetIndex: number;
}

export interface ServiceDropInput {
  service: Playlist | null;
  online: boolean;
  ministries: readonly SectionMinistry[];
  sectionsRef: { readonly current: Loaded[] };
  show: (view: Loaded[]) => void;
  change: (
    step: string,
    name: string,
    params: Record<string, unknown>,
    failure: string,
    rollback?: () => void,
  ) => Promise<ProcedureOutcome>;
}

export function useServiceDrop({ service, online, ministries, sectionsRef, show, change }: ServiceDropInput) {
  const [pendingMerge, setPendingMerge] = useState<PendingMerge | null>(null);

  const onDrop = (item: DragItem, target: DropTarget) => {
    if (!service || !online) return;
    const kept = sectionsRef.current;
    if (item.kind === "song" && target.kind === "song") {
      const position = songDropPosition(kept, item, target);
      if (position === null) return;
      const view = moveSongInSections(kept, ministries, item, target);
      // A song moved into a section that already holds it would stand there twice: no view for it.
      if (view && !hasDoubledRow(view)) show(view);
      void change(
        "move-song",
        "move_playlist_song",
        {
          p_playlist_id: service.id,
          p_song_id: item.songId,
          p_from_section_id: item.sectionId,
          p_to_section_id: target.sectionId,
          p_to_position: position,
        },
        MOVE_SONG_FAILED,
        () => show(kept),
      );
      return;
    }
    if (item.kind === "section" && target.kind === "section") {
      const drop = sectionDrop(kept, item.sectionId, target.beforeSectionId);
      if (!drop) return;
      if (drop.kind === "merge") {
        const source = kept.find((section) => section.sectionId === item.sectionId)!;
        setPendingMerge({ sourceSection: source, targetSection: drop.target, targetIndex: drop.targetIndex });
        return;
      }
      const view = moveSection(kept, item.sectionId, drop.index);
      if (view) show(view);
      void change(
        "move-section",
        "move_playlist_section",
        {
          p_playlist_id: service.id,
          p_section_id: item.sectionId,
          p_target_index: drop.index + 1,
          p_merge_into_section_id: null,
        },
        MOVE_SECTION_FAILED,
        () => show(kept),
      );
    }
  };
  const drag = useServiceDrag(onDrop);

  const confirmMerge = () => {
    if (!pendingMerge || !service || !online) return;
    const merge = pendingMerge;
    setPendingMerge(null);
    void change(
      "merge-sections",
      "move_playlist_section",
      {
        p_playlist_id: service.id,
        p_section_id: merge.sourceSection.sectionId,
        p_target_index: merge.targetIndex,
        p_merge_into_section_id: merge.targetSection.sectionId,
      },
      MERGE_FAILED,
    );
  };

  return { drag, pendingMerge, confirmMerge, cancelMerge: () => setPendingMerge(null) };
}
