// The service page's data: one read of the mirror per change of the mirror, a pass before giving
// up on a service that is not in the mirror yet, and the loaded sections with their drafts.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { reportError, useScreenData } from "../../../core";
import { passThenReload } from "../../actions";
import type { PageSection } from "../../components/SectionBlock";
import { loadServicePage, type ServicePageData } from "../../data";
import { handOverReload, type SongRow } from "../../playService";
import { groupColor, groupIntoSections, type Section, type SectionMinistry } from "../../sections";
import type { SectionRequest } from "../../components/NewSectionModal";

export const FEATURE = "playlist";

export type Loaded = Section<SongRow>;

const reportLoadFailure = (error: unknown) => reportError(error, { feature: FEATURE, step: "load" });

function draftSection(request: SectionRequest, ministries: readonly SectionMinistry[]): PageSection {
  const ministry = request.groupId ? ministries.find((item) => item.id === request.groupId) : undefined;
  return {
    sectionId: request.sectionId,
    type: request.type,
    label: request.label,
    groupId: request.groupId,
    color: ministry ? groupColor(ministry.color_index) : null,
    songs: [],
    minPosition: Number.POSITIVE_INFINITY,
    isDraft: true,
  };
}

export function useServicePage(id: string, orgId: string | null) {
  const navigate = useNavigate();
  // Each answer is a fresh object, so that a second "not found" is seen as a new answer.
  const load = useCallback(
    async (): Promise<{ page: ServicePageData | null }> => ({
      page: await loadServicePage(id, orgId),
    }),
    [id, orgId],
  );
  const { data, reload } = useScreenData(load, { onError: reportLoadFailure });
  const page = data?.page ?? null;

  // A service just created is listed, and may be opened, before the pass that brings it into the
  // mirror has ended: one pass (it waits for one that runs) before going back to the list.
  const passTried = useRef(false);
  useEffect(() => {
    if (!data || data.page) return;
    if (!passTried.current && orgId) {
      passTried.current = true;
      void passThenReload(orgId, FEATURE, reload);
      return;
    }
    navigate("/services", { replace: true });
  }, [data, orgId, reload, navigate]);

  useEffect(() => {
    if (page) handOverReload(page.service, page.rows).catch(reportLoadFailure);
  }, [page]);

  const ministries = useMemo(() => page?.ministries ?? [], [page]);
  const sections = useMemo<Loaded[]>(() => (page ? groupIntoSections(page.rows, page.ministries) : []), [page]);

  // Drafts live on this page only; one whose id now stands among the rows has become a section.
  const [allDrafts, setDrafts] = useState<PageSection[]>([]);
  const stored = useMemo(() => new Set(page?.allRows.map((row) => row.section_id)), [page]);
  const drafts = useMemo(() => allDrafts.filter((draft) => !stored.has(draft.sectionId)), [allDrafts, stored]);
  useEffect(() => {
    setDrafts((current) =>
      current.some((draft) => stored.has(draft.sectionId))
        ? current.filter((draft) => !stored.has(draft.sectionId))
        : current,
    );
  }, [stored]);
  const addDraft = useCallback(
    (request: SectionRequest) => setDrafts((current) => [...current, draftSection(request, ministries)]),
    [ministries],
  );
  const dropDraft = useCallback(
    (sectionId: string) => setDrafts((current) => current.filter((draft) => draft.sectionId !== sectionId)),
    [],
  );

  return { service: page?.service ?? null, sections, ministries, drafts, addDraft, dropDraft, reload };
}
