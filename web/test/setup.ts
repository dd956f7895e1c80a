// Shared set-up of the front-end tests.
import { configure } from "@testing-library/dom";
import { afterAll, vi } from "vitest";
import { removeTemporaryFolders } from "./fake-host/folders";

// findBy… and waitFor wait for a state; on a busy machine a first render can take longer than the
// library's default of one second, so they wait up to the test's own limit instead.
configure({ asyncUtilTimeout: 15_000 });

// The same for Vitest's own vi.waitFor, whose default limit is one second too; a limit that a
// test names stays its own.
const waitForState = vi.waitFor;
vi.waitFor = ((callback, options) =>
  waitForState(callback, typeof options === "number" ? options : { timeout: 15_000, ...options })) as typeof vi.waitFor;

// A new fake host removes the folder of the one before it; the last one of a file goes here.
afterAll(() => removeTemporaryFolders());
