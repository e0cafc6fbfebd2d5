// The pure rules of the episode dialogs and the item actions.
import type { MoveTarget } from './types';
import type { PersonEntry } from '../vault/types';

/** The folder an episode gets when its first sick day changes, or null when it keeps its name. */
export function episodeNameForFirstDay(current: string, firstDay: string, preventative: boolean): string | null {
  if (preventative || firstDay === '') return null;
  const parts = current.split('_');
  if (parts[0] !== 'Episode' || parts.length < 2) return null;
  const rest = parts.length >= 3 ? `_${parts.slice(2).join('_')}` : '';
  const next = `Episode_${firstDay}${rest}`;
  return next === current ? null : next;
}

function episodeNames(entry: PersonEntry | undefined, specialty: string): string[] {
  const s = entry?.specialties?.[specialty];
  return s?.type === 'episodes' ? Object.keys(s.episodes ?? {}) : [];
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Destination domains: sorted; an episode cannot stay in its own domain, a report can. */
export function moveDomainChoices(target: MoveTarget, entry: PersonEntry | undefined): string[] {
  const all = Object.keys(entry?.specialties ?? {}).sort(byText);
  return target.kind === 'episode' ? all.filter((s) => s !== target.fromSpecialty) : all;
}

/** Destination episodes of a report in the chosen domain, without the one it lies in. */
export function moveEpisodeChoices(target: MoveTarget, entry: PersonEntry | undefined, toSpecialty: string): string[] {
  if (target.kind !== 'report' || toSpecialty === '') return [];
  const names = episodeNames(entry, toSpecialty).sort(byText);
  return toSpecialty === target.fromSpecialty ? names.filter((e) => e !== target.fromEpisode) : names;
}

export interface LinkCandidates {
  specialty: string;
  episodes: string[];
}

/** Episodes a link may point at: every episode of the person but the dialog's own, in the index's order. */
export function linkCandidates(entry: PersonEntry | undefined, specialty: string, episode: string): LinkCandidates[] {
  const out: LinkCandidates[] = [];
  for (const s of Object.keys(entry?.specialties ?? {})) {
    const episodes = episodeNames(entry, s).filter((e) => !(s === specialty && e === episode));
    if (episodes.length > 0) out.push({ specialty: s, episodes });
  }
  return out;
}

/** The move and update failure text: an error's message, a text as it is, else the error as JSON. */
export function plainErrorMessage(e: unknown): string {
  if (typeof e === 'object' && e !== null && 'message' in e) return String((e as { message: unknown }).message);
  if (typeof e === 'string') return e;
  return JSON.stringify(e);
}

/** The consultation date a report's file name carries: "YYYYMMDD…" or "YYYY-MM-DD…", else null. */
export function reportFormDate(filename: string): string | null {
  const name = filename.endsWith('.md') ? filename.slice(0, -3) : filename;
  const digits = /^(\d{4})(\d{2})(\d{2})/.exec(name);
  if (digits) return `${digits[1]}-${digits[2]}-${digits[3]}`;
  const dashed = /^(\d{4}-\d{2}-\d{2})/.exec(name);
  return dashed ? dashed[1] : null;
}

/** The extracted text saved as it came keeps the extraction's provenance; edited, it has none. */
export function extractionProvenance(content: string, extraction: { markdown: string; modelProfile?: string | null } | null) {
  const unedited = extraction !== null && content === extraction.markdown && Boolean(extraction.modelProfile);
  return unedited ? { module: 'core', modelProfile: extraction!.modelProfile! } : { module: null, modelProfile: null };
}

export interface ExtractedDocument {
  markdown: string;
  filePath: string;
  fileName: string;
  modelProfile?: string | null;
}

export interface LetterFields {
  date: string;
  authorSpecialty: string;
  authorName: string;
  content: string;
}

/** The save_report arguments of a colleague's letter filed under the host domain. */
export function correspondenceReport(
  at: { patient: string; hostSpecialty: string; episode: string },
  f: LetterFields,
  attachment: string | null,
  extraction: ExtractedDocument | null,
  vaultPath: string | null,
) {
  const author = f.authorName.trim();
  return {
    title: `Clinical correspondence — ${f.authorSpecialty}${f.authorName !== '' ? ` (${f.authorName})` : ''}`,
    content: f.content,
    reportType: 'clinical_correspondence',
    patientName: at.patient,
    episodeName: at.episode,
    specialty: at.hostSpecialty,
    vaultPath,
    reportDate: f.date,
    authorSpecialty: f.authorSpecialty.trim(),
    authorName: author === '' ? null : author,
    attachmentFilename: attachment,
    ...extractionProvenance(f.content, extraction),
  };
}

export interface HistoryFields {
  date: string;
  source: string;
  content: string;
}

/** The save_report arguments of a person's medical history. */
export function historyReport(
  at: { patient: string; hostSpecialty: string; episode: string },
  f: HistoryFields,
  attachment: string | null,
  extraction: ExtractedDocument | null,
  vaultPath: string | null,
) {
  const source = f.source.trim();
  return {
    title: `Medical history${f.source !== '' ? ` — ${f.source}` : ''}`,
    content: f.content,
    reportType: 'medical_history',
    patientName: at.patient,
    episodeName: at.episode,
    specialty: at.hostSpecialty,
    vaultPath,
    reportDate: f.date,
    authorName: source === '' ? null : source,
    displayFilename: 'Medical history',
    attachmentFilename: attachment,
    ...extractionProvenance(f.content, extraction),
  };
}
