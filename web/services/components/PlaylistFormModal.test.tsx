// The service form opens on the service it is given, each time it opens.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { Playlist } from "../../core";
import { PlaylistFormModal } from "./PlaylistFormModal";

const service = (id: string, name: string): Playlist => ({
  id,
  org_id: "o1",
  name,
  scheduled_at: "2026-03-01T12:00:00Z",
  scheduled_end: "2026-03-01T14:00:00Z",
  created_at: "2026-01-01T00:00:00Z",
  updated_at: "2026-01-01T00:00:00Z",
});

const SUNDAY = service("s1", "Domingo");
const VIGIL = service("s2", "Vigília");

function form(open: boolean, target: { editing?: Playlist; duplicating?: Playlist } = {}) {
  return <PlaylistFormModal open={open} onClose={() => {}} onSaved={() => {}} {...target} />;
}

const nameField = () => screen.getByLabelText<HTMLInputElement>("Nome");

afterEach(cleanup);

describe("service form opened again", () => {
  it("drops what was typed and the last message, and shows the service it is opened on", () => {
    const view = render(form(true, { editing: SUNDAY }));
    expect(nameField().value).toBe("Domingo");
    fireEvent.change(nameField(), { target: { value: "  " } });
    fireEvent.click(screen.getByRole("button", { name: "Salvar" }));
    expect(screen.getByRole("alert").textContent).toBe("Dê um nome ao culto.");

    view.rerender(form(false, { editing: SUNDAY }));
    view.rerender(form(true, { duplicating: VIGIL }));
    expect(nameField().value).toBe("Vigília (cópia)");
    expect(screen.queryByRole("alert")).toBeNull();

    fireEvent.change(nameField(), { target: { value: "Outro" } });
    view.rerender(form(false, { duplicating: VIGIL }));
    view.rerender(form(true, { editing: SUNDAY }));
    expect(nameField().value).toBe("Domingo");

    view.rerender(form(false));
    view.rerender(form(true));
    expect(nameField().value).toBe("");
  });
});
