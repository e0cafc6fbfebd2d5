// The rules of the sidebar's list of reports in progress: deadlines, their
// texts, the filters and the credentials a retry sends.
import type { ProviderCredential } from '../defaults/productConfig';
import { localDate } from '../shared/dates';
import type { InProgressReportItem } from './types';

export type InProgressStatus = 'generating' | 'failed' | 'ready_for_review';

/** One report with a generation status, as get_in_progress_reports gives it. */
export interface InProgressItem extends InProgressReportItem {
  status: InProgressStatus;
  error?: string | null;
  title?: string | null;
  report_type?: string | null;
  company?: string | null;
  arbodienst?: string | null;
  appointment_datetime?: string | null;
  created_at?: number | null;
  deadline_hours?: number | null;
  can_retry?: boolean;
}

export const DEFAULT_DEADLINE_HOURS = 48;
const HOUR_MS = 3_600_000;

export const itemKey = (i: Pick<InProgressItem, 'patient' | 'specialty' | 'episode' | 'filename'>) =>
  [i.patient, i.specialty, i.episode, i.filename].join('|');

const LOCAL_DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?)?$/;

/** An appointment as a local date and time; null when it does not read as one. */
export function localDateTimeMs(text: string | null | undefined): number | null {
  const m = LOCAL_DATE_TIME.exec((text ?? '').trim());
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map((v) => (v === undefined ? 0 : Number(v)));
  const at = new Date(y, mo - 1, d, h, mi, s);
  // 2026-02-30 rolls over to March: not a valid date.
  if (at.getFullYear() !== y || at.getMonth() !== mo - 1 || at.getDate() !== d || h > 23 || mi > 59 || s > 59) return null;
  return at.getTime();
}

/** When the report is due, in ms; null when the item names no start. */
export function deadlineMs(item: Pick<InProgressItem, 'appointment_datetime' | 'created_at' | 'deadline_hours'>): number | null {
  let start = localDateTimeMs(item.appointment_datetime);
  if (start === null && typeof item.created_at === 'number' && Number.isFinite(item.created_at)) start = item.created_at * 1000;
  if (start === null) return null;
  const hours = typeof item.deadline_hours === 'number' && Number.isFinite(item.deadline_hours) ? item.deadline_hours : DEFAULT_DEADLINE_HOURS;
  return start + hours * HOUR_MS;
}

export type DeadlineTone = 'overdue' | 'soon' | 'ok';

export function remainingText(remainingMs: number): { text: string; tone: DeadlineTone } {
  const minutes = Math.round(Math.abs(remainingMs) / 60_000);
  const d = Math.floor(minutes / 1440);
  const h = Math.floor((minutes % 1440) / 60);
  const m = minutes % 60;
  const span = d > 0 ? `${d}d ${h}h` : h > 0 ? `${h}h ${m}m` : `${m}m`;
  if (remainingMs < 0) return { text: `${span} overdue`, tone: 'overdue' };
  return { text: `${span} left`, tone: remainingMs < 6 * HOUR_MS ? 'soon' : 'ok' };
}

/** "Due 2026-03-04 09:00", in local time. */
export function dueTooltip(ms: number): string {
  const at = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `Due ${localDate(at)} ${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

/** A person folder's name without the date of birth that closes it. */
export const displayPerson = (folder: string) => folder.replace(/\s*\(\d{4}-\d{2}-\d{2}\)\s*$/, '');

export type DeadlineFilter = 'any' | 'overdue' | 'due24' | 'due48';

export const DEADLINE_FILTERS: readonly { value: DeadlineFilter; label: string }[] = [
  { value: 'any', label: 'Any deadline' },
  { value: 'overdue', label: 'Overdue' },
  { value: 'due24', label: 'Due ≤ 24h' },
  { value: 'due48', label: 'Due ≤ 48h' },
];

export interface InProgressFilters {
  /** '' for every service. */
  service: string;
  company: string;
  deadline: DeadlineFilter;
}

export const NO_FILTERS: InProgressFilters = { service: '', company: '', deadline: 'any' };

const distinctSorted = (values: (string | null | undefined)[]) =>
  [...new Set(values.filter((v): v is string => typeof v === 'string' && v !== ''))].sort((a, b) => a.localeCompare(b));

/** What the filter row offers for these items. */
export function filterOptions(items: readonly InProgressItem[], service: string, sickLeaveTracking: boolean) {
  const services = distinctSorted(items.map((i) => i.arbodienst));
  const companies = distinctSorted((service ? items.filter((i) => i.arbodienst === service) : items).map((i) => i.company));
  const allCompanies = distinctSorted(items.map((i) => i.company));
  return {
    services,
    companies,
    showOrganisations: services.length > 0 || allCompanies.length > 1,
    showDeadline: sickLeaveTracking && items.some((i) => deadlineMs(i) !== null),
  };
}

export const filtersSet = (f: InProgressFilters) => f.service !== '' || f.company !== '' || f.deadline !== 'any';

export function applyFilters(items: readonly InProgressItem[], f: InProgressFilters, now: number): InProgressItem[] {
  return items.filter((i) => {
    if (f.service && i.arbodienst !== f.service) return false;
    if (f.company && i.company !== f.company) return false;
    if (f.deadline === 'any') return true;
    const due = deadlineMs(i);
    if (due === null) return false;
    const left = due - now;
    if (f.deadline === 'overdue') return left < 0;
    return left <= (f.deadline === 'due24' ? 24 : 48) * HOUR_MS;
  });
}

/** The heading: the count, or "{shown}/{total}" while a filter is set. */
export const headingText = (shown: number, total: number, filtered: boolean) =>
  `In progress · ${filtered ? `${shown}/${total}` : total}`;

/** Provider id to API key, for every provider whose credential holds one (ollama's holds its address). */
export function retryCredentials(credentials: Readonly<Record<string, ProviderCredential>>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [provider, c] of Object.entries(credentials)) if (c?.apiKey) out[provider] = c.apiKey;
  return out;
}

export function rowTooltip(item: Pick<InProgressItem, 'status' | 'error'>): string {
  if (item.status === 'failed') return `Failed: ${item.error || 'unknown error'}`;
  if (item.status === 'generating') return "AI is generating this report — open it once it's ready.";
  return 'AI draft ready — click to review and release.';
}
