// A service of today as a large card, and every other service as a compact row.
import { CalendarDays, Clock, Music } from "lucide-react";
import type { ReactNode } from "react";
import type { ServiceListEntry } from "../grouping";
import { serviceColor, type PaletteEntry } from "../sections";
import { formatServiceDate, formatTimeRange, serviceStatusText, weekdayName } from "../timing";
import { ServiceActionsMenu } from "./ServiceActionsMenu";

export interface ServiceCardProps {
  service: ServiceListEntry;
  onClick: () => void;
  onEdit: () => void;
  onDuplicate: () => void;
  onDelete: () => Promise<void>;
  online: boolean;
  canManage: boolean;
  optimistic: boolean;
  /** False: the row holds its place, empty and `emptyHeight` tall, until the list draws it. */
  drawn?: boolean;
  emptyHeight?: number | string;
}

const songsWord = (count: number) => (count === 1 ? "música" : "músicas");
const times = (service: ServiceListEntry) => formatTimeRange(service.scheduled_at ?? "", service.scheduled_end ?? "");

/** The pieces both forms share: the whole card opens the service by click or by Enter, and carries the menu. */
function ServiceCard({
  service,
  onClick,
  onEdit,
  onDuplicate,
  onDelete,
  online,
  canManage,
  optimistic,
  today,
  drawn = true,
  emptyHeight,
}: ServiceCardProps & { today: boolean }) {
  const style = today
    ? {
        padding: 20,
        borderRadius: 18,
        background: serviceColor(service.id).bg,
        opacity: optimistic ? 0.6 : 1,
        marginBottom: 12,
      }
    : { gap: 12, padding: "10px 12px", borderRadius: 12, opacity: optimistic ? 0.6 : 1 };
  const className = today ? "group relative cursor-pointer" : "group flex cursor-pointer items-center hover:bg-white/5";
  if (!drawn)
    return (
      <div
        role="button"
        tabIndex={0}
        onClick={onClick}
        onKeyDown={(event) => event.key === "Enter" && event.target === event.currentTarget && onClick()}
        data-service-id={service.id}
        data-service-row={today ? undefined : ""}
        className={className}
        style={{ ...style, height: emptyHeight }}
      />
    );
  const color = serviceColor(service.id);
  const menu = canManage && (
    <ServiceActionsMenu
      variant="row"
      onEdit={onEdit}
      onDuplicate={onDuplicate}
      onDelete={onDelete}
      dark={today}
      online={online}
    />
  );
  const downloaded = service.total > 0 && (
    <span>
      {service.downloaded}/{service.total} baixadas
    </span>
  );
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={onClick}
      onKeyDown={(event) => event.key === "Enter" && event.target === event.currentTarget && onClick()}
      data-service-id={service.id}
      data-service-row={today ? undefined : ""}
      className={className}
      style={style}
    >
      {today ? (
        <TodayBody service={service} color={color} menu={menu} downloaded={downloaded} />
      ) : (
        <RowBody service={service} color={color} menu={menu} downloaded={downloaded} />
      )}
    </div>
  );
}

interface BodyProps {
  service: ServiceListEntry;
  color: PaletteEntry;
  menu: ReactNode;
  downloaded: ReactNode;
}

function TodayBody({ service, color, menu, downloaded }: BodyProps) {
  return (
    <>
      <div className="flex items-start justify-between">
        <div className="flex items-center" style={{ gap: 10 }}>
          <div
            className="flex items-center justify-center"
            style={{ width: 40, height: 40, borderRadius: 12, background: "rgba(0,0,0,0.2)" }}
          >
            <CalendarDays size={20} color={color.icon} />
          </div>
          <span
            style={{
              fontSize: 10.5,
              fontWeight: 800,
              letterSpacing: 1,
              padding: "3px 8px",
              borderRadius: 999,
              background: "rgba(255,255,255,0.2)",
              color: "#fff",
            }}
          >
            HOJE
          </span>
          <span style={{ fontSize: 12.5, color: "rgba(255,255,255,0.85)" }}>
            {serviceStatusText(service.scheduled_at ?? "", service.scheduled_end ?? "")}
          </span>
        </div>
        {menu}
      </div>
      <div className="truncate" style={{ fontSize: 22, fontWeight: 800, color: "#fff", marginTop: 14 }}>
        {service.name}
      </div>
      <div style={{ fontSize: 13, color: "rgba(255,255,255,0.8)", marginTop: 4 }}>
        {weekdayName(service.scheduled_at ?? "")} · {times(service)}
      </div>
      <div
        className="flex items-center"
        style={{ gap: 12, fontSize: 12.5, color: "rgba(255,255,255,0.85)", marginTop: 12 }}
      >
        <span className="flex items-center" style={{ gap: 5 }}>
          <Music size={13} />
          {service.total} {songsWord(service.total)}
        </span>
        {downloaded}
      </div>
    </>
  );
}

function RowBody({ service, color, menu, downloaded }: BodyProps) {
  return (
    <>
      <div
        className="flex shrink-0 items-center justify-center"
        style={{ width: 40, height: 40, borderRadius: 10, background: color.bg }}
      >
        <CalendarDays size={18} color={color.icon} />
      </div>
      <div className="min-w-0 flex-1">
        <div className="truncate" style={{ fontSize: 14, fontWeight: 600, color: "#f3f4f6" }}>
          {service.name}
        </div>
        <div className="flex items-center" style={{ gap: 6, fontSize: 12, color: "#9ca3af", marginTop: 2 }}>
          <span>{formatServiceDate(service.scheduled_at ?? "")}</span>
          <span>·</span>
          <Clock size={12} />
          <span>{times(service)}</span>
          {downloaded && (
            <>
              <span>·</span>
              {downloaded}
            </>
          )}
        </div>
      </div>
      {menu}
    </>
  );
}

export function ServiceTodayCard(props: ServiceCardProps) {
  return <ServiceCard {...props} today />;
}

export function ServiceRow(props: ServiceCardProps) {
  return <ServiceCard {...props} today={false} />;
}
