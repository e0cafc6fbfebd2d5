import { CalendarDays, FileText, Paperclip, Pencil } from 'lucide-react';
import { DeleteEntryButton } from './DeleteEntryButton';
import { dayLabel, groupByDay, nextUpcoming, relativeDays, splitUpcoming, type DayGroup } from './dates';
import { findKind, UNKNOWN_KIND } from './kinds';
import type { TrackingData } from './useTrackingData';
import type { Notify, TrackingEntry } from './types';

export interface PanelProps {
  entries: TrackingEntry[];
  tracking: TrackingData;
  today: string;
  onNotify: Notify;
}

export function KindChip({ kind }: { kind: string }) {
  const known = findKind(kind);
  const Icon = known?.icon ?? UNKNOWN_KIND.icon;
  const label = known?.label ?? kind;
  return (
    <span className={`trk-chip ${known?.chipClass ?? UNKNOWN_KIND.chipClass}`} title={label} aria-label={label} role="img">
      <Icon size={14} aria-hidden />
    </span>
  );
}

function EntryCard({ entry, onEdit, tracking, onNotify }: { entry: TrackingEntry; onEdit: (e: TrackingEntry) => void } & Pick<PanelProps, 'tracking' | 'onNotify'>) {
  const summary = findKind(entry.kind)?.summary?.(entry) ?? null;
  return (
    <li className="trk-card" data-tracking-entry={entry.id}>
      <KindChip kind={entry.kind} />
      <div className="trk-card-body">
        <div className="trk-card-title">
          {entry.time && <span className="trk-time mono">{entry.time}</span>}
          <span>{entry.title}</span>
        </div>
        {summary && <div className="trk-summary">{summary}</div>}
        {entry.detail !== '' && <div className="trk-detail">{entry.detail}</div>}
        {entry.reportPath && (
          <div className="trk-line">
            <FileText size={13} aria-hidden /> <span className="trk-cut">{entry.reportPath}</span>
          </div>
        )}
        {entry.attachments.map((name) => (
          <div key={name} className="trk-line" title={name}>
            <Paperclip size={13} aria-hidden /> <span className="trk-cut">{name}</span>
          </div>
        ))}
      </div>
      <div className="trk-card-actions">
        <button type="button" className="icon-plain" title="Edit this entry" aria-label="Edit this entry" onClick={() => onEdit(entry)}>
          <Pencil size={15} aria-hidden />
        </button>
        <DeleteEntryButton entryId={entry.id} title="Delete this entry" tracking={tracking} onNotify={onNotify} />
      </div>
    </li>
  );
}

function Day({ group, today, ...card }: { group: DayGroup; today: string; onEdit: (e: TrackingEntry) => void } & Pick<PanelProps, 'tracking' | 'onNotify'>) {
  const relative = relativeDays(group.date, today);
  return (
    <section className="trk-day" aria-label={dayLabel(group.date, today)}>
      <h4 className="trk-day-head">
        {dayLabel(group.date, today)}
        {relative && <span className="trk-relative">{relative}</span>}
      </h4>
      <ul className="trk-cards">
        {group.entries.map((e) => (
          <EntryCard key={e.id} entry={e} {...card} />
        ))}
      </ul>
    </section>
  );
}

export function TimelinePanel({ entries, tracking, today, onNotify, onEdit }: PanelProps & { onEdit: (e: TrackingEntry) => void }) {
  if (entries.length === 0) {
    return (
      <div className="trk-empty">
        <CalendarDays size={28} aria-hidden />
        <p>Nothing on the timeline yet.</p>
        <p className="trk-hint">Add the next appointment, or something that already happened.</p>
      </div>
    );
  }
  const next = nextUpcoming(entries, today);
  const { upcoming, past } = splitUpcoming(groupByDay(entries), today);
  const card = { tracking, onNotify, onEdit, today };
  const nextRelative = next && relativeDays(next.date, today);
  return (
    <div className="trk-timeline">
      {next && (
        <div className="trk-next" role="status">
          <div className="trk-next-head">Next up</div>
          <div>
            {next.title} — {dayLabel(next.date, today)}
            {next.time && ` at ${next.time}`}
            {nextRelative && ` (${nextRelative})`}
          </div>
        </div>
      )}
      {upcoming.length > 0 && (
        <>
          <h3 className="trk-section">Coming up</h3>
          {upcoming.map((g) => (
            <Day key={g.date} group={g} {...card} />
          ))}
        </>
      )}
      {upcoming.length > 0 && past.length > 0 && <h3 className="trk-section">Already happened</h3>}
      {past.map((g) => (
        <Day key={g.date} group={g} {...card} />
      ))}
    </div>
  );
}
