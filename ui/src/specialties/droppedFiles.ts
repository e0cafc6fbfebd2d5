// The rules of documents dropped onto the window: what each file is, where
// the import may file it, and what it says about the files and the outcome.
import type { RefusedFile } from '../bridge';
import { errorText } from '../shared/errorText';
import { specialtyOptions, type SpecialtyDefinition, type SpecialtyOption } from './specialtyList';
import type { VaultIndexLike } from './targets';

export interface DroppedFile {
  path: string;
  name: string;
  extension: string;
  canExtractText: boolean;
  isImaging: boolean;
}

const READABLE = new Set(['pdf', 'png', 'jpg', 'jpeg', 'gif', 'webp']);
const IMAGING = new Set(['dcm', 'dicom', 'nii', 'ima']);

export function describeDroppedFile(path: string): DroppedFile {
  const name = path.split(/[/\\]/).pop() || path;
  const dot = name.lastIndexOf('.');
  const extension = dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
  return {
    path,
    name,
    extension,
    canExtractText: READABLE.has(extension),
    isImaging: IMAGING.has(extension) || name.toLowerCase().endsWith('.nii.gz'),
  };
}

/** The report title of a document's text: its name without the last extension, "_" and "-" as blanks. */
export function importedTitle(name: string): string {
  const stem = name.replace(/\.[^.]+$/, '').trim();
  if (stem === '') return 'Imported document';
  return stem.replace(/[_-]+/g, ' ').replace(/\s+/g, ' ');
}

export interface ImportTarget {
  patient: string;
  specialty: string;
  episode: string;
}

export const dialogTitle = (count: number) => (count === 1 ? 'Save this file?' : `Save ${count} files?`);

/** The person folders of the vault, sorted. */
export function personChoices(index: VaultIndexLike): string[] {
  return Object.keys(index).sort((a, b) => a.localeCompare(b));
}

/** The library's domains in dropdown order; the index's folders of the person do not narrow them. */
export function domainChoices(specialties: readonly SpecialtyDefinition[]): SpecialtyOption[] {
  return specialtyOptions(specialties);
}

/** The episodes of that person and domain the index holds, newest name first. */
export function episodeChoices(index: VaultIndexLike, patient: string, specialty: string): string[] {
  const entry = index[patient]?.specialties?.[specialty] as { episodes?: Record<string, unknown> } | undefined;
  const episodes = entry?.episodes;
  return episodes ? Object.keys(episodes).sort((a, b) => (a < b ? 1 : a > b ? -1 : 0)) : [];
}

export const NO_EPISODES = 'No episodes here yet — create one first, or pick a different domain.';

/** The notice about the files whose text cannot be read; null when every file can be read. */
export function unreadableNotice(files: readonly DroppedFile[]): string | null {
  const stored = files.filter((f) => !f.canExtractText);
  if (stored.length === 0) return null;
  if (stored.every((f) => f.isImaging)) {
    return stored.length === 1
      ? `${stored[0].name} is imaging — it will be stored, but no text can be read from it.`
      : `${stored.length} imaging files will be stored, but no text can be read from them.`;
  }
  return stored.length === 1 ? `${stored[0].name} will be stored without text extraction.` : `${stored.length} files will be stored without text extraction.`;
}

export interface ImportOutcome {
  stored: number;
  read: number;
  total: number;
  problems: string[];
}

export function outcomeNotice(o: ImportOutcome): { message: string; type: 'success' | 'warning' | 'error' } {
  if (o.problems.length > 0) {
    return { message: `Saved ${o.stored} of ${o.total}. Problems: ${o.problems.join('; ')}`, type: o.stored > 0 ? 'warning' : 'error' };
  }
  const read = o.read > 0 ? `, read text from ${o.read}` : '';
  return { message: `Saved ${o.stored} file${o.stored === 1 ? '' : 's'}${read}`, type: 'success' };
}

/** The import's problem of each dropped file that could not be taken. */
export const refusedProblems = (refused: readonly RefusedFile[]) => refused.map((r) => `${r.name}: ${errorText(r.error)}`);

/** The outcome with the dropped files that never reached the import counted in. */
export function withRefused(o: ImportOutcome, refused: readonly RefusedFile[]): ImportOutcome {
  return { ...o, total: o.total + refused.length, problems: [...refusedProblems(refused), ...o.problems] };
}

/** The notice of dropped files that could not be taken, for a drop that no import handles. */
export const refusedNotice = (refused: readonly RefusedFile[]) => `Could not take ${refusedProblems(refused).join('; ')}`;
