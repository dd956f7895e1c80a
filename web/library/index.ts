// The song library's door: the only names other parts of the front end import.
export { useLibraryUiStore, type AddSongContext } from "./useLibraryUiStore";
