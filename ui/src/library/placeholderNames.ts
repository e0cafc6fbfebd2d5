// The names the library's placeholder completion offers. Kept apart from the
// completion itself, which loads with the editor, so the dialog can set them
// without pulling the editor into the first chunk.
import type { Completion } from '@codemirror/autocomplete';

export const PERSON_FIELDS = [
  'person_name', 'person_data', 'person_history', 'person_details', 'case_details', 'professional_input',
  'professional_name', 'date_of_birth', 'company_name', 'first_sick_day_date', 'work', 'transcription', 'Language',
  'date', 'supervisor', 'patient_name', 'patient_data', 'patient_history', 'opmerking', 'opmerking_arts', 'nameCompanyDoctor',
] as const;

let names: { snippets: readonly string[]; templates: readonly string[] } = { snippets: [], templates: [] };

/** The library's names the editors offer; the dialog sets them as its working copy changes. */
export function setCompletionNames(snippets: readonly string[], templates: readonly string[]): void {
  names = { snippets, templates };
}

export function placeholderOptions(): Completion[] {
  const option = (label: string, detail: string, boost: number): Completion => ({ label: `{{${label}}}`, detail, boost });
  return [
    ...PERSON_FIELDS.map((f) => option(f, 'Person data field', 3)),
    ...names.snippets.map((s) => option(s, 'Custom snippet', 2)),
    ...names.templates.map((t) => option(t, 'Template', 1)),
  ];
}
