// Durations, labels and totals of the time log.
import { personName } from '../shared/names';
import type { TimeEntry } from './types';

export const QUICK_DURATIONS: readonly { label: string; minutes: number }[] = [
  { label: '15 min', minutes: 15 },
  { label: '30 min', minutes: 30 },
  { label: '45 min', minutes: 45 },
  { label: '1 h', minutes: 60 },
  { label: '2 h', minutes: 120 },
];

export function durationText(minutes: number): string {
  if (minutes < 60) return `${minutes} min`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m === 0 ? `${h} h` : `${h} h ${m} min`;
}

export function entryLabel(e: Pick<TimeEntry, 'scope' | 'companyName' | 'personName'>): string {
  if (e.scope === 'company' && e.companyName) return e.companyName;
  if (e.scope === 'person' && e.personName) return personName(e.personName);
  return 'Just for me';
}

/** Minutes typed as a whole number from 1 to 1440, or null. */
export function typedMinutes(text: string): number | null {
  if (!/^\d+$/.test(text.trim())) return null;
  const n = Number(text.trim());
  return n >= 1 && n <= 1440 ? n : null;
}

const pad = (n: number) => String(n).padStart(2, '0');
const dateText = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** Monday and Sunday of the week holding `today` ("YYYY-MM-DD"). */
export function weekBounds(today: string): { monday: string; sunday: string } {
  const [y, m, d] = today.split('-').map(Number);
  const day = new Date(y, m - 1, d);
  const fromMonday = (day.getDay() + 6) % 7;
  const monday = new Date(y, m - 1, d - fromMonday);
  const sunday = new Date(y, m - 1, d - fromMonday + 6);
  return { monday: dateText(monday), sunday: dateText(sunday) };
}

export interface MonthGroup {
  scope: TimeEntry['scope'];
  name: string;
  label: string;
  minutes: number;
}

export interface TimeTotals {
  today: number;
  week: number;
  month: MonthGroup[];
}

export function timeTotals(entries: readonly TimeEntry[], today: string): TimeTotals {
  const { monday, sunday } = weekBounds(today);
  const monthPrefix = today.slice(0, 7);
  let todayTotal = 0;
  let week = 0;
  const groups = new Map<string, MonthGroup>();
  for (const e of entries) {
    if (e.date === today) todayTotal += e.minutes;
    if (e.date >= monday && e.date <= sunday) week += e.minutes;
    if (!e.date.startsWith(monthPrefix)) continue;
    const name = e.scope === 'company' ? (e.companyName ?? '') : e.scope === 'person' ? (e.personName ?? '') : '';
    const key = `${e.scope}\u0000${name}`;
    const group = groups.get(key);
    if (group) group.minutes += e.minutes;
    else groups.set(key, { scope: e.scope, name, label: entryLabel(e), minutes: e.minutes });
  }
  const month = [...groups.values()].sort((a, b) => b.minutes - a.minutes || a.label.localeCompare(b.label));
  return { today: todayTotal, week, month };
}

/** Latest date first, then latest created first. */
export function recentEntries(entries: readonly TimeEntry[], limit = 50): TimeEntry[] {
  return [...entries]
    .sort((a, b) => (a.date !== b.date ? (a.date < b.date ? 1 : -1) : b.createdAt - a.createdAt))
    .slice(0, limit);
}
