import { describe, expect, it } from "vitest";
import * as mediaTools from "./mediaTools";

describe("the media tools module", () => {
  it("exports exactly its thirteen names", () => {
    expect(Object.keys(mediaTools).sort()).toEqual(
      [
        "DOWNLOAD_CANCELED",
        "cleanupOrphanedAudio",
        "deleteSongFile",
        "downloadSong",
        "ensureFfmpeg",
        "exportSongToMp3",
        "fetchYoutubeMetadata",
        "findSongFile",
        "getPreviewUrl",
        "getSongFilename",
        "isDownloaded",
        "searchYoutube",
        "startDownload",
      ].sort(),
    );
    expect(mediaTools.DOWNLOAD_CANCELED).toBe("canceled");
  });
});
