// The "Membros" tab: every member with their role and ministries, filters, and the actions the
// signed-in user may take on each row.
import { reportError, usePermission } from "../../core";
import { ChevronDown, MoreHorizontal, Search, UserPlus } from "lucide-react";
import { useCallback, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Link, useNavigate } from "react-router-dom";
import { IconButton, LoadingWrapper, RowSkeleton, Skeleton, toastSuccess, useAnchoredPopup } from "../../shell";
import { avatarColor, formatJoinDate, initials } from "../avatar";
import { copyText } from "../clipboard";
import type { ManageTabProps } from "../manageTabs";
import {
  ALL_MINISTRIES,
  ALL_ROLES,
  buildMemberRows,
  filterMembers,
  MEMBER_MENU_ITEMS,
  menuVariant,
  ministryFilterOptions,
  roleFilterOptions,
  showsMenu,
  type MemberRow,
  type MenuAction,
  type MenuVariant,
} from "../members";
import { currentUserId, fetchProfiles } from "../profiles";
import { readMembers, readOwnerId } from "../queries";
import { useTabScreenData } from "../useTabScreenData";
import { ChangeRoleModal, ManageMinistriesModal, RemoveMemberModal, type RemovalMode } from "./MemberDialogs";

export const MENU_MIN_WIDTH = 240;

const ROLE_PILLS = {
  owner: "border-amber-500/30 bg-amber-500/15 text-amber-300",
  custom: "border-white/10 bg-white/[0.06] text-gray-200",
  none: "border-dashed border-white/20 bg-transparent text-gray-500",
} as const;

export function MemberTableRow({
  row,
  showMenu,
  onMenuClick,
}: {
  row: MemberRow;
  showMenu: boolean;
  onMenuClick: (button: HTMLButtonElement) => void;
}) {
  const extra = row.ministries.length - 2;
  return (
    <tr className="border-t border-white/[0.05]">
      <td className="py-2.5 pl-4 pr-3">
        <div className="flex items-center gap-3">
          <span
            aria-hidden="true"
            className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full text-[12px] font-semibold text-white"
            style={{ background: avatarColor(row.userId) }}
          >
            {initials(row.name)}
          </span>
          <div className="min-w-0">
            <div className="flex items-center gap-1.5">
              <span className="truncate text-[13.5px] font-medium text-gray-100">{row.name}</span>
              {row.isYou && (
                <span className="rounded bg-blue-500/20 px-1.5 py-px text-[10.5px] font-semibold text-blue-300">
                  você
                </span>
              )}
            </div>
            <div className="truncate text-[12px] text-gray-500">{row.email}</div>
          </div>
        </div>
      </td>
      <td className="px-3 py-2.5">
        <span
          className={`inline-block whitespace-nowrap rounded-full border px-2.5 py-0.5 text-[12px] font-medium ${ROLE_PILLS[row.roleKind]}`}
        >
          {row.roleName ?? "Sem papel"}
        </span>
      </td>
      <td className="px-3 py-2.5">
        <div className="flex flex-wrap items-center gap-1">
          {row.ministries.slice(0, 2).map((name, index) => (
            <span
              key={`${index}-${name}`}
              className="max-w-[140px] truncate rounded-md bg-white/[0.06] px-2 py-0.5 text-[12px] text-gray-300"
            >
              {name}
            </span>
          ))}
          {extra > 0 && <span className="text-[12px] text-gray-500">+{extra}</span>}
        </div>
      </td>
      <td className="whitespace-nowrap px-3 py-2.5 text-[12.5px] text-gray-400">{formatJoinDate(row.joinedAt)}</td>
      <td className="w-12 py-2.5 pr-3 text-right">
        {showMenu && (
          <IconButton label="Mais ações" size="sm" onClick={(event) => onMenuClick(event.currentTarget)}>
            <MoreHorizontal size={16} />
          </IconButton>
        )}
      </td>
    </tr>
  );
}

export function MemberActionMenu({
  variant,
  anchor,
  onAction,
  onClose,
}: {
  variant: MenuVariant;
  anchor: HTMLElement;
  onAction: (action: MenuAction) => void;
  onClose: () => void;
}) {
  const menu = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLElement>(anchor);
  trigger.current = anchor;
  const place = useAnchoredPopup(
    true,
    () => {
      const box = anchor.getBoundingClientRect();
      return { top: box.bottom + 4, right: window.innerWidth - box.right };
    },
    [menu, trigger],
    onClose,
  );

  if (!place) return null;
  return createPortal(
    <div
      ref={menu}
      role="menu"
      className="fixed z-[60] rounded-lg border border-white/10 bg-[#14141f] py-1 shadow-2xl"
      style={{ top: place.top, right: place.right, minWidth: MENU_MIN_WIDTH }}
    >
      {MEMBER_MENU_ITEMS[variant].map((item, index) => {
        if (item.kind === "separator")
          return <div key={index} role="separator" className="my-1 h-px bg-white/[0.06]" />;
        if (item.kind === "disabled") {
          return (
            <div
              key={index}
              role="menuitem"
              aria-disabled="true"
              className="cursor-default px-3 py-2 text-[13px] text-gray-600"
            >
              {item.label}
            </div>
          );
        }
        return (
          <button
            key={index}
            type="button"
            role="menuitem"
            onClick={() => {
              onAction(item.action);
              onClose();
            }}
            className={`block w-full px-3 py-2 text-left text-[13px] hover:bg-white/[0.06] ${item.danger ? "text-red-400" : "text-gray-200"}`}
          >
            {item.label}
          </button>
        );
      })}
    </div>,
    document.body,
  );
}

type OpenDialog =
  { kind: "role" | "ministries"; row: MemberRow } | { kind: "removal"; row: MemberRow; mode: RemovalMode };

const selectClass =
  "rounded-lg border border-white/10 bg-white/[0.04] px-3 py-2 text-[13px] text-gray-200 outline-none focus:border-blue-500/60";

/** A filter whose first option keeps every row; drawn by the page, not the platform, so it stays dark. */
function FilterSelect({
  label,
  allLabel,
  options,
  value,
  onChange,
}: {
  label: string;
  allLabel: string;
  options: string[];
  value: string | null;
  onChange: (value: string | null) => void;
}) {
  return (
    <div className="relative">
      <select
        aria-label={label}
        value={value ?? ""}
        onChange={(event) => onChange(event.target.value || null)}
        className={`${selectClass} max-w-[220px] appearance-none pr-8`}
        style={{ colorScheme: "dark" }}
      >
        <option value="">{allLabel}</option>
        {options.map((name) => (
          <option key={name} value={name}>
            {name}
          </option>
        ))}
      </select>
      <ChevronDown
        size={14}
        className="pointer-events-none absolute right-2.5 top-1/2 -translate-y-1/2 text-gray-500"
      />
    </div>
  );
}

function MembersSkeleton() {
  return (
    <div className="flex flex-col gap-3">
      <div className="flex gap-2">
        <Skeleton h={36} w="40%" rounded="lg" />
        <Skeleton h={36} w={160} rounded="lg" />
        <Skeleton h={36} w={160} rounded="lg" />
      </div>
      {[0, 1, 2, 3].map((i) => (
        <RowSkeleton key={i} variant="list" />
      ))}
    </div>
  );
}

export function MembersTab({ orgId, active }: ManageTabProps) {
  const canManage = usePermission("manage_members");
  const navigate = useNavigate();
  const [search, setSearch] = useState("");
  const [roleFilter, setRoleFilter] = useState<string | null>(null);
  const [ministryFilter, setMinistryFilter] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ row: MemberRow; anchor: HTMLElement; variant: MenuVariant } | null>(null);
  const [dialog, setDialog] = useState<OpenDialog | null>(null);

  const load = useCallback(async () => {
    const [userId, ownerId, members] = await Promise.all([currentUserId(), readOwnerId(orgId), readMembers(orgId)]);
    const profiles =
      members.length > 0
        ? await fetchProfiles(
            members.map((m) => m.userId),
            "user_id, full_name, email",
          )
        : new Map();
    return buildMemberRows(members, profiles, ownerId, userId);
  }, [orgId]);

  const { data, loading, reload } = useTabScreenData(active, load);
  const rows = useMemo(() => data ?? [], [data]);

  const roleOptions = useMemo(() => roleFilterOptions(rows), [rows]);
  const ministryOptions = useMemo(() => ministryFilterOptions(rows), [rows]);
  const shown = filterMembers(rows, { search, role: roleFilter, ministry: ministryFilter });

  const act = (row: MemberRow, action: MenuAction) => {
    switch (action) {
      case "copy-email":
        if (!row.email) return;
        void copyText(row.email).then((copied) => {
          if (copied) toastSuccess("E-mail copiado");
          else reportError(new Error("clipboard refused the copy"), { feature: "org-members", step: "copy" });
        });
        return;
      case "change-role":
        return setDialog({ kind: "role", row });
      case "manage-ministries":
      case "view-ministries":
        return setDialog({ kind: "ministries", row });
      case "remove":
        return setDialog({ kind: "removal", row, mode: "remove" });
      case "leave":
        return setDialog({ kind: "removal", row, mode: "leave" });
    }
  };

  const closeDialog = () => setDialog(null);
  const closeMenu = useCallback(() => setMenu(null), []);

  const onRemovalDone = (mode: RemovalMode) => {
    // Someone who left cannot work in the organisation any more: back to the choice.
    if (mode === "leave") navigate("/org", { replace: true });
    else void reload();
  };

  return (
    <LoadingWrapper loading={loading} skeleton={<MembersSkeleton />}>
      <div className="flex flex-col gap-4">
        <div className="flex flex-wrap items-center gap-2">
          <div className="relative min-w-[220px] flex-1">
            <Search size={15} className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-gray-500" />
            <input
              value={search}
              onChange={(event) => setSearch(event.target.value)}
              placeholder="Buscar por nome ou e-mail…"
              className={`${selectClass} w-full pl-9`}
            />
          </div>
          <FilterSelect
            label="Papel"
            allLabel={ALL_ROLES}
            options={roleOptions}
            value={roleFilter}
            onChange={setRoleFilter}
          />
          <FilterSelect
            label="Ministério"
            allLabel={ALL_MINISTRIES}
            options={ministryOptions}
            value={ministryFilter}
            onChange={setMinistryFilter}
          />
          {canManage && (
            <Link
              to="/manage?tab=invites"
              className="inline-flex items-center gap-1.5 rounded-[9px] bg-blue-600 px-3 py-2 text-[13px] font-semibold text-white hover:bg-blue-700"
            >
              <UserPlus size={15} /> Convidar
            </Link>
          )}
        </div>

        {shown.length === 0 ? (
          <p className="rounded-xl border border-white/[0.06] bg-white/[0.02] px-4 py-10 text-center text-[13.5px] text-gray-500">
            {rows.length === 0
              ? "Você é o único membro. Convide outros pela aba Convites."
              : "Nenhum membro encontrado com esses filtros."}
          </p>
        ) : (
          <div className="overflow-hidden rounded-xl border border-white/[0.06] bg-white/[0.02]">
            <table className="w-full table-fixed border-collapse">
              <thead>
                <tr className="text-left text-[11.5px] font-semibold uppercase tracking-[0.08em] text-gray-500">
                  <th className="w-[38%] py-2.5 pl-4 pr-3 font-semibold">Membro</th>
                  <th className="w-[16%] px-3 py-2.5 font-semibold">Papel</th>
                  <th className="w-[26%] px-3 py-2.5 font-semibold">Ministérios</th>
                  <th className="w-[14%] px-3 py-2.5 font-semibold">Entrou em</th>
                  <th className="w-12" aria-label="Ações" />
                </tr>
              </thead>
              <tbody>
                {shown.map((row) => (
                  <MemberTableRow
                    key={row.userId}
                    row={row}
                    showMenu={showsMenu(row, canManage)}
                    onMenuClick={(anchor) =>
                      setMenu(menu?.row.userId === row.userId ? null : { row, anchor, variant: menuVariant(row) })
                    }
                  />
                ))}
              </tbody>
            </table>
          </div>
        )}
      </div>

      {menu && (
        <MemberActionMenu
          variant={menu.variant}
          anchor={menu.anchor}
          onAction={(action) => act(menu.row, action)}
          onClose={closeMenu}
        />
      )}
      {dialog?.kind === "role" && (
        <ChangeRoleModal
          open
          orgId={orgId}
          userId={dialog.row.userId}
          memberName={dialog.row.name}
          currentRoleId={dialog.row.roleId}
          onClose={closeDialog}
          onSaved={() => void reload()}
        />
      )}
      {dialog?.kind === "ministries" && (
        <ManageMinistriesModal
          open
          orgId={orgId}
          userId={dialog.row.userId}
          memberName={dialog.row.name}
          onClose={closeDialog}
          onSaved={() => void reload()}
        />
      )}
      {dialog?.kind === "removal" && (
        <RemoveMemberModal
          open
          orgId={orgId}
          userId={dialog.row.userId}
          memberName={dialog.row.name}
          mode={dialog.mode}
          onClose={closeDialog}
          onDone={() => onRemovalDone(dialog.mode)}
        />
      )}
    </LoadingWrapper>
  );
}
