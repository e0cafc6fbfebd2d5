// The Maintenance section's rules: filters, item ages and the AI review's prompt and answer.
import type { OpenTodoItem } from './api';
import { withoutThinking } from '../shared/thinking';

export type TypeFilter = 'all' | 'todo' | 'referral';

export interface MaintenanceFilters {
  type: TypeFilter;
  person: string;
  minAgeDays: number;
  text: string;
}

const DAY_MS = 86400000;
const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Whole days from local midnight of the item's date to local midnight today; null without a date. */
export function itemAgeDays(date: string | null, today: Date): number | null {
  const m = date ? DATE.exec(date) : null;
  if (!m) return null;
  const then = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  if (Number.isNaN(then.getTime())) return null;
  const midnight = new Date(today.getFullYear(), today.getMonth(), today.getDate());
  return Math.floor((midnight.getTime() - then.getTime()) / DAY_MS);
}

export function minAgeOf(value: string): number {
  const n = Number(value);
  return Number.isFinite(n) && n >= 0 ? n : 0;
}

export function visibleItems(items: readonly OpenTodoItem[], f: MaintenanceFilters, today: Date): number[] {
  const q = f.text.trim().toLowerCase();
  const out: number[] = [];
  items.forEach((item, i) => {
    if (f.type === 'todo' && item.isReferral) return;
    if (f.type === 'referral' && !item.isReferral) return;
    if (f.person !== '' && item.patientName !== f.person) return;
    if (f.minAgeDays > 0) {
      const age = itemAgeDays(item.date, today);
      if (age === null || age < f.minAgeDays) return;
    }
    if (q !== '' && !item.text.toLowerCase().includes(q)) return;
    out.push(i);
  });
  return out;
}

export const REVIEW_SYSTEM_PROMPT =
  'You help a Dutch occupational physician safely bulk-close to-do items. You receive a numbered list of open to-do items (patient names are redacted). Identify ONLY the items that look like they are probably still PENDING and should NOT be auto-marked done — e.g. urgent, time-sensitive, or clearly not yet acted upon. Respond with ONLY a JSON array of objects {"index": <number>, "reason": "<short reason>"} for the items to KEEP OPEN. If every item is safe to close, respond with []. No prose, JSON only.';

export const NOT_A_LIST = 'AI did not return a JSON list.';

export interface ReviewFlag {
  index: number;
  reason: string;
}

/** The flags of an answer: thinking blocks dropped, the text from the first "[" to the last "]" parsed. */
export function parseReviewAnswer(answer: string): ReviewFlag[] {
  const text = withoutThinking(answer);
  const start = text.indexOf('[');
  const end = text.lastIndexOf(']');
  if (start < 0 || end < start) throw new Error(NOT_A_LIST);
  const parsed: unknown = JSON.parse(text.slice(start, end + 1));
  if (!Array.isArray(parsed)) throw new Error(NOT_A_LIST);
  return parsed.map((e) => ({
    index: typeof e?.index === 'number' ? e.index : -1,
    reason: typeof e?.reason === 'string' ? e.reason : '',
  }));
}

/** The note of a flagged item: its reason with the names put back by `restore`. */
export function reviewNote(reason: string, restore: (text: string) => string): string {
  if (reason === '') return 'AI suggests keeping this open.';
  return restore(reason);
}

export function flaggedMessage(n: number): string {
  if (n === 0) return 'AI review: all filtered items look safe to close.';
  return `AI flagged ${n} item${n === 1 ? '' : 's'} to keep open (de-selected below). Review before applying.`;
}
