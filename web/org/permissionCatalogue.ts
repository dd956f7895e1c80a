// The permission keys that the role editor offers, in its three groups. `manage_integrations`
// is deliberately absent: only the owner holds it through this editor.
import type { Permission } from "../core";

export interface PermissionEntry {
  key: Permission;
  label: string;
  description: string;
}

export interface PermissionGroup {
  title: string;
  entries: PermissionEntry[];
}

export const PERMISSION_CATALOGUE: readonly PermissionGroup[] = [
  {
    title: "Músicas",
    entries: [
      { key: "add_songs", label: "Adicionar músicas", description: "Buscar no YouTube e salvar na biblioteca" },
      { key: "manage_songs", label: "Editar e remover músicas", description: "Editar metadados e deletar do acervo" },
    ],
  },
  {
    title: "Cultos e ministérios",
    entries: [
      { key: "manage_groups", label: "Gerenciar ministérios", description: "Criar, renomear e remover ministérios" },
      { key: "manage_playlists", label: "Gerenciar cultos", description: "Criar e editar cultos da organização" },
      {
        key: "add_songs_to_playlist",
        label: "Adicionar músicas a cultos",
        description: "Montar setlist de um culto existente",
      },
    ],
  },
  {
    title: "Organização",
    entries: [
      { key: "manage_members", label: "Gerenciar membros", description: "Convidar, alterar papel e remover" },
      { key: "manage_roles", label: "Gerenciar papéis", description: "Criar e editar papéis e permissões" },
    ],
  },
];

/** Every key of the catalogue, in catalogue order. */
export const CATALOGUE_KEYS: readonly Permission[] = PERMISSION_CATALOGUE.flatMap((group) =>
  group.entries.map((entry) => entry.key),
);
