// The owner role's name is reserved: no role may be created or renamed to it.
export const OWNER_ROLE_NAME = "Dono";

/** The exact test: the trimmed text equals the owner role's name, letter case included. */
export function isReservedRoleName(name: string): boolean {
  return name.trim() === OWNER_ROLE_NAME;
}

/** Toast title of a refused reserved name; the message line adds a full stop. */
export const RESERVED_NAME_TITLE = `"${OWNER_ROLE_NAME}" é reservado`;
export const RESERVED_NAME_MESSAGE = `${RESERVED_NAME_TITLE}.`;

export function isOwnerRole(role: { name: string } | null | undefined): boolean {
  return role?.name === OWNER_ROLE_NAME;
}
