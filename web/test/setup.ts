// Shared set-up of the front-end tests.
import { afterAll } from "vitest";
import { removeTemporaryFolders } from "./fake-host/folders";

// A new fake host removes the folder of the one before it; the last one of a file goes here.
afterAll(() => removeTemporaryFolders());
