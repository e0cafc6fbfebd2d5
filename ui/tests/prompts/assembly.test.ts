import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildBackgroundNotes, buildPrompts, composePrompt, composeSessionDocumentText, mergeSystemPrompts } from '../../src/prompts/build';
import { freshFormData } from '../../src/prompts/formData';
import {
  applyFrontmatterCategories,
  libraryBody,
  parseLibraryFrontmatter,
  setFrontmatterCategories,
} from '../../src/prompts/frontmatter';
import {
  isAllowedServerPromptModel,
  loadServerPromptSelection,
  mapServerPromptVariables,
  saveServerPromptSelection,
  SERVER_PROMPT_KEY,
} from '../../src/prompts/serverPrompt';

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('library front matter', () => {
  it.each([
    { text: '', frontmatter: null, body: '' },
    { text: 'plain', frontmatter: null, body: 'plain' },
    { text: '---\nno close', frontmatter: null, body: '---\nno close' },
    {
      text: `---  \ncategories: ["uwv_form", letter]\n# comment\nno colon\n: empty key\ndescription: 'Een: twee'\nauthor: a\nauthor: "b"\n---\nBody {{x}}\n`,
      frontmatter: { categories: ['uwv_form', 'letter'], description: 'Een: twee', author: 'b' },
      body: 'Body {{x}}\n',
    },
    { text: '---\ncategories: []\n---', frontmatter: { categories: [] }, body: '' },
    { text: '---\r\nk: v\r\n---\r\nbody', frontmatter: { k: 'v' }, body: 'body' },
  ])('parses $text', ({ text, frontmatter, body }) => {
    expect(parseLibraryFrontmatter(text)).toEqual({ frontmatter, body });
    expect(libraryBody(text)).toBe(body);
  });

  it('takes the categories of the block, else the template own', () => {
    const withList = applyFrontmatterCategories({ id: 't', name: 'T', content: "---\ncategories: ['a', b]\n---\nx", categories: ['old'] });
    expect(withList.categories).toEqual(['a', 'b']);
    expect(withList.frontmatter).toEqual({ categories: ['a', 'b'] });
    expect(applyFrontmatterCategories({ id: 't', name: 'T', content: '---\ncategories: a\n---\nx', categories: ['old'] }).categories).toEqual(['old']);
  });

  it.each([
    { text: 'body', cats: [], out: 'body' },
    { text: 'body', cats: ['a', 'b'], out: '---\ncategories: [a, b]\n---\nbody' },
    { text: '---\ndescription: d\n  categories: [x]\n---\nbody', cats: ['y'], out: '---\ndescription: d\ncategories: [y]\n---\nbody' },
    { text: '---\ndescription: d\n---\nbody', cats: [], out: '---\ndescription: d\ncategories: []\n---\nbody' },
  ])('writes categories $cats', ({ text, cats, out }) => {
    expect(setFrontmatterCategories(text, cats)).toBe(out);
  });
});

describe('prompts of one generation', () => {
  const data = { ...freshFormData(new Date(2026, 0, 2, 9, 5), undefined), patient_name: '[P001]', company_name: '[C001]' };

  it('puts the background notes before the hydrated system prompt', () => {
    const out = buildPrompts('Schrijf voor {{company_name}}', { name: 'T', content: 'Over {{patient_name}} op {{date}}' }, [], {
      ...data,
      company_notes: 'let op',
      supervisor_notes: 'vraag 1',
    });
    expect(out.userPrompt).toBe('Over [P001] op 2026-01-02');
    expect(out.systemPrompt).toBe(
      [
        '=== BACKGROUND NOTES ===',
        '## Company notes ([C001])',
        'let op',
        '',
        '## Supervisor notes — INSTRUCTIE',
        'De supervisor heeft hieronder aandachtspunten meegegeven. Schrijf het verslag eerst zoals normaal, en voeg daarna aan het EINDE van het verslag een aparte sectie toe met de exacte kop:',
        '',
        '### Wat de supervisor waarschijnlijk wil zien',
        '',
        'Adresseer in die sectie elk punt uit deze supervisor-notes, gericht op het huidige consult. Houd het bondig en concreet. Verwijs niet naar deze instructie zelf.',
        '',
        'Supervisor-notes:',
        'vraag 1',
        '=== END OF BACKGROUND NOTES ===',
        '',
        'Schrijf voor [C001]',
      ].join('\n'),
    );
  });

  it('has no frame without notes or memory', () => {
    expect(buildPrompts('sys', { name: 'T', content: 'u' }, [], data).systemPrompt).toBe('sys');
    expect(buildBackgroundNotes({ ...data, company_name: '' , company_notes: 'n' })).toBe('=== BACKGROUND NOTES ===\n## Company notes\nn\n=== END OF BACKGROUND NOTES ===');
  });

  it('orders the notes sections', () => {
    const notes = buildBackgroundNotes({ doctor_notes: 'd', arbodienst_notes: 'a', person_notes: 'p', patient_memory: 'm' });
    expect(notes.split('\n').filter((l) => l.startsWith('## '))).toEqual([
      '## Patient memory (AI-maintained case summary)',
      '## Person notes',
      '## Arbodienst notes',
      '## Doctor notes',
    ]);
  });

  it.each([
    { master: ' M ', domain: ' D ', out: 'M\n\nD' },
    { master: '', domain: 'D', out: 'D' },
    { master: 'M', domain: undefined, out: 'M' },
    { master: undefined, domain: undefined, out: '' },
  ])('merges master $master with domain $domain', ({ master, domain, out }) => {
    expect(mergeSystemPrompts(master, [{ name: 'Lab' }, { name: 'Cardio', systemPrompt: domain }], 'Cardio')).toBe(out);
  });

  it('composes the blocks that still exist', () => {
    const templates = [{ id: 't1', name: 'T', content: '---\ncategories: [a]\n---\nTemplate body' }];
    const snippets = [{ id: 's1', name: 'jargon', content: 'Terms' }, { id: 's2', name: 'empty', content: '' }];
    const blocks = [
      { sourceType: 'snippet' as const, sourceId: 's1' },
      { sourceType: 'template' as const, sourceId: 'gone' },
      { sourceType: 'snippet' as const, sourceId: 's2' },
      { sourceType: 'template' as const, sourceId: 't1' },
    ];
    expect(composePrompt(blocks, templates, snippets)).toEqual({ id: 'composed', name: 'Composed prompt', categories: [], content: 'Terms\n\nTemplate body' });
    expect(composeSessionDocumentText(blocks, templates, snippets)).toBe('{{jargon}}\n\n{{empty}}\n\nTemplate body');
  });
});

describe('fresh form', () => {
  it('starts with the local date and time and the remembered names', () => {
    localStorage.setItem('ov_last_doctor', 'dr. A');
    const form = freshFormData(new Date(2026, 0, 2, 0, 30));
    expect(form).toMatchObject({ date: '2026-01-02', appointment_datetime: '2026-01-02T00:30', nameCompanyDoctor: 'dr. A', supervisor: '', Language: 'Dutch', is_preventative: false });
  });
});

describe('hosted prompts', () => {
  it('maps the declared variables without regard to case', () => {
    const out = mapServerPromptVariables(
      { variables: ['DATE_OF_BIRTH', 'First_Sick_Day_Date', 'missing', 'person_data'], bodyOnlyVariables: ['missing', 'is_private'] },
      { date_of_birth: '1980-01-02', first_sick_day_date: '2026-01-01', is_preventative: true, patient_details: '## Demographics\n45', is_private: false },
    );
    expect(out).toEqual({
      variables: { DATE_OF_BIRTH: '1980-01-02', First_Sick_Day_Date: 'N.v.t. (Preventief)', missing: '', person_data: '45', is_private: 'false' },
      unmapped: ['missing'],
    });
  });

  it.each([
    { stored: null, read: null },
    { stored: 'not json', read: null },
    { stored: '{"promptId":""}', read: null },
    { stored: '{"promptId":7}', read: null },
    {
      stored: '{"promptId":"p1","model":3,"variables":["a",2],"bodyOnlyVariables":"x"}',
      read: { promptId: 'p1', model: null, variables: ['a', '2'], bodyOnlyVariables: [] },
    },
  ])('reads the stored selection $stored', ({ stored, read }) => {
    if (stored !== null) localStorage.setItem(SERVER_PROMPT_KEY, stored);
    expect(loadServerPromptSelection()).toEqual(read);
  });

  it('saves, removes, and logs a failed write', () => {
    const sel = { promptId: 'p', model: 'consult-oh', variables: [], bodyOnlyVariables: [] };
    saveServerPromptSelection(sel);
    expect(loadServerPromptSelection()).toEqual(sel);
    saveServerPromptSelection(null);
    expect(localStorage.getItem(SERVER_PROMPT_KEY)).toBeNull();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failing = { setItem: () => { throw new Error('full'); }, removeItem: () => {} };
    expect(() => saveServerPromptSelection(sel, failing)).not.toThrow();
    expect(warn).toHaveBeenCalledWith('Could not persist server prompt selection:', expect.any(Error));
  });

  it.each([
    ['claude-opus-5', true],
    ['consult-oh', true],
    ['claude-opus-4-5', false],
    [null, false],
  ])('model %s allowed: %s', (model, allowed) => {
    expect(isAllowedServerPromptModel(model)).toBe(allowed);
  });
});
