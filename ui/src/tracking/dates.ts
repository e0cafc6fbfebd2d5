// Calendar dates of the timeline in words, and its order by day.
import type { TrackingEntry } from './types';

const DATE_FORM = /^(\d{4})-(\d{2})-(\d{2})$/;
const DAY_MS = 86_400_000;

/** A "YYYY-MM-DD" text as a local calendar date, or null when it is no real day. */
export function parseLocalDate(text: string): Date | null {
  const m = DATE_FORM.exec(text);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(y, mo - 1, d);
  // The Date constructor rolls the 31st of April over into May.
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null;
  return date;
}

/** Whole days from `from` to `to`; rounding absorbs the hour a daylight-saving switch adds or takes. */
export function daysBetween(from: string, to: string): number | null {
  const a = parseLocalDate(from);
  const b = parseLocalDate(to);
  if (!a || !b) return null;
  return Math.round((b.getTime() - a.getTime()) / DAY_MS);
}

export function dayLabel(date: string, today: string): string {
  if (date === today) return 'Today';
  const diff = daysBetween(today, date);
  if (diff === null) return date;
  if (diff === 1) return 'Tomorrow';
  if (diff === -1) return 'Yesterday';
  const d = parseLocalDate(date)!;
  const sameYear = d.getFullYear() === parseLocalDate(today)!.getFullYear();
  return d.toLocaleDateString('en-GB', {
    weekday: 'long',
    day: 'numeric',
    month: 'long',
    ...(sameYear ? {} : { year: 'numeric' }),
  });
}

export function relativeDays(date: string, today: string): string | null {
  const diff = daysBetween(today, date);
  if (diff === null || diff === 0) return null;
  const n = Math.abs(diff);
  let text: string;
  if (n === 1) text = '1 day';
  else if (n < 14) text = `${n} days`;
  else if (n < 60) text = `${Math.round(n / 7)} weeks`;
  else text = `${Math.round(n / 30)} months`;
  return diff > 0 ? `in ${text}` : `${text} ago`;
}

export interface DayGroup {
  date: string;
  entries: TrackingEntry[];
}

function byTimeWithinDay(a: TrackingEntry, b: TrackingEntry): number {
  if (a.time && b.time && a.time !== b.time) return a.time < b.time ? -1 : 1;
  if (a.time && !b.time) return -1;
  if (!a.time && b.time) return 1;
  return a.createdAt - b.createdAt;
}

/** Entries by day, latest day first, each day in its time order. */
export function groupByDay(entries: readonly TrackingEntry[]): DayGroup[] {
  const days = new Map<string, TrackingEntry[]>();
  for (const e of entries) {
    const list = days.get(e.date);
    if (list) list.push(e);
    else days.set(e.date, [e]);
  }
  return [...days.entries()]
    .sort(([a], [b]) => (a < b ? 1 : a > b ? -1 : 0))
    .map(([date, list]) => ({ date, entries: [...list].sort(byTimeWithinDay) }));
}

/** Days after today, earliest first, and the rest, latest first. */
export function splitUpcoming(groups: readonly DayGroup[], today: string): { upcoming: DayGroup[]; past: DayGroup[] } {
  return {
    upcoming: groups.filter((g) => g.date > today).reverse(),
    past: groups.filter((g) => g.date <= today),
  };
}

/** The first entry after today; one without a time leads its day. */
export function nextUpcoming(entries: readonly TrackingEntry[], today: string): TrackingEntry | null {
  let best: TrackingEntry | null = null;
  for (const e of entries) {
    if (e.date <= today) continue;
    if (!best || e.date < best.date || (e.date === best.date && (e.time ?? '') < (best.time ?? ''))) best = e;
  }
  return best;
}
