// The calendar's days, weeks and labels, all in local time.
import { localDate } from '../shared/dates';
import { personName } from '../shared/names';

export interface AppointmentItem {
  patient: string;
  specialty: string;
  episode: string;
  filename: string;
  datetime: string;
  has_time: boolean;
  title?: string | null;
  report_type?: string | null;
}

export interface Appointment extends AppointmentItem {
  date: Date;
  dayKey: string;
  minutes: number;
  timeLabel: string;
  patientLabel: string;
}

export const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'] as const;
export const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'] as const;
export const monthAbbr = (m: number) => MONTHS[m].slice(0, 3);

const pad = (n: number) => String(n).padStart(2, '0');
const num = (s: string | undefined, fallback: number) => {
  const n = Number.parseInt(s ?? '', 10);
  return Number.isNaN(n) ? fallback : n;
};

export function toAppointment(item: AppointmentItem): Appointment {
  const [day, time] = item.datetime.split('T');
  const [y, mo, d] = day.split('-');
  const [h, mi] = time !== undefined ? time.split(':') : [];
  const date = new Date(num(y, 1970), num(mo, 1) - 1, num(d, 1), num(h, 0), num(mi, 0));
  return {
    ...item,
    date,
    dayKey: item.datetime.slice(0, 10),
    minutes: item.has_time ? date.getHours() * 60 + date.getMinutes() : 0,
    timeLabel: item.has_time ? `${pad(date.getHours())}:${pad(date.getMinutes())}` : '',
    patientLabel: personName(item.patient),
  };
}

/** Each day's appointments, untimed first, then by time; equal times keep their order. */
export function byDay(items: readonly AppointmentItem[]): Map<string, Appointment[]> {
  const map = new Map<string, Appointment[]>();
  for (const a of items.map(toAppointment)) {
    const list = map.get(a.dayKey);
    if (list) list.push(a);
    else map.set(a.dayKey, [a]);
  }
  for (const list of map.values()) list.sort((a, b) => a.minutes - b.minutes);
  return map;
}

export const dayKeyOf = (d: Date) => localDate(d);
export const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
export const addDays = (d: Date, n: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);

/** The Monday on or before the day. */
export function mondayOf(d: Date): Date {
  return addDays(d, -((d.getDay() + 6) % 7));
}

/** 42 days from the Monday on or before the first of the cursor's month. */
export function monthGrid(cursor: Date): Date[] {
  const start = mondayOf(new Date(cursor.getFullYear(), cursor.getMonth(), 1));
  return Array.from({ length: 42 }, (_, i) => addDays(start, i));
}

export const weekDays = (cursor: Date): Date[] => Array.from({ length: 7 }, (_, i) => addDays(mondayOf(cursor), i));

export function periodLabel(view: 'month' | 'week', cursor: Date): string {
  if (view === 'month') return `${MONTHS[cursor.getMonth()]} ${cursor.getFullYear()}`;
  const mon = mondayOf(cursor);
  const sun = addDays(mon, 6);
  return `${mon.getDate()} ${monthAbbr(mon.getMonth())} – ${sun.getDate()} ${monthAbbr(sun.getMonth())} ${sun.getFullYear()}`;
}

export function moveCursor(view: 'month' | 'week', cursor: Date, step: 1 | -1): Date {
  if (view === 'month') return new Date(cursor.getFullYear(), cursor.getMonth() + step, 1);
  return addDays(cursor, 7 * step);
}

/** What the reschedule dialog proposes: the appointment's own time, or 09:00 of its day. */
export function rescheduleValue(a: Appointment): string {
  return a.has_time ? a.datetime : `${a.dayKey}T09:00`;
}

export const appointmentCount = (n: number) => `${n} appointment${n === 1 ? '' : 's'}`;
