import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../core", async (original) => ({ ...(await original<typeof import("../core")>()), reportError: vi.fn() }));
vi.mock("../platform", async (original) => ({ ...(await original<typeof import("../platform")>()), fetch: vi.fn() }));

import { reportError } from "../core";
import { fetch } from "../platform";
import { installFakeMediaHost, type FakeMediaHost } from "./testing/fakeMediaHost";
import {
  extractInitialData,
  fetchYoutubeMetadata,
  getPreviewUrl,
  parseClockDuration,
  parseResultsPage,
  SCRAPE_USER_AGENT,
  searchYoutube,
} from "./videoLookup";
import { parseVideoLink } from "./videoSite";

const fixtures = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../backend/gateway/src/videosite");
const fixture = (name: string) => readFileSync(path.join(fixtures, name), "utf8");

let media: FakeMediaHost;
const fetchMock = vi.mocked(fetch);

beforeEach(() => {
  media = installFakeMediaHost();
  fetchMock.mockReset();
  vi.mocked(reportError).mockClear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("video links", () => {
  const ID = "dQw4w9WgXcQ";
  it.each([
    ["a watch link", `https://www.youtube.com/watch?v=${ID}`, ID, `https://www.youtube.com/watch?v=${ID}`],
    [
      "a link with spaces and a capital scheme",
      `  HTTPS://youtube.com/watch?feature=share&v=${ID}  `,
      ID,
      `HTTPS://youtube.com/watch?feature=share&v=${ID}`,
    ],
    ["a short link without a scheme", `youtu.be/${ID}`, ID, `https://youtu.be/${ID}`],
    ["a short link with a query", `https://youtu.be/${ID}?si=abc`, ID, `https://youtu.be/${ID}?si=abc`],
    ["a mobile link", `http://m.youtube.com/watch?v=${ID}`, ID, `http://m.youtube.com/watch?v=${ID}`],
    [
      "a music link",
      `https://music.youtube.com/watch?v=${ID}&list=RD`,
      ID,
      `https://music.youtube.com/watch?v=${ID}&list=RD`,
    ],
    [
      "a shorts link with 12 id characters",
      `https://www.youtube.com/shorts/${ID}X`,
      ID,
      `https://www.youtube.com/shorts/${ID}X`,
    ],
    ["an embed link", `https://www.youtube.com/embed/${ID}?start=3`, ID, `https://www.youtube.com/embed/${ID}?start=3`],
    ["an old /v/ link", `https://youtube.com/v/${ID}`, ID, `https://youtube.com/v/${ID}`],
    ["an upper-case host", `https://WWW.YOUTUBE.COM/watch?v=${ID}`, ID, `https://WWW.YOUTUBE.COM/watch?v=${ID}`],
  ])("accepts %s", (_what, input, id, normalizedUrl) => {
    expect(parseVideoLink(input)).toEqual({ id, normalizedUrl });
  });

  const BAD_ID = "Não foi possível identificar o vídeo. Verifique se o link é válido e tente novamente.";
  const BAD_HOST = "URL inválida: apenas links do YouTube são aceitos";
  it.each([
    ["a v value of 10 characters", "https://www.youtube.com/watch?v=dQw4w9WgXc", BAD_ID],
    ["a v value of 12 characters", `https://www.youtube.com/watch?v=${ID}Q`, BAD_ID],
    ["an empty v beside a valid shorts path", `https://www.youtube.com/shorts/${ID}?v=`, BAD_ID],
    ["a short link with a further segment", `https://youtu.be/${ID}/extra`, BAD_ID],
    ["a short link without an id", "https://youtu.be/", BAD_ID],
    ["a channel page", "https://www.youtube.com/@igreja", BAD_ID],
    ["a path word that is not shorts, embed or v", `https://www.youtube.com/live/${ID}`, BAD_ID],
    ["a v value with a character outside the id set", "https://www.youtube.com/watch?v=dQw4w9WgXc%21", BAD_ID],
    ["another subdomain of the site", `https://studio.youtube.com/watch?v=${ID}`, BAD_HOST],
    ["another site", `https://vimeo.com/watch?v=${ID}`, BAD_HOST],
    ["a look-alike host", `https://youtube.com.evil.example/watch?v=${ID}`, BAD_HOST],
    ["credentials before a foreign host", `https://www.youtube.com@evil.example/watch?v=${ID}`, BAD_HOST],
    ["text that is no address", "isso não é um link", "URL inválida. Cole o link completo do YouTube."],
    ["an empty text", "   ", "URL inválida. Cole o link completo do YouTube."],
  ])("refuses %s", (_what, input, message) => {
    expect(() => parseVideoLink(input)).toThrow(message);
  });
});

describe("the results-page parser", () => {
  it("takes the first five usable videos of the first section, in page order", () => {
    expect(parseResultsPage(fixture("results.html"))).toEqual([
      {
        id: "GrandeSenh1",
        title: "Grande é o Senhor {ao vivo}",
        channel: "Ministério Fonte",
        duration: 275,
        webpage_url: "https://www.youtube.com/watch?v=GrandeSenh1",
      },
      {
        id: "SantoSanto1",
        title: "Santo, Santo, Santo",
        channel: 'Coral "Vozes" \\ Louvor',
        duration: 3723,
        webpage_url: "https://www.youtube.com/watch?v=SantoSanto1",
      },
      {
        id: "Aleluia_-01",
        title: 'Aleluia \\"hino\\" }{',
        channel: "Banda Rocha",
        duration: 301,
        webpage_url: "https://www.youtube.com/watch?v=Aleluia_-01",
      },
      {
        id: "Digno-E-o01",
        title: "Digno é o Cordeiro",
        channel: "",
        duration: 239,
        webpage_url: "https://www.youtube.com/watch?v=Digno-E-o01",
      },
      {
        id: "ComoEBom001",
        title: "Como é bom",
        channel: "Louvor Jovem",
        duration: 45,
        webpage_url: "https://www.youtube.com/watch?v=ComoEBom001",
      },
    ]);
  });

  it.each([
    ["a page without usable videos", "results-no-videos.html", null],
    ["a page without the embedded data", "results-no-data.html", "ytInitialData não encontrado no HTML"],
    ["a page whose braces never close", "results-unclosed.html", "ytInitialData não encontrado no HTML"],
  ])("%s", (_what, name, error) => {
    if (error) expect(() => parseResultsPage(fixture(name))).toThrow(error);
    else expect(parseResultsPage(fixture(name))).toEqual([]);
  });

  it.each([
    ['var ytInitialData = {"a":{"b":"}"}};x', '{"a":{"b":"}"}}'],
    ['var ytInitialData = {"q":"say \\"}\\" now"} tail', '{"q":"say \\"}\\" now"}'],
    ["var ytInitialData = {\\}}", "{\\}}"],
    ['var ytInitialData = {"a":1}{"b":2}', '{"a":1}'],
    ["var ytInitialData = [1]", null],
    ["var ytInitialData =  {}", null],
    ["var ytInitialData = {{}", null],
    ["ytInitialData = {}", null],
  ])("cuts %j to %j", (page, data) => {
    expect(extractInitialData(page)).toBe(data);
  });

  it.each([
    ["0:45", 45],
    ["4:35", 275],
    ["1:02:03", 3723],
    ["45", 0],
    ["1:2:3:4", 0],
    ["AO VIVO", 0],
    ["3:x", 0],
    ["", 0],
    [undefined, 0],
    ["10:05abc", 605],
  ])("reads the length %j as %i seconds", (text, seconds) => {
    expect(parseClockDuration(text)).toBe(seconds);
  });
});

describe("fetchYoutubeMetadata", () => {
  const LINK = "https://www.youtube.com/watch?v=GrandeSenh1&t=10";

  it("asks oEmbed for the watch address of the id and builds the record from its answer", async () => {
    fetchMock.mockResolvedValue(new Response(JSON.stringify({ title: "Grande é o Senhor", author_name: null })));
    expect(await fetchYoutubeMetadata(` ${LINK} `)).toEqual({
      title: "Grande é o Senhor",
      artist: "",
      thumbnail_url: "https://i.ytimg.com/vi/GrandeSenh1/mqdefault.jpg",
      duration_seconds: 0,
      normalizedUrl: LINK,
    });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe("https://www.youtube.com/oembed?url=https://www.youtube.com/watch?v=GrandeSenh1&format=json");
    expect(init).toMatchObject({ method: "GET" });
    expect((init as RequestInit).headers).toBeUndefined();
    expect(media.children).toHaveLength(0);
  });

  it.each([
    ["status 401", async () => new Response("no", { status: 401 })],
    ["status 404", async () => new Response("no", { status: 404 })],
    ["an answer without title", async () => new Response(JSON.stringify({ author_name: "x" }))],
    ["a body that is not JSON", async () => new Response("<html>")],
    ["a refused request", async () => Promise.reject(new Error("url not allowed on the configured scope"))],
  ])("falls back to yt-dlp on %s and reads its duration", async (_what, answer) => {
    fetchMock.mockImplementation(answer);
    media.onExecute = () => ({ code: 0, stdout: "Grande é o Senhor|||Ministério Fonte|||213.6\n" });
    expect(await fetchYoutubeMetadata(LINK)).toMatchObject({
      title: "Grande é o Senhor",
      artist: "Ministério Fonte",
      duration_seconds: 213,
      normalizedUrl: LINK,
    });
    expect(media.executed).toEqual([
      {
        program: "yt-dlp",
        args: ["--no-playlist", "--no-download", "--print", "%(title)s|||%(uploader)s|||%(duration)s", LINK],
      },
    ]);
    expect(console.warn).toHaveBeenCalledWith(
      "[fetchYoutubeMetadata] oEmbed falhou, fallback pra yt-dlp:",
      expect.anything(),
    );
  });

  it("gives up on oEmbed when the answer's head takes more than 5 s", async () => {
    vi.useFakeTimers();
    fetchMock.mockImplementation(
      (_url, init) =>
        new Promise((_, reject) =>
          (init as RequestInit).signal!.addEventListener("abort", () => reject(new Error("Request cancelled"))),
        ),
    );
    media.onExecute = () => ({ code: 0, stdout: "T|||C|||NA" });
    const result = fetchYoutubeMetadata(LINK);
    await vi.advanceTimersByTimeAsync(4999);
    expect(media.executed).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toMatchObject({ title: "T", artist: "C", duration_seconds: 0 });
  });

  it.each([
    ["a title, a channel and NA", "Hino|||Coral|||NA", { title: "Hino", artist: "Coral", duration_seconds: 0 }],
    ["a title alone", "Hino\n", { title: "Hino", artist: "", duration_seconds: 0 }],
    ["nothing", "", { title: "GrandeSenh1", artist: "", duration_seconds: 0 }],
    ["an empty title", "|||Coral|||  95", { title: "GrandeSenh1", artist: "Coral", duration_seconds: 95 }],
  ])("reads yt-dlp's output of %s", async (_what, stdout, expected) => {
    fetchMock.mockResolvedValue(new Response("", { status: 404 }));
    media.onExecute = () => ({ code: 0, stdout });
    expect(await fetchYoutubeMetadata(LINK)).toMatchObject(expected);
  });

  it("reports a failed yt-dlp run and rejects with the user's message", async () => {
    fetchMock.mockResolvedValue(new Response("", { status: 404 }));
    media.onExecute = () => ({ code: 1, stderr: `${"w".repeat(600)}ERROR: Video unavailable` });
    await expect(fetchYoutubeMetadata(LINK)).rejects.toThrow(
      "Não foi possível buscar as informações do vídeo. Tente novamente.",
    );
    const stderr = `${"w".repeat(600)}ERROR: Video unavailable`;
    expect(reportError).toHaveBeenCalledWith(new Error(`yt-dlp metadata failed: ${stderr.slice(-500)}`), {
      feature: "yt-dlp",
      step: "metadata-failed",
    });
  });

  it("passes the installer's message on", async () => {
    fetchMock.mockResolvedValue(new Response("", { status: 404 }));
    media.ensureYtDlp = () => {
      throw "falha de rede ao baixar yt-dlp: timeout";
    };
    await expect(fetchYoutubeMetadata(LINK)).rejects.toBe("falha de rede ao baixar yt-dlp: timeout");
  });

  it("refuses a bad link before any request", async () => {
    await expect(fetchYoutubeMetadata("https://vimeo.com/1")).rejects.toThrow(
      "URL inválida: apenas links do YouTube são aceitos",
    );
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe("searchYoutube", () => {
  const entry = (fields: Record<string, unknown>) => JSON.stringify({ ie_key: "Youtube", ...fields });

  async function ytDlpSearch(lines: string[], code = 0) {
    const result = searchYoutube("louvor");
    await vi.waitFor(() => expect(media.children).toHaveLength(1));
    const child = media.children[0];
    for (const line of lines) child.stdout(line);
    child.close(code);
    return { result, child };
  }

  it("sends nothing for a text of spaces", async () => {
    expect(await searchYoutube("   ")).toEqual([]);
    expect(fetchMock).not.toHaveBeenCalled();
    expect(media.children).toHaveLength(0);
  });

  it("asks the results page with its two headers and the escaped text", async () => {
    fetchMock.mockResolvedValue(new Response(fixture("results.html")));
    const results = await searchYoutube(" louvor & adoração ");
    expect(results.map((r) => r.id)).toEqual([
      "GrandeSenh1",
      "SantoSanto1",
      "Aleluia_-01",
      "Digno-E-o01",
      "ComoEBom001",
    ]);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(
      "https://www.youtube.com/results?search_query=%20louvor%20%26%20adora%C3%A7%C3%A3o%20&sp=EgIQAQ%3D%3D",
    );
    expect((init as RequestInit).headers).toEqual({
      "User-Agent": SCRAPE_USER_AGENT,
      "Accept-Language": "pt-BR,pt;q=0.9,en;q=0.8",
    });
  });

  it.each([
    ["no usable video", async () => new Response(fixture("results-no-videos.html"))],
    ["no embedded data", async () => new Response(fixture("results-no-data.html"))],
    ["braces that never close", async () => new Response(fixture("results-unclosed.html"))],
    ["status 429", async () => new Response("", { status: 429 })],
  ])(
    "falls back to the yt-dlp search on a page with %s, skipping noise and unusable entries",
    async (_what, answer) => {
      fetchMock.mockImplementation(answer);
      const { result, child } = await ytDlpSearch([
        "WARNING: [youtube] unable to extract yt initial data; please report this issue",
        entry({
          id: "Hino0000001",
          title: "Hino",
          uploader: null,
          channel: "Coral",
          duration: 213.9,
          url: "https://www.youtube.com/watch?v=Hino0000001",
        }),
        entry({ id: "SemDuracao1", title: "Ao vivo" }),
        entry({ id: "Zero0000001", title: "Zero", duration: 0 }),
        entry({ id: "Negativo001", title: "Negativo", duration: "-3" }),
        entry({ id: "Vazio000001", title: "Vazio", duration: "" }),
        entry({ id: "Lista000001", title: "Lista", duration: 100, ie_key: "YoutubeTab" }),
        entry({ id: "", title: "Sem id", duration: 100 }),
        entry({ id: "SemTitulo01", duration: 100 }),
        entry({
          id: "SoCanalId01",
          title: "Só id",
          channel_id: "UC123",
          duration: "61",
          webpage_url: "https://www.youtube.com/watch?v=SoCanalId01",
        }),
        entry({ id: "NaoNumero01", title: "Texto", duration: "abc" }),
        "",
        "{not json",
      ]);
      expect(await result).toEqual([
        {
          id: "Hino0000001",
          title: "Hino",
          channel: "Coral",
          duration: 213,
          webpage_url: "https://www.youtube.com/watch?v=Hino0000001",
        },
        {
          id: "SoCanalId01",
          title: "Só id",
          channel: "UC123",
          duration: 61,
          webpage_url: "https://www.youtube.com/watch?v=SoCanalId01",
        },
        {
          id: "NaoNumero01",
          title: "Texto",
          channel: "",
          duration: 0,
          webpage_url: "https://www.youtube.com/watch?v=NaoNumero01",
        },
      ]);
      expect(child.args).toEqual(["--flat-playlist", "--dump-json", "--socket-timeout", "10", "ytsearch5:louvor"]);
      expect(console.warn).toHaveBeenCalledWith(
        "[searchYoutube] Scrape falhou, fallback pra yt-dlp:",
        expect.anything(),
      );
    },
  );

  it("reports the collected error text and rejects when yt-dlp fails", async () => {
    fetchMock.mockResolvedValue(new Response("", { status: 500 }));
    const result = searchYoutube("louvor");
    await vi.waitFor(() => expect(media.children).toHaveLength(1));
    media.children[0].stderr("ERROR: network");
    media.children[0].close(1);
    await expect(result).rejects.toThrow("yt-dlp failed");
    expect(reportError).toHaveBeenCalledWith("ERROR: network\n", { feature: "yt-dlp", step: "search-failed" });
  });

  it("rejects with timeout after 15 s, ends the process and ignores what comes later", async () => {
    vi.useFakeTimers();
    fetchMock.mockResolvedValue(new Response("", { status: 500 }));
    const result = searchYoutube("louvor").then(
      () => "resolved",
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(0);
    const child = media.children[0];
    await vi.advanceTimersByTimeAsync(15_000);
    expect(await result).toBe("timeout");
    await vi.advanceTimersByTimeAsync(0);
    expect(child.killed).toBe(true);
    child.stdout(entry({ id: "Tarde000001", title: "Tarde", duration: 10 }));
    child.close(0);
    expect(reportError).not.toHaveBeenCalled();
  });

  it("rejects with the shell's error when the process cannot start", async () => {
    fetchMock.mockResolvedValue(new Response("", { status: 500 }));
    media.refuseSpawn = "failed to start yt-dlp: No such file or directory";
    await expect(searchYoutube("louvor")).rejects.toBe("failed to start yt-dlp: No such file or directory");
  });
});

describe("getPreviewUrl", () => {
  it("asks yt-dlp for the address of the AAC stream and keeps the first line", async () => {
    media.onExecute = () => ({ code: 0, stdout: "\nhttps://rr1.example/a.m4a\nhttps://rr1.example/b.m4a\n" });
    expect(await getPreviewUrl("GrandeSenh1")).toBe("https://rr1.example/a.m4a");
    expect(media.executed[0]).toEqual({
      program: "yt-dlp",
      args: [
        "-f",
        "140/bestaudio[ext=m4a]/bestaudio[acodec=aac]/bestaudio",
        "--get-url",
        "https://youtube.com/watch?v=GrandeSenh1",
      ],
    });
  });

  it.each([
    [
      { code: 1, stderr: "ERROR: Private video" },
      "preview-url-failed",
      "yt-dlp preview-url failed: ERROR: Private video",
    ],
    [{ code: 0, stdout: "  \n" }, "preview-url-empty", "yt-dlp preview-url returned empty"],
  ])("reports and rejects when yt-dlp answers %j", async (answer, step, report) => {
    media.onExecute = () => answer;
    await expect(getPreviewUrl("GrandeSenh1")).rejects.toThrow("Não foi possível carregar a pré-escuta.");
    expect(reportError).toHaveBeenCalledWith(new Error(report), { feature: "yt-dlp", step });
  });
});
