// What the prompt source and the buttons show: the hosted prompt's warnings,
// the picker's groups, the session-document line, the domain's category and
// the recorder's owner label.
import { describe, expect, it } from 'vitest';
import { freshFormData } from '../../src/prompts/formData';
import { categoryForDomain, pickerGroups, serverPromptWarnings, sessionDocumentLine } from '../../src/workspace/promptSource';
import { recordingOwnerLabel } from '../../src/workspace/formState';

describe('hosted prompt warnings', () => {
  const form = { ...freshFormData(), patient_name: 'Anna' };
  it.each([
    {
      name: 'on a local profile with an unlisted model, unmapped and body-only variables, all four in order',
      provider: 'ollama',
      selection: { promptId: 'p', model: 'gpt-x', variables: ['patient_name', 'shoe_size'], bodyOnlyVariables: ['mood'] },
      warnings: [
        'Server prompts run via a Orvane Cloud profile — the active profile uses "ollama", so Generate will use the local template instead. Switch profiles to use this prompt.',
        'Model "gpt-x" is not enabled on user keys (allowed: claude-opus-5, claude-opus-4-6, claude-opus-4-7, claude-opus-4-8, consult-oh) — the server may reject the call.',
        "Variables the form can't supply (sent empty): shoe_size, mood.",
        'Prompt body uses variables missing from its declared schema: mood (they are still sent).',
      ],
    },
    {
      name: 'on the cloud without a model',
      provider: 'orvane-cloud',
      selection: { promptId: 'p', model: null, variables: ['patient_name'], bodyOnlyVariables: [] },
      warnings: ['This prompt declares no model in its frontmatter — the server may reject the call.'],
    },
    { name: 'none for a clean selection', provider: 'Orvane-Cloud', selection: { promptId: 'p', model: 'consult-oh', variables: [], bodyOnlyVariables: [] }, warnings: [] },
  ])('$name', ({ provider, selection, warnings }) => {
    expect(serverPromptWarnings(selection, provider, form)).toEqual(warnings);
  });
});

describe('the picker and the buttons', () => {
  const templates = [
    { id: 'a', name: 'Intake', content: 'x', categories: ['report'] },
    { id: 'b', name: 'Letter', content: 'x', starred: true, categories: ['letter'] },
  ];
  const pipelines = [{ id: 'p', name: 'Beleid', description: '', categories: ['report'], steps: [], starred: false }];

  it('lists favourites first, then templates, then pipelines with their step count, within the category', () => {
    const withSteps = [{ ...pipelines[0], steps: [{ id: 's', name: 's', type: 'llm' as const, systemPrompt: '', userPromptTemplate: '' }] }];
    expect(pickerGroups(null, templates, withSteps).map((g) => [g.label, g.options.map((o) => o.label)])).toEqual([
      ['Favourites', ['Letter']],
      ['Templates', ['Intake']],
      ['Pipelines', ['Beleid (1 steps)']],
    ]);
    expect(pickerGroups('letter', templates, withSteps).map((g) => g.label)).toEqual(['Favourites']);
  });

  it.each([
    { labels: [], line: null },
    { labels: ['Letter to GP'], line: '+1 session document: Letter to GP' },
    { labels: ['A', 'B'], line: '+2 session documents: A, B' },
  ])('session documents $labels', ({ labels, line }) => {
    expect(sessionDocumentLine(labels)).toBe(line);
  });

  it('takes the category named like the domain, none for the primary domain', () => {
    expect(categoryForDomain('Psychology', 'Occupational Medicine', ['report', 'psychology'])).toBe('psychology');
    expect(categoryForDomain('Occupational Medicine', 'Occupational Medicine', ['occupational medicine'])).toBeNull();
  });

  it.each([
    { form: { is_private: true, patient_name: 'Private 2026-01-01 1000' }, label: 'Private session' },
    { form: { patient_name: '' }, label: 'Unassigned' },
    { form: { patient_name: 'Anna', first_sick_day_date: '2026-01-05', date: '2026-02-01' }, label: 'Anna — Episode 2026-01-05' },
    { form: { patient_name: 'Anna', first_sick_day_date: '', date: '2026-02-01' }, label: 'Anna — Episode 2026-02-01' },
    { form: { patient_name: 'Anna', is_preventative: true, first_sick_day_date: '2026-01-05', date: '2026-02-01' }, label: 'Anna — Preventive 2026-02-01' },
  ])('the recorder is owned by "$label"', ({ form, label }) => {
    expect(recordingOwnerLabel(form)).toBe(label);
  });
});
