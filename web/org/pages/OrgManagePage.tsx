// The screen of "manage": the current organisation in tabs. Every tab the user may see stays
// mounted while the page is open; only the selected one is displayed.
import { useCurrentOrgId, usePermission } from "../../core";
import { Info, Plug, Settings, Shield, Ticket, Users, type LucideIcon } from "lucide-react";
import { useEffect, useState, type ComponentType } from "react";
import { useSearchParams } from "react-router-dom";
import { DangerZoneTab } from "../components/DangerZoneTab";
import { InvitesTab } from "../components/InvitesTab";
import { MembersTab } from "../components/MembersTab";
import { OrgInfoTab } from "../components/OrgInfoTab";
import { RolesTab } from "../components/RolesTab";
import { selectedTab, visibleTabs, type ManageTabKey, type ManageTabProps } from "../manageTabs";
import { readManageHeader, type ManageHeader } from "../queries";

const TAB_ICONS: Record<ManageTabKey, LucideIcon> = {
  info: Info,
  members: Users,
  invites: Ticket,
  roles: Shield,
  integrations: Plug,
  danger: Settings,
};

export interface OrgManagePageProps {
  /**
   * The body of the "Integrações" tab, which cloud backup provides; the route table passes it
   * in, so this page does not depend on that subsystem. Without it the tab's body stays empty.
   */
  integrationsTab?: ComponentType<ManageTabProps>;
}

const ORG_TABS: Partial<Record<ManageTabKey, ComponentType<ManageTabProps>>> = {
  info: OrgInfoTab,
  members: MembersTab,
  invites: InvitesTab,
  roles: RolesTab,
  danger: DangerZoneTab,
};

export function OrgManagePage({ integrationsTab }: OrgManagePageProps) {
  const orgId = useCurrentOrgId() ?? "";
  const canManageMembers = usePermission("manage_members");
  const canManageRoles = usePermission("manage_roles");
  const [params, setParams] = useSearchParams();
  const [header, setHeader] = useState<ManageHeader | null>(null);

  const tabs = visibleTabs((key) =>
    key === "manage_members" ? canManageMembers : key === "manage_roles" ? canManageRoles : false,
  );
  const shown = selectedTab(params.get("tab"), tabs);

  useEffect(() => {
    let current = true;
    void readManageHeader(orgId).then((read) => {
      if (current) setHeader(read);
    });
    return () => {
      current = false;
    };
  }, [orgId]);

  const badges: Partial<Record<ManageTabKey, number>> = {
    members: header?.members ?? 0,
    invites: header?.activeInvites ?? 0,
    roles: header?.roles ?? 0,
  };
  const bodies: Partial<Record<ManageTabKey, ComponentType<ManageTabProps>>> = {
    ...ORG_TABS,
    integrations: integrationsTab,
  };

  const select = (key: ManageTabKey) =>
    setParams(
      (previous) => {
        const next = new URLSearchParams(previous);
        next.set("tab", key);
        return next;
      },
      { replace: true },
    );

  return (
    <div className="flex h-full min-h-0 flex-col">
      <header className="px-8 pt-7">
        <h1 className="text-[24px] font-semibold tracking-tight text-gray-100">Organização</h1>
        <p className="mt-1 text-[13.5px] text-gray-400">
          Gerencie membros, convites e papéis{header?.name ? ` de ${header.name}` : ""}
        </p>
        <nav role="tablist" aria-label="Organização" className="mt-5 flex gap-1 border-b border-white/[0.06]">
          {tabs.map((tab) => {
            const Icon = TAB_ICONS[tab.key];
            const selected = tab.key === shown;
            const badge = badges[tab.key];
            return (
              <button
                key={tab.key}
                type="button"
                role="tab"
                aria-selected={selected}
                onClick={() => select(tab.key)}
                className={`-mb-px flex items-center gap-2 border-b-2 px-3 pb-2.5 pt-1.5 text-[13.5px] font-medium transition-colors ${
                  selected ? "border-blue-500 text-blue-400" : "border-transparent text-gray-400 hover:text-gray-200"
                }`}
              >
                <Icon size={15} />
                {tab.label}
                {badge !== undefined && (
                  <span
                    className={`rounded-full px-1.5 py-px text-[11px] tabular-nums ${selected ? "bg-blue-500/20 text-blue-300" : "bg-white/[0.07] text-gray-400"}`}
                  >
                    {badge}
                  </span>
                )}
              </button>
            );
          })}
        </nav>
      </header>
      <div className="styled-scroll min-h-0 flex-1 overflow-y-auto px-8 py-6">
        {tabs.map((tab) => {
          const Body = bodies[tab.key];
          const selected = tab.key === shown;
          return (
            <div
              key={tab.key}
              role="tabpanel"
              data-tab={tab.key}
              hidden={!selected}
              className={selected ? "animate-fade-slide-in" : undefined}
            >
              {Body && <Body orgId={orgId} active={selected} />}
            </div>
          );
        })}
      </div>
    </div>
  );
}
