// Small rules of the specialty, note and case dialogs, kept apart from the views.
import { FALLBACK_PRIMARY, specialtyOptions, type SpecialtyDefinition } from './specialtyList';

export interface PickItem {
  id: string;
  label: string;
  disabled?: boolean;
  disabledReason?: string;
}

/** "Add Domain": every library specialty, those the person already has disabled. */
export function addSpecialtyItems(specialties: readonly SpecialtyDefinition[], existing: Iterable<string>): PickItem[] {
  const have = new Set(existing);
  return specialtyOptions(specialties).map((o) =>
    have.has(o.value) ? { id: o.value, label: o.label, disabled: true, disabledReason: 'already exists' } : { id: o.value, label: o.label },
  );
}

/** "New Case": the specialties a case may involve; the primary working specialty is always involved. */
export function caseSpecialtyItems(specialties: readonly SpecialtyDefinition[]): PickItem[] {
  return specialtyOptions(specialties)
    .filter((o) => o.value !== FALLBACK_PRIMARY)
    .map((o) => ({ id: o.value, label: o.label }));
}

export function caseNotes(chosenSpecialties: readonly string[]): string | null {
  return chosenSpecialties.length > 0 ? `Involved specialties: ${chosenSpecialties.join(', ')}` : null;
}

/** A typed name wins over a chosen case; nothing at all means nothing to do. */
export function linkChoice(typedName: string, chosenId: string | undefined): { create: string } | { id: string } | null {
  const name = typedName.trim();
  if (name !== '') return { create: name };
  if (chosenId) return { id: chosenId };
  return null;
}

export function canConfirmLink(chosenId: string | undefined, caseCount: number): boolean {
  return Boolean(chosenId) || caseCount === 0;
}

export function caseRowKey(patient: string, caseId: string): string {
  return `${patient}_case_${caseId}`;
}

export const NOTE_TITLE_REQUIRED = 'Please enter a title for the note.';

/** The trimmed title to save, or the refusal shown before any command is sent. */
export function noteTitle(title: string): { ok: true; title: string } | { ok: false; error: string } {
  const t = title.trim();
  return t === '' ? { ok: false, error: NOTE_TITLE_REQUIRED } : { ok: true, title: t };
}

/** Error lines of the file view: a text as it came, else the action's own fallback. */
export function inlineError(error: unknown, fallback: string): string {
  return typeof error === 'string' ? error : fallback;
}
