// A person's todo.md in the report editor. The text it was opened from is kept,
// so that a save never overwrites items another flow appended meanwhile.
import type { VaultPath } from '../specialties/api';
import { readTodoFile, saveTodoFile } from './api';
import { todoTemplate } from './rules';

export const TODO_CHANGED =
  'todo.md was changed elsewhere since it was opened, so your text was not saved (that would drop the new items). Open todo.md again and redo your change.';

// The file's text as last read or written through the editor, by vault and person; null: no file then.
const bases = new Map<string, string | null>();
const keyOf = (patient: string, vaultPath: VaultPath) => `${vaultPath || ''}\u0000${patient}`;

export function rememberTodoBase(patient: string, text: string | null, vaultPath: VaultPath): void {
  bases.set(keyOf(patient, vaultPath), text);
}

/** The file's text for the editor: the file, or the template without creating it. */
export async function loadTodoFile(patient: string, vaultPath: VaultPath): Promise<string> {
  const text = await readTodoFile(patient, vaultPath);
  rememberTodoBase(patient, text, vaultPath);
  return text ?? todoTemplate(patient);
}

/**
 * Saves the editor's todo.md unless the file changed on disk since it was
 * opened (or last saved); then it throws TODO_CHANGED and writes nothing.
 * A file opened some other way is saved as it stands.
 */
export async function saveTodoFileChecked(patientName: string, content: string, vaultPath: VaultPath): Promise<void> {
  const key = keyOf(patientName, vaultPath);
  if (bases.has(key)) {
    const base = bases.get(key) ?? null;
    const disk = await readTodoFile(patientName, vaultPath);
    if (disk !== base && disk !== content) throw new Error(TODO_CHANGED);
  }
  await saveTodoFile(patientName, content, vaultPath);
  bases.set(key, content);
}

/** Whether the editor shows this person's to-do file: the open document without an episode. */
export const isTodoOnScreen = (report: { patient: string; episode: string; filename: string } | null, patient?: string) =>
  !!report && report.filename === 'todo.md' && report.episode === '' && (patient === undefined || report.patient === patient);

/**
 * After an item was appended to the file on screen: an unedited screen shows
 * the file again; an edited one keeps its text, with the item merged in by
 * `merge`, and takes the new file as its base.
 */
export async function followAppend(
  patient: string,
  vaultPath: VaultPath,
  screen: string,
  merge: (screen: string) => string,
): Promise<string> {
  const key = keyOf(patient, vaultPath);
  const before = bases.get(key);
  const disk = await readTodoFile(patient, vaultPath);
  bases.set(key, disk);
  const unedited = before === undefined || screen === (before ?? todoTemplate(patient));
  return unedited ? (disk ?? screen) : merge(screen);
}

const QUICK_NOTES = /^#+\s*quick notes\s*$/i;

/** The quick to-do in the editor's text: at the end of its "Quick notes" section, or in a new one. */
export function insertQuickTodoIntoText(text: string, line: string): string {
  const lines = text.split('\n');
  const at = lines.findIndex((l) => QUICK_NOTES.test(l.trim()));
  if (at < 0) return `${text.trimEnd()}\n\n## Quick notes\n${line}\n`;
  let end = lines.findIndex((l, i) => i > at && l.trim().startsWith('#'));
  if (end < 0) end = lines.length;
  while (end > at + 1 && lines[end - 1].trim() === '') end--;
  lines.splice(end, 0, line);
  return lines.join('\n');
}
