import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SearchResultRow } from "./SearchResultRow";

const result = { id: "abcdefghijk", title: "Santo", channel: "Coral", duration: 275, webpage_url: "" };

function renderRow() {
  const onClick = vi.fn();
  const onPreview = vi.fn();
  render(
    <SearchResultRow
      result={result}
      loading={false}
      onClick={onClick}
      onPreview={onPreview}
      isPreviewing={false}
      isPreviewLoading={false}
      isPreviewPlaying={false}
    />,
  );
  return { onClick, onPreview, row: document.querySelector<HTMLElement>("[data-result-id]")! };
}

describe("a search result's keys", () => {
  afterEach(cleanup);

  it.each(["Enter", " "])("%j on the row adds the song", (key) => {
    const { onClick, onPreview, row } = renderRow();
    expect(fireEvent.keyDown(row, { key })).toBe(false);
    expect([onClick.mock.calls.length, onPreview.mock.calls.length]).toEqual([1, 0]);
  });

  // The browser turns the key into the button's click unless the row takes the key away.
  it.each(["Enter", " "])("%j on the preview button is left to the button, which previews", (key) => {
    const { onClick, onPreview } = renderRow();
    const button = screen.getByLabelText("Ouvir prévia");
    expect(fireEvent.keyDown(button, { key })).toBe(true);
    fireEvent.click(button);
    expect([onClick.mock.calls.length, onPreview.mock.calls.length]).toEqual([0, 1]);
  });
});
