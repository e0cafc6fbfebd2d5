// Small rules of the domain, note and case dialogs, kept apart from the views.
import { domainOptions, FALLBACK_PRIMARY, type Domain } from './domainList';

export interface PickItem {
  id: string;
  label: string;
  disabled?: boolean;
  disabledReason?: string;
}

/** "Add Domain": every library domain, those the person already has disabled. */
export function addDomainItems(domains: readonly Domain[], existing: Iterable<string>): PickItem[] {
  const have = new Set(existing);
  return domainOptions(domains).map((o) =>
    have.has(o.value) ? { id: o.value, label: o.label, disabled: true, disabledReason: 'already exists' } : { id: o.value, label: o.label },
  );
}

/** "New Case": the domains a case may involve; the primary working domain is always involved. */
export function caseDomainItems(domains: readonly Domain[]): PickItem[] {
  return domainOptions(domains)
    .filter((o) => o.value !== FALLBACK_PRIMARY)
    .map((o) => ({ id: o.value, label: o.label }));
}

export function caseNotes(chosenDomains: readonly string[]): string | null {
  return chosenDomains.length > 0 ? `Involved specialties: ${chosenDomains.join(', ')}` : null;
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
