import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fakes = vi.hoisted(() => ({
  quotas: [] as { name: string; answer: () => void }[],
  saves: [] as ((outcome: { songId: string; placed: boolean; relativePath: string }) => void)[],
}));

vi.mock("../../core", async (original) => ({
  ...(await original<typeof import("../../core")>()),
  getCurrentOrgId: () => "org-1",
  reportError: vi.fn(),
}));
vi.mock("../../platform", async (original) => ({
  ...(await original<typeof import("../../platform")>()),
  appLocalDataDir: async () => "/data",
}));
vi.mock("../cloudServices", () => ({
  useCloudStatus: () => "disconnected",
  cloudServices: {
    getQuota: null,
    uploadSongToCloud: null,
  },
}));
vi.mock("../queries", () => ({ loadMinistries: async () => [] }));
vi.mock("./fileChecks", async (original) => {
  const real = await original<typeof import("./fileChecks")>();
  return {
    ...real,
    // The room check of each pick answers when the test says so.
    checkPickedFile: (file: File) =>
      new Promise((done) =>
        fakes.quotas.push({
          name: file.name,
          answer: () => done({ ok: true, format: { ext: "mp3", kind: "lossy", mime: "audio/mpeg" } }),
        }),
      ),
  };
});
vi.mock("./addSongActions", async (original) => ({
  ...(await original<typeof import("./addSongActions")>()),
  addUploadedSong: () => new Promise((done) => fakes.saves.push(done)),
}));

const { AddSongModal } = await import("./AddSongModal");
const { useLibraryUiStore } = await import("../useLibraryUiStore");

const heading = () => document.querySelector("#add-song-title")?.textContent;
const drop = (name: string) =>
  act(async () => {
    const file = new File(["x".repeat(300_000)], name, { type: "audio/mpeg" });
    fireEvent.drop(document.querySelector("[data-drop-zone]")!, { dataTransfer: { files: [file] } });
  });

async function openOnFileTab() {
  await act(async () => useLibraryUiStore.getState().openAddSong());
  fireEvent.click(screen.getByRole("tab", { name: /Arquivo/ }));
}

describe("the add-song dialog's late answers", () => {
  beforeEach(() => {
    fakes.quotas = [];
    fakes.saves = [];
    render(
      <MemoryRouter>
        <AddSongModal />
      </MemoryRouter>,
    );
  });
  afterEach(async () => {
    await act(async () => useLibraryUiStore.getState().closeAddSong());
    cleanup();
  });

  it("a slow check of the first file picked does not replace the second pick", async () => {
    await openOnFileTab();
    await drop("primeira.mp3");
    await drop("segunda.mp3");
    await act(async () => fakes.quotas[1].answer());
    expect(screen.getByText("segunda.mp3")).toBeTruthy();
    await act(async () => fakes.quotas[0].answer());
    expect(screen.getByText("segunda.mp3")).toBeTruthy();
    expect(screen.queryByText("primeira.mp3")).toBeNull();
    expect(screen.getByText(/^0,3 MB · MP3/)).toBeTruthy();
  });

  it("a save still running when the dialog was closed and opened again leaves the fresh dialog alone", async () => {
    await openOnFileTab();
    await drop("hino.mp3");
    await act(async () => fakes.quotas[0].answer());
    await act(async () => fireEvent.click(screen.getByText("Continuar")));
    expect(heading()).toBe("Confirmar música");
    await act(async () => fireEvent.click(screen.getByText("Baixar música")));
    expect(fakes.saves).toHaveLength(1);

    fireEvent.click(screen.getByLabelText("Fechar"));
    await act(async () => useLibraryUiStore.getState().openAddSong());
    expect(heading()).toBe("Adicionar música");
    await act(async () => fakes.saves[0]({ songId: "s1", placed: true, relativePath: "audio/s1.mp3" }));
    expect(heading()).toBe("Adicionar música");
  });
});
