// How the tree names its rows and what it counts.
import { consultationDisplayName, episodeDisplayName } from '../specialties/names';
import type { EpisodeEntry, PersonEntry } from './types';

export { personName } from '../shared/names';
export const episodeFolderLabel = episodeDisplayName;

const closedRe = /^(Episode|Preventief)_\d{4}-\d{2}-\d{2}_\d{4}-\d{2}-\d{2}$/;

/** An episode folder that carries its closing date. */
export function isClosedEpisodeFolder(folder: string): boolean {
  return closedRe.test(folder);
}

/**
 * "202403011430 Intake.md" → "2024-03-01 14:30 Intake";
 * "2024-03-01_14-30_consultation.md" → "2024-03-01 14:30 Consultation".
 */
export function reportFileLabel(filename: string): string {
  const name = filename.endsWith('.md') ? filename.slice(0, -3) : filename;
  const stamped = /^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})\s+(.+)$/s.exec(name);
  if (stamped) {
    const [, y, mo, d, h, mi, title] = stamped;
    return `${y}-${mo}-${d} ${h}:${mi} ${title}`;
  }
  const parts = name.split('_');
  if (parts.length >= 3) {
    const third = parts[2];
    return `${parts[0]} ${parts[1].replace('-', ':')} ${third.charAt(0).toUpperCase()}${third.slice(1)}`;
  }
  return name;
}

export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

export function sessionLabel(folder: string, files: readonly string[]): { name: string; count: string } {
  return { name: consultationDisplayName(folder), count: plural(files.length, 'file') };
}

export interface EpisodeContent {
  consultations: [string, string[]][];
  reports: string[];
  recordings: string[];
  sessionBased: boolean;
}

export function episodeContent(entry: EpisodeEntry | undefined): EpisodeContent {
  if (Array.isArray(entry)) return { consultations: [], reports: entry, recordings: [], sessionBased: false };
  const consultations = Object.entries(entry?.consultations ?? {});
  return {
    consultations,
    reports: entry?.files ?? [],
    recordings: entry?.recordings ?? [],
    sessionBased: consultations.length > 0,
  };
}

/** Sessions, reports and recordings together; reports and recordings count only in the older layout. */
export function episodeCount(entry: EpisodeEntry | undefined): number {
  const c = episodeContent(entry);
  return c.sessionBased ? c.consultations.length : c.reports.length + c.recordings.length;
}

export function firstCompany(person: PersonEntry): string | null {
  const first = person.companies?.[0];
  return typeof first === 'string' && first !== '' ? first : first == null ? null : String(first);
}

/** The badge of a clinical correspondence report, or null for any other report. */
export function correspondenceFrom(meta: { report_type?: string | null; author_specialty?: string | null; author_name?: string | null } | undefined): string | null {
  if (meta?.report_type !== 'clinical_correspondence') return null;
  const s = meta.author_specialty || '';
  const n = meta.author_name || '';
  if (s && n) return `${s} — ${n}`;
  return s || n || 'external';
}
