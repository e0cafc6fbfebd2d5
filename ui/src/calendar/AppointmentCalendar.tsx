import { useMemo, useState } from 'react';
import { CalendarDays, ChevronLeft, ChevronRight, Clock, Loader2, RefreshCw, X } from 'lucide-react';
import { ModalPanel } from '../shared/Dialog';
import {
  appointmentCount,
  byDay,
  dayKeyOf,
  midnight,
  MONTHS,
  monthGrid,
  moveCursor,
  periodLabel,
  WEEKDAYS,
  weekDays,
  addDays,
  type Appointment,
} from './appointments';
import { RescheduleDialog } from './RescheduleDialog';
import { useAppointments } from './useAppointments';
import '../persons/persons.css';
import './calendar.css';

export type CalendarView = 'month' | 'week' | 'agenda';

export interface AppointmentCalendarProps {
  isOpen: boolean;
  vaultPath: string | null | undefined;
  onClose: () => void;
  onOpenReport: (patient: string, episode: string, filename: string, specialty: string) => void;
}

const weekdayOf = (d: Date) => WEEKDAYS[(d.getDay() + 6) % 7];

export function AppointmentCalendar({ isOpen, vaultPath, onClose, onOpenReport }: AppointmentCalendarProps) {
  const { appointments, loading, error, reload } = useAppointments(vaultPath, isOpen);
  const [view, setView] = useState<CalendarView>('month');
  const [cursor, setCursor] = useState(() => midnight(new Date()));
  const [rescheduling, setRescheduling] = useState<Appointment | null>(null);
  const days = useMemo(() => byDay(appointments), [appointments]);
  if (!isOpen) return null;

  const today = midnight(new Date());
  const todayKey = dayKeyOf(today);
  const openAppt = (a: Appointment) => {
    onOpenReport(a.patient, a.episode, a.filename, a.specialty);
    onClose();
  };

  return (
    <>
    <ModalPanel labelledBy="cal-title" onClose={onClose} className="dialog-panel cal-panel">
        <div className="cal-head">
          <h2 className="dialog-title" id="cal-title">
            <CalendarDays size={18} aria-hidden /> Calendar
          </h2>
          {view !== 'agenda' && (
            <div className="cal-nav">
              <button type="button" className="icon-plain" title="Previous" aria-label="Previous" onClick={() => setCursor((c) => moveCursor(view, c, -1))}>
                <ChevronLeft size={18} aria-hidden />
              </button>
              <span className="cal-period" aria-live="polite">
                {periodLabel(view, cursor)}
              </span>
              <button type="button" className="icon-plain" title="Next" aria-label="Next" onClick={() => setCursor((c) => moveCursor(view, c, 1))}>
                <ChevronRight size={18} aria-hidden />
              </button>
              <button type="button" className="btn btn-secondary btn-small" onClick={() => setCursor(midnight(new Date()))}>
                Today
              </button>
            </div>
          )}
          <div className="cal-switch" role="group" aria-label="View">
            {(['month', 'week', 'agenda'] as const).map((v) => (
              <button key={v} type="button" className={`btn btn-small ${view === v ? 'btn-primary' : 'btn-secondary'}`} aria-pressed={view === v} onClick={() => setView(v)}>
                {v.charAt(0).toUpperCase() + v.slice(1)}
              </button>
            ))}
          </div>
          <div className="dialog-head-actions">
            <button type="button" className="icon-plain" title="Refresh" aria-label="Refresh" disabled={loading} onClick={() => void reload()}>
              <RefreshCw size={16} className={loading ? 'spin' : undefined} aria-hidden />
            </button>
            <button type="button" className="icon-plain" title="Close" aria-label="Close" onClick={onClose} autoFocus>
              <X size={18} aria-hidden />
            </button>
          </div>
        </div>
        <div className="cal-body">
          {loading && appointments.length === 0 && (
            <p className="po-muted">
              <Loader2 size={14} className="spin" aria-hidden /> Loading appointments…
            </p>
          )}
          {error && (
            <div className="pd-error" role="alert">
              {error}
            </div>
          )}
          {view === 'month' && <MonthView cursor={cursor} todayKey={todayKey} days={days} onOpen={openAppt} />}
          {view === 'week' && <WeekView cursor={cursor} todayKey={todayKey} days={days} onOpen={openAppt} onReschedule={setRescheduling} />}
          {view === 'agenda' && <AgendaView today={today} days={days} onOpen={openAppt} onReschedule={setRescheduling} />}
        </div>
    </ModalPanel>
    <RescheduleDialog appt={rescheduling} vaultPath={vaultPath} onClose={() => setRescheduling(null)} onSaved={() => void reload()} />
    </>
  );
}

interface ViewProps {
  days: Map<string, Appointment[]>;
  onOpen: (a: Appointment) => void;
}

function MonthView({ cursor, todayKey, days, onOpen }: ViewProps & { cursor: Date; todayKey: string }) {
  const cells = monthGrid(cursor);
  return (
    <div className="cal-month" role="table" aria-label={periodLabel('month', cursor)}>
      <div className="cal-row" role="row">
        {WEEKDAYS.map((w) => (
          <div key={w} className="cal-weekday" role="columnheader">
            {w}
          </div>
        ))}
      </div>
      {[0, 1, 2, 3, 4, 5].map((week) => (
        <div className="cal-row" role="row" key={week}>
          {cells.slice(week * 7, week * 7 + 7).map((d) => {
            const key = dayKeyOf(d);
            const list = days.get(key) ?? [];
            const outside = d.getMonth() !== cursor.getMonth();
            return (
              <div key={key} role="cell" className={`cal-cell${outside ? ' is-outside' : ''}${key === todayKey ? ' is-today' : ''}`} data-day={key}>
                <span className="cal-daynum">{d.getDate()}</span>
                {list.slice(0, 3).map((a, i) => (
                  <button
                    key={i}
                    type="button"
                    className={`cal-appt${a.timeLabel ? ' is-timed' : ' is-untimed'}`}
                    title={`${a.timeLabel ? `${a.timeLabel} ` : ''}${a.patientLabel} — ${a.specialty}`}
                    onClick={() => onOpen(a)}
                  >
                    {a.timeLabel && <b>{a.timeLabel} </b>}
                    {a.patientLabel}
                  </button>
                ))}
                {list.length > 3 && <span className="cal-more">+{list.length - 3} more</span>}
              </div>
            );
          })}
        </div>
      ))}
    </div>
  );
}

function WeekView({ cursor, todayKey, days, onOpen, onReschedule }: ViewProps & { cursor: Date; todayKey: string; onReschedule: (a: Appointment) => void }) {
  return (
    <div className="cal-week">
      {weekDays(cursor).map((d) => {
        const key = dayKeyOf(d);
        const list = days.get(key) ?? [];
        const untimed = list.filter((a) => !a.has_time);
        const timed = list.filter((a) => a.has_time);
        return (
          <section key={key} className={`cal-col${key === todayKey ? ' is-today' : ''}`} aria-label={`${weekdayOf(d)} ${d.getDate()}`} data-day={key}>
            <h3 className="cal-col-head">
              {weekdayOf(d)} <span className="cal-daynum">{d.getDate()}</span>
            </h3>
            {list.length === 0 && <span className="po-muted">—</span>}
            {[...untimed, ...timed].map((a, i) => (
              <div key={i} className={`cal-card${a.has_time ? '' : ' is-untimed'}`}>
                <button type="button" className="cal-card-open" title={`${a.patientLabel} — ${a.specialty}`} onClick={() => onOpen(a)}>
                  {a.timeLabel && <b>{a.timeLabel}</b>}
                  <span>{a.patientLabel}</span>
                  <span className="cal-spec">{a.specialty}</span>
                </button>
                <button type="button" className="icon-plain cal-resched" title="Reschedule" aria-label={`Reschedule ${a.patientLabel}`} onClick={() => onReschedule(a)}>
                  <Clock size={14} aria-hidden />
                </button>
              </div>
            ))}
          </section>
        );
      })}
    </div>
  );
}

function AgendaView({ today, days, onOpen, onReschedule }: ViewProps & { today: Date; onReschedule: (a: Appointment) => void }) {
  const keys = [...days.keys()].sort();
  if (keys.length === 0) return <p className="po-muted">No appointments yet.</p>;
  const todayKey = dayKeyOf(today);
  const tomorrowKey = dayKeyOf(addDays(today, 1));
  return (
    <div className="cal-agenda">
      {keys.map((key) => {
        const list = days.get(key)!;
        const d = list[0].date;
        return (
          <section key={key} className={`cal-agenda-day${key < todayKey ? ' is-past' : ''}`} aria-label={key}>
            <h3 className={`cal-agenda-head${key === todayKey ? ' is-today' : ''}`}>
              {weekdayOf(d)} {d.getDate()} {MONTHS[d.getMonth()]}
              {key === todayKey && <span className="po-chip">Today</span>}
              {key === tomorrowKey && <span className="po-chip">Tomorrow</span>}
              <span className="cal-count">{appointmentCount(list.length)}</span>
            </h3>
            <ul className="po-list">
              {list.map((a, i) => (
                <li key={i} className="cal-agenda-row">
                  <button type="button" className="cal-agenda-open" onClick={() => onOpen(a)}>
                    <span className="cal-time mono">{a.timeLabel || '—'}</span>
                    <span className="cal-who">{a.patientLabel}</span>
                    <span className="cal-spec">
                      {a.specialty}
                      {a.title ? ` · ${a.title}` : ''}
                    </span>
                  </button>
                  <button type="button" className="icon-plain" title="Reschedule" aria-label={`Reschedule ${a.patientLabel}`} onClick={() => onReschedule(a)}>
                    <Clock size={14} aria-hidden />
                  </button>
                </li>
              ))}
            </ul>
          </section>
        );
      })}
    </div>
  );
}
