// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { YoutubeMetadata } from "../../media";
import { addSongReducer, initialAddSongState, isPristine, type AddSongEvent, type AddSongState } from "./addSongState";
import type { FileCheck } from "./fileChecks";

const run = (events: AddSongEvent[], from: AddSongState = initialAddSongState()) => events.reduce(addSongReducer, from);

const MP3: FileCheck = { ok: true, format: { ext: "mp3", kind: "lossy" } };
const file = (name: string) => new File(["x"], name, { type: "audio/mpeg" });
const VIDEO: YoutubeMetadata = {
  title: "Hino",
  artist: "Coral",
  thumbnail_url: "https://img/1.jpg",
  duration_seconds: 200,
  normalizedUrl: "https://video/1",
};
const MINISTRIES = [{ id: "g1", name: "Louvor" }];

/** A dialog opened in session 1 and moved to the confirm step with a found video. */
const confirming = () =>
  run([
    { type: "open", groupId: null },
    { type: "lookUpStarted" },
    { type: "videoFound", session: 1, video: VIDEO, ministries: MINISTRIES, orgId: "org-1" },
    { type: "lookUpEnded", session: 1 },
  ]);

describe("add-song dialog state", () => {
  it("switching tab clears the search text and the error, keeps the pasted link; the same tab changes nothing", () => {
    const typed = run([
      { type: "urlText", text: "https://video/1" },
      { type: "searchText", text: "hino" },
      { type: "lookUpStarted" },
      { type: "lookUpFailed", session: 0, message: "falhou" },
    ]);
    expect(addSongReducer(typed, { type: "tab", tab: "search" })).toBe(typed);
    expect(addSongReducer(typed, { type: "tab", tab: "url" })).toMatchObject({
      tab: "url",
      searchText: "",
      error: null,
      urlText: "https://video/1",
    });
  });

  it("a checked pick fills the file and a title from its name; a refused one clears the file", () => {
    const picked = run([
      { type: "pickStarted", pick: 1 },
      { type: "pickChecked", pick: 1, file: file("Hino 42.mp3"), check: MP3 },
    ]);
    expect(picked).toMatchObject({ format: MP3.ok && MP3.format, title: "Hino 42", fileError: null });
    expect(picked.file?.name).toBe("Hino 42.mp3");

    const refused = run(
      [
        { type: "pickStarted", pick: 2 },
        { type: "pickChecked", pick: 2, file: file("b.mp3"), check: { ok: false, error: "grande demais" } },
      ],
      picked,
    );
    expect(refused).toMatchObject({ file: null, format: null, fileError: "grande demais" });
    expect(run([{ type: "pickStarted", pick: 3 }], refused).fileError).toBeNull();
  });

  it("a check of an earlier pick that answers late replaces neither the newer pick nor a reopened dialog", () => {
    const second = run([
      { type: "pickStarted", pick: 1 },
      { type: "pickStarted", pick: 2 },
      { type: "pickChecked", pick: 2, file: file("segunda.mp3"), check: MP3 },
    ]);
    expect(addSongReducer(second, { type: "pickChecked", pick: 1, file: file("primeira.mp3"), check: MP3 })).toBe(
      second,
    );

    const reopened = run([
      { type: "pickStarted", pick: 3 },
      { type: "open", groupId: null },
    ]);
    expect(addSongReducer(reopened, { type: "pickChecked", pick: 3, file: file("a.mp3"), check: MP3 })).toBe(reopened);
  });

  it("a found video opens the confirm step with its details; back returns to the tabs and keeps them", () => {
    const state = confirming();
    expect(state).toMatchObject({
      step: 2,
      title: "Hino",
      artist: "Coral",
      ministries: MINISTRIES,
      capturedOrgId: "org-1",
      fetching: false,
    });
    expect(run([{ type: "back" }], { ...state, error: "x" })).toMatchObject({ step: 1, error: null, video: VIDEO });
  });

  it("a save ends on the done step, or back on the confirm step with its message", () => {
    const saving = run([{ type: "saveStarted" }], { ...confirming(), error: "antes" });
    expect(saving).toMatchObject({ saving: true, error: null });
    expect(run([{ type: "saved", session: 1, backgroundDownload: true, placed: false }], saving)).toMatchObject({
      step: 4,
      saving: false,
      backgroundDownload: true,
      placementFailed: true,
    });
    expect(run([{ type: "saveFailed", session: 1, message: "Sem espaço" }], saving)).toMatchObject({
      step: 2,
      saving: false,
      error: "Sem espaço",
    });
  });

  it("opening again starts a fresh session with the context's ministry chosen", () => {
    const done = run([{ type: "saved", session: 1, backgroundDownload: false, placed: true }], confirming());
    const reopened = addSongReducer(done, { type: "open", groupId: "g1" });
    expect(reopened).toEqual(initialAddSongState(2, "g1"));
    expect(reopened.selected).toEqual(["g1"]);
    expect(isPristine(reopened)).toBe(true);
  });

  it.each<AddSongEvent>([
    { type: "saved", session: 1, backgroundDownload: false, placed: true },
    { type: "saveFailed", session: 1, message: "falhou" },
    { type: "videoFound", session: 1, video: VIDEO, ministries: MINISTRIES, orgId: "org-1" },
    { type: "fileConfirming", session: 1, ministries: MINISTRIES },
    { type: "lookUpFailed", session: 1, message: "falhou" },
    { type: "lookUpEnded", session: 1 },
  ])("a late $type of the session before the dialog was opened again leaves it alone", (late) => {
    const fresh = run([{ type: "open", groupId: null }, { type: "lookUpStarted" }], confirming());
    expect(fresh.session).toBe(2);
    expect(addSongReducer(fresh, late)).toBe(fresh);
  });

  it.each<{ with: string; patch: Partial<AddSongState>; pristine: boolean }>([
    { with: "nothing typed", patch: {}, pristine: true },
    { with: "only spaces typed", patch: { urlText: "  ", searchText: " " }, pristine: true },
    { with: "a link typed", patch: { urlText: "https://video/1" }, pristine: false },
    { with: "a search typed", patch: { searchText: "hino" }, pristine: false },
    { with: "a file picked", patch: { file: file("a.mp3") }, pristine: false },
    { with: "the confirm step shown", patch: { step: 2 }, pristine: false },
  ])("a click beside the dialog may close it with $with: $pristine", ({ patch, pristine }) => {
    expect(isPristine({ ...initialAddSongState(), ...patch })).toBe(pristine);
  });
});
