// How folder and file names of the vault are shown.

const DATE = String.raw`\d{4}-\d{2}-\d{2}`;
const episodeRe = new RegExp(`^(Episode|Preventief)_(${DATE})(?:_(${DATE}))?$`);

/** "Episode_2024-03-01" → "Episode 2024-03-01"; with a closing date "… — <date>". */
export function episodeDisplayName(folder: string): string {
  const m = episodeRe.exec(folder);
  if (!m) return folder;
  return m[3] ? `${m[1]} ${m[2]} — ${m[3]}` : `${m[1]} ${m[2]}`;
}

export const CONSULTATION_PREFIX = 'Consultation_';

/** The interface calls a consultation a session: "Consultation_2024-05-01" → "Session 2024-05-01". */
export function consultationDisplayName(folder: string): string {
  return folder.replace(CONSULTATION_PREFIX, 'Session ');
}

/** The date part of a consultation folder name. */
export function consultationDate(folder: string): string {
  return folder.startsWith(CONSULTATION_PREFIX) ? folder.slice(CONSULTATION_PREFIX.length) : folder;
}

const datedRe = /^(\d{4}-\d{2}-\d{2})_(.+)$/s;

/** Uploaded copies start with their date: "2024-05-01_scan.pdf" shows as "scan.pdf" dated 2024-05-01. */
export function splitDatedName(name: string): { display: string; date: string | null } {
  const m = datedRe.exec(name);
  return m ? { display: m[2], date: m[1] } : { display: name, date: null };
}

export type FileKind = 'note' | 'document' | 'image' | 'file';

const imageExt = new Set(['jpg', 'jpeg', 'png', 'gif', 'webp', 'bmp', 'tiff']);

export function fileKind(name: string): FileKind {
  const dot = name.lastIndexOf('.');
  const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
  if (ext === 'md') return 'note';
  if (ext === 'pdf') return 'document';
  if (imageExt.has(ext)) return 'image';
  return 'file';
}

export function isNoteFile(name: string): boolean {
  return name.toLowerCase().endsWith('.md');
}

/** Joins the vault path with folder and file names for the opener. */
export function vaultFilePath(vaultPath: string, ...parts: string[]): string {
  const sep = vaultPath.includes('\\') && !vaultPath.includes('/') ? '\\' : '/';
  const root = vaultPath.replace(/[\\/]+$/, '');
  return [root, ...parts].join(sep);
}
