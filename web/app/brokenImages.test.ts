import { afterEach, describe, expect, it } from "vitest";
import { MISSING_PICTURE, replaceBrokenImages } from "./brokenImages";

describe("pictures that fail to load", () => {
  let remove: () => void = () => {};
  afterEach(() => {
    remove();
    document.body.innerHTML = "";
  });

  it("become the music-note tile, once, and other failures are left alone", () => {
    remove = replaceBrokenImages();
    document.body.innerHTML = `<div><img src="https://i.ytimg.com/vi/x/mqdefault.jpg" alt=""></div><audio src="a.mp3"></audio>`;
    const image = document.querySelector("img")!;
    const audio = document.querySelector("audio")!;
    image.dispatchEvent(new Event("error"));
    expect(image.getAttribute("src")).toBe(MISSING_PICTURE);
    // The tile itself failing must not start a loop.
    image.dispatchEvent(new Event("error"));
    expect(image.getAttribute("src")).toBe(MISSING_PICTURE);
    audio.dispatchEvent(new Event("error"));
    expect(audio.getAttribute("src")).toBe("a.mp3");
  });

  it("stops after its removal", () => {
    replaceBrokenImages()();
    document.body.innerHTML = `<img src="https://i.ytimg.com/vi/y/mqdefault.jpg" alt="">`;
    const image = document.querySelector("img")!;
    image.dispatchEvent(new Event("error"));
    expect(image.getAttribute("src")).toBe("https://i.ytimg.com/vi/y/mqdefault.jpg");
  });
});
