import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import {
  bumpMirrorRevision,
  getDatabase,
  supabase,
  syncOrganization,
  useConnectivityStore,
  usePermissionsStore,
} from "../../core";
import { insertService, openOrgMirror } from "../../core/testing/orgMirror";
import type { CloudDownloadRequest } from "../../cloud";
import { cloudServices } from "../../library/cloudServices";
import { useDownloadQueueStore } from "../../media";
import { usePlayedStore } from "../../player";
import { useToastStore } from "../../shell";
import type { FakeHost } from "../../test/fake-host";
import { fsPlugin } from "../../test/fake-host/fs";
import { MOVE_SECTION_FAILED, MOVE_SONG_FAILED, PlaylistDetailPage, REMOVE_SONG_FAILED } from "./PlaylistDetailPage";

vi.mock("../../core", async (importOriginal) => {
  const core = await importOriginal<typeof import("../../core")>();
  return { ...core, syncOrganization: vi.fn(core.syncOrganization) };
});

const ORG = "o1";
let host: FakeHost;

beforeEach(async () => {
  const opened = await openOrgMirror(ORG);
  host = opened.host;
  const { db } = opened;
  useToastStore.setState({ items: [] });
  useConnectivityStore.setState({ online: true });
  await insertService(db, ORG, "p1", "Culto", "2026-12-13T22:00:00.000Z", "2026-12-14T00:00:00.000Z");
  for (const [id, title] of [
    ["a", "Alfa"],
    ["b", "Beta"],
    ["c", "Gama"],
  ])
    await db.execute(
      "INSERT INTO songs (id, org_id, youtube_url, title, artist, created_at, updated_at) VALUES (?, ?, '', ?, 'X', '2026-01-01', '2026-01-01')",
      [id, ORG, title],
    );
  // Section s1 holds Alfa and Beta, section s2 holds Gama.
  for (const [section, song, position, label] of [
    ["s1", "a", 1, "Abertura"],
    ["s1", "b", 2, "Abertura"],
    ["s2", "c", 3, "Final"],
  ])
    await db.execute(
      "INSERT INTO playlist_songs (playlist_id, section_id, song_id, position, section_label) VALUES ('p1', ?, ?, ?, ?)",
      [section, song, position, label],
    );
  // Each drag row and section block stands 40 px under the one before it, in display order.
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const list = this.dataset.sectionBlock !== undefined ? "[data-section-block]" : "[data-drag-row]";
    const index = [...document.querySelectorAll(list)].indexOf(this);
    const top = Math.max(index, 0) * 40;
    return {
      top,
      bottom: top + 40,
      left: 0,
      right: 100,
      width: 100,
      height: 40,
      x: 0,
      y: top,
      toJSON: () => ({}),
    } as DOMRect;
  });
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await host.dispose();
});

function mount(path = "/services/p1") {
  const router = createMemoryRouter(
    [
      { path: "/services/:id", element: <PlaylistDetailPage /> },
      { path: "/services", element: <p>lista</p> },
    ],
    {
      initialEntries: [path],
    },
  );
  render(<RouterProvider router={router} />);
}

const titles = () =>
  [...document.querySelectorAll("[data-drag-row]")].map(
    (row) => `${row.getAttribute("data-section-id")}/${row.getAttribute("data-song-id")}`,
  );
const toasts = () => useToastStore.getState().items.map((toast) => toast.title);

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

// Each step in its own act, so that the window handlers a press installs are in place for the next.
async function drag(grip: HTMLElement, y: number) {
  await act(async () => fireEvent.mouseDown(grip));
  await act(async () => fireEvent.mouseMove(window, { clientX: 10, clientY: y }));
  await act(async () => fireEvent.mouseUp(window));
}
const songGrip = (index: number) => screen.getAllByLabelText("Arrastar para reordenar")[index];

describe("moving a song", () => {
  it.each([
    ["a refusal", { data: { ok: false, error: "forbidden" }, error: null }],
    ["an answer without ok", { data: {}, error: null }],
    ["a transport error", { data: null, error: { message: "offline" } }],
  ])("shows the new order at once and rolls back on %s", async (_label, answer) => {
    const call = deferred<unknown>();
    const rpc = vi.spyOn(supabase, "rpc").mockReturnValue(call.promise as never);
    mount();
    await waitFor(() => expect(titles()).toEqual(["s1/a", "s1/b", "s2/c"]));
    // Gama (third row) dropped on the upper half of the first row: before Alfa.
    await drag(songGrip(2), 5);
    expect(titles()).toEqual(["s1/c", "s1/a", "s1/b"]);
    expect(rpc).toHaveBeenCalledWith("move_playlist_song", {
      p_playlist_id: "p1",
      p_song_id: "c",
      p_from_section_id: "s2",
      p_to_section_id: "s1",
      p_to_position: 1,
    });
    await act(async () => call.resolve(answer));
    await waitFor(() => expect(titles()).toEqual(["s1/a", "s1/b", "s2/c"]));
    expect(toasts()).toEqual([MOVE_SONG_FAILED]);
  });

  it("shows the dragged song's title beside the pointer from the first movement on", async () => {
    mount();
    await waitFor(() => expect(titles()).toHaveLength(3));
    await act(async () => fireEvent.mouseDown(songGrip(2)));
    expect(screen.queryByText("Gama", { selector: ".fixed" })).toBeNull();
    await act(async () => fireEvent.mouseMove(window, { clientX: 30, clientY: 50 }));
    const label = screen.getByText("Gama", { selector: ".fixed" });
    expect([label.style.left, label.style.top]).toEqual(["44px", "36px"]);
    await act(async () => fireEvent.mouseMove(window, { clientX: 60, clientY: 55 }));
    expect([label.style.left, label.style.top]).toEqual(["74px", "41px"]);
    await act(async () => fireEvent.mouseUp(window));
    expect(screen.queryByText("Gama", { selector: ".fixed" })).toBeNull();
  });

  it("adds nothing to the flow of rows while a drag points between them", async () => {
    mount();
    await waitFor(() => expect(titles()).toHaveLength(3));
    const flow = () => [...document.querySelectorAll("[data-section-block]")].flatMap((block) => [...block.children]);
    const before = flow();
    await act(async () => fireEvent.mouseDown(songGrip(2)));
    await act(async () => fireEvent.mouseMove(window, { clientX: 10, clientY: 5 }));
    expect(flow()).toEqual(before);
    const bar = document.querySelector<HTMLElement>("[data-drop-bar]");
    expect(bar?.closest("[data-drag-row]")?.getAttribute("data-song-id")).toBe("a");
    expect(bar?.style.position).toBe("absolute");
    await act(async () => fireEvent.mouseUp(window));
  });

  it("makes no call for a drop just below itself", async () => {
    const rpc = vi.spyOn(supabase, "rpc");
    mount();
    await waitFor(() => expect(titles()).toHaveLength(3));
    // Alfa dropped on the upper half of Beta (which then stands at 0-40 among the candidates).
    await drag(songGrip(0), 45);
    expect(rpc).not.toHaveBeenCalled();
  });
});

describe("moving a section", () => {
  it("rolls the sections back and says so when the move is refused", async () => {
    vi.spyOn(supabase, "rpc").mockResolvedValue({ data: { ok: false, error: "forbidden" }, error: null } as never);
    mount();
    await waitFor(() => expect(titles()).toHaveLength(3));
    await drag(screen.getAllByLabelText("Mover seção")[1], 5);
    await waitFor(() => expect(toasts()).toEqual([MOVE_SECTION_FAILED]));
    expect(titles()).toEqual(["s1/a", "s1/b", "s2/c"]);
  });
});

describe("what the song menu and the sections offer, by permission", () => {
  it.each([
    { perms: ["manage_songs"], remove: false, add: false },
    { perms: ["manage_songs", "add_songs_to_playlist"], remove: false, add: true },
    { perms: ["manage_playlists"], remove: true, add: true },
  ] as const)(
    "with $perms: removal $remove, adding $add, never the library's deletion",
    async ({ perms, remove, add }) => {
      usePermissionsStore.setState({ perms: [...perms], isOwner: false, loaded: true });
      mount();
      await waitFor(() => expect(titles()).toHaveLength(3));
      fireEvent.click(screen.getAllByLabelText("Mais ações").at(-1)!);
      expect(screen.queryByText("Remover deste culto") !== null).toBe(remove);
      expect(screen.queryByText("Excluir da biblioteca")).toBeNull();
      expect(screen.queryAllByText("Adicionar música").length > 0).toBe(add);
    },
  );
});

describe("a service not in the mirror yet", () => {
  it.each([
    ["opens once a pass brings it", true, "Culto novo"],
    ["goes back to the list when the pass does not bring it either", false, "lista"],
  ])("%s", async (_label, arrives, shown) => {
    vi.mocked(syncOrganization).mockImplementationOnce(async () => {
      if (!arrives) return;
      const db = await getDatabase();
      await db.execute(
        "INSERT INTO playlists (id, org_id, name, scheduled_at, scheduled_end, created_at, updated_at) VALUES ('p2', ?, 'Culto novo', '2026-12-20T12:00:00.000Z', '2026-12-20T14:00:00.000Z', '2026-01-01', '2026-01-01')",
        [ORG],
      );
    });
    mount("/services/p2");
    expect(await screen.findByText(shown)).toBeTruthy();
    expect(syncOrganization).toHaveBeenCalledWith(ORG);
  });
});

describe("opening the page", () => {
  it("sends each of its reads once and lists the song folder once", async () => {
    const audio = path.join(host.folders.AppLocalData, "audio");
    mkdirSync(audio, { recursive: true });
    writeFileSync(path.join(audio, "a.m4a"), "x");
    // As after any pass: the mirror's revision is past its first value.
    bumpMirrorRevision();
    host.calls.length = 0;
    mount();
    await waitFor(() => expect(titles()).toHaveLength(3));
    await screen.findByText("2 músicas precisam ser baixadas");
    const selects = host.calls.filter((call) => call.cmd === "plugin:sql|select").map((call) => call.args.query);
    expect(selects).toHaveLength(4);
    expect(new Set(selects).size).toBe(4);
    expect(host.calls.filter((call) => call.cmd === "plugin:fs|read_dir")).toHaveLength(1);
  });

  it("shows no song as missing, nor as there, before the song folder has answered", async () => {
    const audio = path.join(host.folders.AppLocalData, "audio");
    mkdirSync(audio, { recursive: true });
    writeFileSync(path.join(audio, "a.m4a"), "x");
    const listed = deferred<void>();
    const readDir = fsPlugin(host.folders)["plugin:fs|read_dir"];
    host.registerCommand("plugin:fs|read_dir", async (args, context) => {
      await listed.promise;
      return readDir(args, context);
    });
    mount();
    await waitFor(() => expect(titles()).toHaveLength(3));
    const row = (songId: string) => document.querySelector<HTMLElement>(`[data-drag-row][data-song-id="${songId}"]`)!;
    for (const songId of ["a", "b", "c"]) {
      expect(within(row(songId)).queryByRole("button", { name: "Baixar pro dispositivo" })).toBeNull();
      expect(within(row(songId)).queryByRole("button", { name: "Tocar" })).toBeNull();
    }

    await act(async () => listed.resolve());
    await screen.findByText("2 músicas precisam ser baixadas");
    expect(within(row("a")).getByRole("button", { name: "Tocar" })).toBeTruthy();
    for (const songId of ["b", "c"])
      expect(within(row(songId)).getByRole("button", { name: "Baixar pro dispositivo" })).toBeTruthy();
  });

  it("shows a draft section on its own service only, also after going to its copy", async () => {
    const db = await getDatabase();
    await insertService(db, ORG, "p2", "Cópia", "2026-12-20T12:00:00.000Z", "2026-12-20T14:00:00.000Z");
    const router = createMemoryRouter([{ path: "/services/:id", element: <PlaylistDetailPage /> }], {
      initialEntries: ["/services/p1"],
    });
    render(<RouterProvider router={router} />);
    await waitFor(() => expect(titles()).toHaveLength(3));
    fireEvent.click(screen.getAllByRole("button", { name: /Adicionar seção/ })[0]);
    fireEvent.click(screen.getByRole("button", { name: "Avulso" }));
    fireEvent.change(screen.getByLabelText(/Nome|Rótulo|seção/i, { selector: "input" }), {
      target: { value: "Ofertório" },
    });
    fireEvent.click(screen.getByRole("button", { name: "Criar seção" }));
    await screen.findByText("Ofertório");
    await act(async () => router.navigate("/services/p2"));
    await screen.findByText("Cópia");
    expect(screen.queryByText("Ofertório")).toBeNull();
  });
});

describe('the banner\'s "Baixar todas"', () => {
  it("restores an uploaded song from its verified cloud copy, never from the video downloader; one without a copy stays counted", async () => {
    const db = await getDatabase();
    const digest = "ab".repeat(32);
    await db.execute(
      "UPDATE songs SET source = 'upload', cloud_file_id = 'cf-a', cloud_file_hash = ?, cloud_file_size = 4096, original_format = 'wav', backup_status = 'uploaded' WHERE id = 'a'",
      [digest],
    );
    await db.execute("UPDATE songs SET source = 'upload', original_format = 'wav' WHERE id = 'b'");
    const audio = path.join(host.folders.AppLocalData, "audio");
    mkdirSync(audio, { recursive: true });
    writeFileSync(path.join(audio, "c.m4a"), "x");
    useDownloadQueueStore.setState({ byId: new Map() });
    const restorer = cloudServices as { downloadSongFromCloud: (request: CloudDownloadRequest) => Promise<string> };
    const restore = vi.spyOn(restorer, "downloadSongFromCloud").mockImplementation(async (request) => {
      const file = path.join(audio, `${request.songId}.${request.ext}`);
      writeFileSync(file, "restored");
      return file;
    });
    mount();
    await screen.findByText("2 músicas precisam ser baixadas");

    fireEvent.click(screen.getByRole("button", { name: "Baixar todas" }));
    // Once the restore has ended and the folder has been looked at again, only the other is left.
    await waitFor(() => expect(toasts()).toContain("Música baixada"));
    await screen.findByText("1 música precisa ser baixada");
    expect(restore).toHaveBeenCalledTimes(1);
    expect(restore.mock.calls[0][0]).toMatchObject({
      orgId: ORG,
      songId: "a",
      cloudFileId: "cf-a",
      ext: "wav",
      expectedHash: digest,
      expectedSize: 4096,
    });

    // The one left has nothing to come back from: pressing again queues nothing and keeps it counted.
    fireEvent.click(screen.getByRole("button", { name: "Baixar música" }));
    await act(async () => {});
    expect(restore).toHaveBeenCalledTimes(1);
    expect([...useDownloadQueueStore.getState().byId.keys()]).toEqual([]);
    expect(host.calls.filter((call) => JSON.stringify(call.args).includes("yt-dlp"))).toEqual([]);
    expect(screen.getByText("1 música precisa ser baixada")).toBeTruthy();
  });
});

describe("a service longer than the window", () => {
  it("holds every row's place in order at once, then draws them all, and a row drawn late acts on its own song", async () => {
    usePermissionsStore.setState({ perms: ["manage_playlists"], isOwner: false, loaded: true });
    usePlayedStore.setState({ playedByPlaylist: {} });
    const db = await getDatabase();
    // Far more rows than a window shows: those out of sight are drawn after the first screen.
    const extra = Array.from({ length: 40 }, (_, i) => `d${String(i).padStart(2, "0")}`);
    for (const [i, song] of extra.entries()) {
      await db.execute(
        "INSERT INTO songs (id, org_id, youtube_url, title, artist, created_at, updated_at) VALUES (?, ?, '', ?, 'X', '2026-01-01', '2026-01-01')",
        [song, ORG, `Extra ${i}`],
      );
      await db.execute(
        "INSERT INTO playlist_songs (playlist_id, section_id, song_id, position, section_label) VALUES ('p1', 's2', ?, ?, 'Final')",
        [song, 4 + i],
      );
    }
    const rpc = vi
      .spyOn(supabase, "rpc")
      .mockResolvedValue({ data: { ok: false, error: "forbidden" }, error: null } as never);
    const order = ["s1/a", "s1/b", "s2/c", ...extra.map((song) => `s2/${song}`)];
    const drawn = () => document.querySelectorAll("[data-drag-row] > [data-song-id]").length;
    mount();
    await waitFor(() => expect(titles()).toHaveLength(order.length));
    expect(titles()).toEqual(order);
    await waitFor(() => expect(drawn()).toBe(order.length));
    expect(titles()).toEqual(order);

    const row = (song: string) => document.querySelector<HTMLElement>(`[data-drag-row][data-song-id="${song}"]`)!;
    fireEvent.click(within(row("d39")).getByLabelText("Marcar como tocada"));
    expect(usePlayedStore.getState().playedByPlaylist.p1).toEqual(["d39"]);
    // Played rows lead their section, and show their place in the player's order.
    await waitFor(() => expect(titles().slice(2, 4)).toEqual(["s2/d39", "s2/c"]));
    expect(within(row("d39")).getByLabelText("Desmarcar como tocada")).toBeTruthy();

    fireEvent.click(within(row("d38")).getByLabelText("Mais ações"));
    fireEvent.click(screen.getByText("Remover deste culto"));
    expect(rpc).toHaveBeenCalledWith("remove_song_from_playlist", {
      p_playlist_id: "p1",
      p_section_id: "s2",
      p_song_id: "d38",
    });
    await waitFor(() => expect(toasts()).toEqual([REMOVE_SONG_FAILED]));
    expect(titles()).toHaveLength(order.length);
  });
});
