// Placeholder completion for the library's editors: after "{{" it offers the
// person data fields, then every snippet and template by name.
import { autocompletion, type Completion, type CompletionContext } from '@codemirror/autocomplete';
import type { Extension } from '@codemirror/state';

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

function source(ctx: CompletionContext) {
  const typed = ctx.matchBefore(/\{\{[\w\- ]*/);
  if (!typed) return null;
  const after = ctx.state.sliceDoc(ctx.pos, ctx.pos + 2);
  return {
    from: typed.from,
    to: after === '}}' ? ctx.pos + 2 : ctx.pos,
    options: placeholderOptions(),
    validFor: /^\{\{[\w\- ]*$/,
  };
}

export const placeholderCompletion: Extension = autocompletion({ override: [source] });
