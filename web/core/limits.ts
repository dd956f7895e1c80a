// Lengths the backend accepts for the names and labels people type; a longer text is refused there.
export const TEXT_FIELD_MAX_LENGTH = 200;
