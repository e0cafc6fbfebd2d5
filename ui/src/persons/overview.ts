// The person overview's figures and its standalone HTML document.
import { ProductConfig } from '../defaults/productConfig';
import { localDate } from '../shared/dates';
import { personName } from '../shared/names';
import { isClosedEpisodeFolder } from '../vault/labels';
import type { PersonEntry, ReportMetaItem } from '../vault/types';

export const SICK_LEAVE_MILESTONES: readonly { week: number; label: string }[] = [
  { week: 6, label: 'Probleemanalyse' },
  { week: 8, label: 'Plan van aanpak' },
  { week: 42, label: '42e-weeks melding' },
  { week: 52, label: '1e jaar' },
  { week: 88, label: 'WIA-aanvraag' },
  { week: 104, label: '2e jaar' },
];

export interface OpenQuestion {
  text: string;
  checked: boolean;
}

export interface HoursLimitation {
  applies?: boolean;
  hours_per_day?: number | null;
  hours_per_week?: number | null;
  reason?: string | null;
}
// As the back end keeps them in a report's front matter.
export interface ResumptionDay {
  day?: string;
  hours?: number;
  note?: string | null;
}
export interface WorkResumption {
  schedule?: ResumptionDay[];
  full_day_hours?: number | null;
  reason?: string | null;
}
export interface OtherLimitation {
  description?: string;
  reason?: string | null;
}
export interface WorkCapacity {
  hours_limitation: HoursLimitation | null;
  work_resumption: WorkResumption | null;
  limitations: OtherLimitation[];
  /** When the work capacity was extracted, as the back end stamps it ("2024-05-01T10:00"). */
  parsed_at: string | null;
}

export interface EpisodeReference {
  specialty?: string;
  episode?: string;
  note?: string;
}

export interface PersonOverviewData {
  patientName: string;
  age: number | null;
  dateOfBirth: string;
  employer: string;
  department: string;
  jobTitle: string;
  specialty: string;
  episode: string;
  firstSickDayDate: string;
  isPreventative: boolean;
  daysSick: number | null;
  poortwachterWeek: number | null;
  episodeClosed: boolean;
  patientInfo: string;
  caseId: string | null;
  references: EpisodeReference[];
  openQuestions: OpenQuestion[];
  openQuestionsSourceDate: string;
  openQuestionsSourceFile: string;
  recentReports: { filename: string; reportType: string }[];
  workCapacity: WorkCapacity | null;
  workCapacityParsed: boolean;
  workCapacitySourceFile: string;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** A "YYYY-MM-DD" text that names a real day, as its parts; else null. */
export function parseLocalDate(value: string): { y: number; m: number; d: number } | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const probe = new Date(Date.UTC(y, mo - 1, d));
  if (probe.getUTCFullYear() !== y || probe.getUTCMonth() !== mo - 1 || probe.getUTCDate() !== d) return null;
  return { y, m: mo, d };
}

/**
 * Calendar days from the first sick day to today's local date. Counted on the
 * dates themselves: a day with a clock change has 23 or 25 hours, and dividing
 * elapsed time by a day's length would lose or gain one.
 */
export function daysSickFrom(firstSickDay: string, isPreventative: boolean, now: Date, tracking: boolean = ProductConfig.features.sickLeaveTracking): number | null {
  if (isPreventative || !tracking) return null;
  const start = parseLocalDate(firstSickDay);
  if (!start) return null;
  const days = (Date.UTC(now.getFullYear(), now.getMonth(), now.getDate()) - Date.UTC(start.y, start.m - 1, start.d)) / 86_400_000;
  return days < 0 ? null : days;
}

export const poortwachterWeek = (days: number | null): number | null => (days === null ? null : Math.floor(days / 7) + 1);

export function ageFrom(dateOfBirth: string, now: Date): number | null {
  const b = parseLocalDate(dateOfBirth);
  if (!b) return null;
  let age = now.getFullYear() - b.y;
  const month = now.getMonth() + 1;
  if (month < b.m || (month === b.m && now.getDate() < b.d)) age -= 1;
  return age < 0 || age >= 130 ? null : age;
}

const questionsHeading = /^#{2,3}\s*vragen volgende keer/i;
const anyHeading = /^#{1,6}\s/;
const listItem = /^\s*[-*+]\s+(?:\[([ xX])\]\s+)?(.*)$/;

export function extractOpenQuestions(report: string): OpenQuestion[] {
  const lines = report.split(/\r?\n/);
  const start = lines.findIndex((l) => questionsHeading.test(l));
  if (start < 0) return [];
  const out: OpenQuestion[] = [];
  for (const line of lines.slice(start + 1)) {
    if (anyHeading.test(line)) break;
    const m = listItem.exec(line);
    if (!m) continue;
    const item = m[2].trim();
    if (item === '' || (item.startsWith('[') && item.endsWith(']'))) continue;
    out.push({ text: item, checked: m[1] === 'x' || m[1] === 'X' });
  }
  return out;
}

/** Whole hours as they are, others with one decimal. */
export const formatHours = (n: number): string => (Number.isInteger(n) ? String(n) : n.toFixed(1));

export type BarTone = 'green' | 'amber' | 'red';
export const barTone = (week: number): BarTone => (week >= 88 ? 'red' : week >= 42 ? 'amber' : 'green');
export const barFill = (week: number): number => Math.min(100, (week / 104) * 100);

interface Link {
  name?: unknown;
  department?: unknown;
  active?: unknown;
}

/** The employer: the episode's company, else the first active link, else the first link. */
export function employerOf(episodeCompany: unknown, companies: unknown): { employer: string; department: string } {
  const links = Array.isArray(companies) ? (companies as Link[]) : [];
  const link = links.find((l) => l?.active === true) ?? links[0];
  const company = text(episodeCompany);
  return { employer: company !== '' ? company : text(link?.name), department: text(link?.department) };
}

export interface EpisodeChoice {
  specialty: string;
  episode: string;
}

/** The episode the sidebar opens the overview on: open before closed, the primary specialty first, newest first. */
export function pickOverviewEpisode(entry: PersonEntry | undefined, primary: string): EpisodeChoice | null {
  const found: (EpisodeChoice & { start: string; rank: number })[] = [];
  for (const [specialty, s] of Object.entries(entry?.specialties ?? {})) {
    if (s?.type !== 'episodes') continue;
    for (const episode of Object.keys(s.episodes ?? {})) {
      const start = /_(\d{4}-\d{2}-\d{2})/.exec(episode)?.[1] ?? '';
      const rank = (isClosedEpisodeFolder(episode) ? 2 : 0) + (specialty === primary ? -1 : 0);
      found.push({ specialty, episode, start, rank });
    }
  }
  found.sort((a, b) => a.rank - b.rank || (a.start < b.start ? 1 : a.start > b.start ? -1 : 0));
  return found[0] ? { specialty: found[0].specialty, episode: found[0].episode } : null;
}

export function sortReportsNewestFirst(reports: readonly ReportMetaItem[]): ReportMetaItem[] {
  return [...reports].sort((a, b) => b.filename.localeCompare(a.filename));
}

/** The newest consultation report, else the newest of any type. */
export function latestConsultationReport(sorted: readonly ReportMetaItem[]): ReportMetaItem | null {
  const isConsultation = (r: ReportMetaItem) => !r.report_type || r.report_type === 'consultation';
  return sorted.find(isConsultation) ?? sorted[0] ?? null;
}

export interface OverviewInputs {
  folder: string;
  specialty: string;
  episode: string;
  record: Record<string, unknown> | null;
  episodeMeta: Record<string, unknown> | null;
  sortedReports: readonly ReportMetaItem[];
  latest: ReportMetaItem | null;
  questions: OpenQuestion[];
  now: Date;
}

export function buildOverviewData(i: OverviewInputs): PersonOverviewData {
  const rec = i.record ?? {};
  const ep = i.episodeMeta ?? {};
  const name = text(rec.name) || personName(i.folder) || i.folder;
  const { employer, department } = employerOf(ep.company_name, rec.companies);
  const isPreventative = ep.is_preventative === true;
  const firstSickDayDate = text(ep.first_sick_day_date);
  const daysSick = daysSickFrom(firstSickDayDate, isPreventative, i.now);
  const latest = i.latest as (ReportMetaItem & Record<string, unknown>) | null;
  const limitations = Array.isArray(latest?.limitations) ? (latest!.limitations as OtherLimitation[]) : [];
  const hours = (latest?.hours_limitation as HoursLimitation | undefined) ?? null;
  const resumption = (latest?.work_resumption as WorkResumption | undefined) ?? null;
  const stamp = latest?.work_capacity_parsed_at;
  const parsedAt = typeof stamp === 'string' && stamp.trim() !== '' ? stamp : null;
  const caseId = text(ep.case_id);
  const sourceFile = latest?.filename ?? '';
  return {
    patientName: name,
    age: ageFrom(text(rec.date_of_birth), i.now),
    dateOfBirth: text(rec.date_of_birth),
    employer,
    department,
    jobTitle: text(rec.job_title),
    specialty: i.specialty,
    episode: i.episode,
    firstSickDayDate,
    isPreventative,
    daysSick,
    poortwachterWeek: poortwachterWeek(daysSick),
    episodeClosed: text(ep.closed_date) !== '' || isClosedEpisodeFolder(i.episode),
    patientInfo: text(ep.patient_info),
    caseId: caseId !== '' ? caseId : null,
    references: Array.isArray(ep.references) ? (ep.references as EpisodeReference[]) : [],
    openQuestions: i.questions,
    openQuestionsSourceDate: /^\d{8}/.test(sourceFile) ? `${sourceFile.slice(0, 4)}-${sourceFile.slice(4, 6)}-${sourceFile.slice(6, 8)}` : '',
    openQuestionsSourceFile: sourceFile,
    recentReports: i.sortedReports.slice(0, 5).map((r) => ({ filename: r.filename, reportType: text(r.report_type) })),
    workCapacity: latest && (hours || resumption || limitations.length > 0)
      ? { hours_limitation: hours, work_resumption: resumption, limitations, parsed_at: parsedAt }
      : null,
    workCapacityParsed: ProductConfig.features.sickLeaveTracking ? parsedAt !== null : true,
    workCapacitySourceFile: sourceFile,
  };
}

/** Text for element content and double-quoted attributes alike. */
export function escapeHtml(value: string): string {
  return value.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);
}

const pad = (n: number) => String(n).padStart(2, '0');
const stamp = (now: Date) => `${localDate(now)} ${pad(now.getHours())}:${pad(now.getMinutes())}`;

/** Whether the work-capacity block has anything to show (the extraction prompt aside). */
export function hasWorkCapacity(w: WorkCapacity | null): boolean {
  return Boolean(w && (w.hours_limitation?.applies === true || (w.work_resumption?.schedule?.length ?? 0) > 0 || w.limitations.length > 0));
}

export function hoursLimitText(h: HoursLimitation): string {
  const parts: string[] = [];
  if (typeof h.hours_per_day === 'number') parts.push(`max ${formatHours(h.hours_per_day)} u/dag`);
  if (typeof h.hours_per_week === 'number') parts.push(`max ${formatHours(h.hours_per_week)} u/week`);
  return parts.join(' · ');
}

function workCapacityHtml(w: WorkCapacity): string {
  const e = escapeHtml;
  let out = '<h2>Work capacity</h2>';
  const h = w.hours_limitation;
  if (h?.applies === true) {
    const limit = hoursLimitText(h);
    out += `<p class="status">⚠ Medische urenbeperking${limit ? ` — ${e(limit)}` : ''}</p>`;
    if (h.reason) out += `<p class="muted">${e(h.reason)}</p>`;
  }
  const days = w.work_resumption?.schedule ?? [];
  if (days.length > 0) {
    const full = w.work_resumption?.full_day_hours || 8;
    out += '<div style="display:flex;gap:6px;align-items:flex-end">';
    for (const d of days) {
      const hrs = typeof d.hours === 'number' ? d.hours : 0;
      const pct = Math.max(0, Math.min(100, (hrs / full) * 100));
      out +=
        `<div style="text-align:center;font-size:11px"><div>${e(formatHours(hrs))}</div>` +
        `<div style="width:24px;height:60px;border:1px solid currentColor;position:relative">` +
        `<div style="position:absolute;bottom:0;left:0;right:0;height:${pct.toFixed(0)}%;background:currentColor;opacity:0.35"></div></div>` +
        `<div>${e(d.day ?? '')}${d.note ? '*' : ''}</div></div>`;
    }
    out += '</div>';
    if (w.work_resumption?.reason) out += `<p class="muted"><em>${e(w.work_resumption.reason)}</em></p>`;
  }
  if (w.limitations.length > 0) {
    out += '<ul>' + w.limitations.map((l) => `<li>${e(l.description ?? '')}${l.reason ? ` — waarom: ${e(l.reason)}` : ''}</li>`).join('') + '</ul>';
  }
  return out;
}

/** The overview as a standalone document, for export and print. */
export function buildPersonOverviewHtml(d: PersonOverviewData, now: Date): string {
  const e = escapeHtml;
  const parts: string[] = [];
  parts.push(
    '<!doctype html>',
    '<html lang="en"><head><meta charset="utf-8">',
    `<title>Person overview — ${e(d.patientName)}</title>`,
    // Shades by opacity: the document stands alone, outside the app's colour tokens.
    '<style>body{font-family:system-ui,sans-serif;max-width:48rem;margin:2rem auto;padding:0 1rem}' +
      '.sub{opacity:0.75;margin:0.2rem 0}.status{font-weight:600}.questions,.reports{padding-left:1.2rem}' +
      '.muted{opacity:0.7}.stamp{opacity:0.6;font-size:0.8rem;margin-top:2rem}</style>',
    '</head><body>',
    `<h1>${e(d.patientName)}${d.age !== null ? `, ${d.age}` : ''}</h1>`,
  );
  const org = [d.employer, d.department].filter((s) => s !== '').join(' · ');
  if (org) parts.push(`<p class="sub">${e(org)}</p>`);
  if (d.jobTitle) parts.push(`<p class="sub">${e(d.jobTitle)}</p>`);
  if (d.isPreventative) parts.push('<p class="status">Preventative session</p>');
  else if (d.firstSickDayDate) {
    let s = `Sick since ${e(d.firstSickDayDate)}`;
    if (d.daysSick !== null) s += ` · day ${d.daysSick}`;
    if (d.poortwachterWeek !== null) s += ` · Poortwachter week ${d.poortwachterWeek}`;
    parts.push(`<p class="status">${s}</p>`);
  }
  if (d.patientInfo) parts.push('<h2>Summary</h2>', `<p style="white-space:pre-wrap">${e(d.patientInfo)}</p>`);
  if (d.workCapacity && hasWorkCapacity(d.workCapacity)) parts.push(workCapacityHtml(d.workCapacity));
  parts.push(`<h2>Open questions${d.openQuestionsSourceDate ? ` — from ${e(d.openQuestionsSourceDate)}` : ''}</h2>`);
  if (d.openQuestions.length > 0)
    parts.push('<ul class="questions">' + d.openQuestions.map((q) => `<li>${q.checked ? '☑' : '☐'} ${e(q.text)}</li>`).join('') + '</ul>');
  else parts.push('<p class="muted">No open questions recorded in the previous session.</p>');
  parts.push('<h2>Recent sessions</h2>');
  if (d.recentReports.length > 0)
    parts.push('<ul class="reports">' + d.recentReports.map((r) => `<li>${e(r.filename.replace(/\.md$/, ''))}</li>`).join('') + '</ul>');
  else parts.push('<p class="muted">No reports yet.</p>');
  if (d.caseId || d.references.length > 0) {
    parts.push('<h2>Linked context</h2>');
    if (d.caseId) parts.push(`<p>Case: ${e(d.caseId)}</p>`);
    for (const r of d.references) parts.push(`<p>Reference: ${e(r.specialty ?? '')} / ${e(r.episode ?? '')}</p>`);
  }
  parts.push(`<p class="stamp">Snapshot generated ${stamp(now)} — Person overview, not a clinical document.</p>`, '</body></html>');
  return parts.join('\n');
}

/** "patient-overview-<name>-<UTC date>.html", the name made safe for a file name. */
export function overviewExportFileName(name: string, now: Date): string {
  const safe = name.replace(/[<>:"/\\|?*]/g, '_').trim().replace(/\s+/g, '-').toLowerCase();
  return `patient-overview-${safe}-${now.toISOString().slice(0, 10)}.html`;
}
