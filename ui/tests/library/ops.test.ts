import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as ops from '../../src/library/libraryOps';
import type { Working } from '../../src/library/libraryOps';
import { applyVaultLibrary, initialLibrary, libraryDocument, processedForSave } from '../../src/library/libraryState';
import { defaultSpecialties } from '../../src/specialties/librarySpecialties';

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

function working(over: Partial<Working> = {}): Working {
  return {
    snippets: [{ id: 's1', name: 'greeting', content: 'Hi', categories: ['report'] }],
    templates: [
      { id: 't1', name: 'Intake', content: '---\ncategories: [report]\n---\nBody {{person_name}}', categories: ['report'] },
      { id: 't2', name: 'Letter', content: 'Dear', categories: [] },
    ],
    categories: ['report', 'letter'],
    categoryDescriptions: { report: 'Reports' },
    professionTypes: ['Coach'],
    specialties: [
      { name: 'Occupational Medicine', icon: 'Stethoscope', hasEpisodes: true, alwaysCreate: true, isPrimary: true },
      { name: 'Cardiology', icon: 'Heart', hasEpisodes: true, alwaysCreate: false },
    ],
    inputTemplates: [
      { id: 'd1', name: 'A', content: '', field: 'patient_details', isDefault: true },
      { id: 'd2', name: 'B', content: '', field: 'patient_details', isDefault: false },
      { id: 'o1', name: 'C', content: '', field: 'doctor_input', isDefault: true },
    ],
    pipelines: [
      {
        id: 'p1',
        name: 'Check',
        description: '',
        categories: [],
        steps: [
          { id: 'a', name: 'A', type: 'llm', systemPrompt: '', userPromptTemplate: '' },
          { id: 'b', name: 'B', type: 'llm', systemPrompt: '', userPromptTemplate: '' },
        ],
      },
    ],
    selectedTemplateId: 't1',
    systemPrompt: 'S',
    dossierQaPrompt: 'D',
    summarySystemPrompt: 'SS',
    summaryUserPrompt: 'SU',
    editingSnippetId: null,
    editingTemplateId: null,
    editingPipelineId: null,
    ...over,
  };
}

describe('working-copy operations', () => {
  it.each<[string, (w: Working) => Working, (w: Working) => unknown, unknown]>([
    ['a reserved snippet name is refused', (w) => ops.updateSnippet(w, 's1', { name: 'transcription' }), (w) => w.snippets[0].name, 'greeting'],
    ['a reserved template name is refused', (w) => ops.updateTemplate(w, 't1', { name: 'person_name' }), (w) => w.templates[0].name, 'Intake'],
    ['another name is taken', (w) => ops.updateSnippet(w, 's1', { name: 'hello' }), (w) => w.snippets[0].name, 'hello'],
    ['the last template stays', (w) => ops.deleteTemplate(ops.deleteTemplate(w, 't2'), 't1'), (w) => w.templates.map((t) => t.id), ['t1']],
    ['the last input template of a field stays', (w) => ops.deleteInputTemplate(w, 'o1'), (w) => w.inputTemplates.length, 3],
    [
      'deleting the default input template hands the flag on within its field',
      (w) => ops.deleteInputTemplate(w, 'd1'),
      (w) => w.inputTemplates.map((t) => [t.id, t.isDefault]),
      [['d2', true], ['o1', true]],
    ],
    [
      'a default is set within its field only',
      (w) => ops.setDefaultInputTemplate(w, 'd2'),
      (w) => w.inputTemplates.map((t) => t.isDefault),
      [false, true, true],
    ],
    ['the last pipeline step stays', (w) => ops.deletePipelineStep(ops.deletePipelineStep(w, 'p1', 'a'), 'p1', 'b'), (w) => w.pipelines[0].steps.map((s) => s.id), ['b']],
    ['a step moves down', (w) => ops.movePipelineStep(w, 'p1', 'a', 'down'), (w) => w.pipelines[0].steps.map((s) => s.id), ['b', 'a']],
    ['no step moves past the top', (w) => ops.movePipelineStep(w, 'p1', 'a', 'up'), (w) => w.pipelines[0].steps.map((s) => s.id), ['a', 'b']],
    [
      'an emptied optional step field is removed',
      (w) => ops.updatePipelineStep(ops.updatePipelineStep(w, 'p1', 'a', { stopIf: 'X' }), 'p1', 'a', { stopIf: '' }),
      (w) => 'stopIf' in w.pipelines[0].steps[0],
      false,
    ],
    ['a category is trimmed, lower-cased and kept once', (w) => ops.addCategory(ops.addCategory(w, ' Notes '), 'NOTES'), (w) => w.categories, ['report', 'letter', 'notes']],
    ['a profession type keeps its case and is kept once', (w) => ops.addProfessionType(w, ' coach '), (w) => w.professionTypes, ['Coach']],
    [
      'a domain differing only in case is not added, its category still is',
      (w) => ops.addSpecialty(w, 'cardiology'),
      (w) => [w.specialties.length, w.categories.includes('cardiology'), w.categoryDescriptions.cardiology],
      [2, true, 'Templates and snippets for cardiology'],
    ],
    [
      'a domain is added trimmed, with its icon or FileText, and its category described',
      (w) => ops.addSpecialty(ops.addSpecialty(w, '  Sports Medicine ', 'Dumbbell'), 'Lab'),
      (w) => [w.specialties.slice(2), w.categories.slice(2), w.categoryDescriptions['sports medicine']],
      [
        [
          { name: 'Sports Medicine', icon: 'Dumbbell', hasEpisodes: true, alwaysCreate: false },
          { name: 'Lab', icon: 'FileText', hasEpisodes: true, alwaysCreate: false },
        ],
        ['sports medicine', 'lab'],
        'Templates and snippets for Sports Medicine',
      ],
    ],
    ['a blank domain name adds nothing', (w) => ops.addSpecialty(w, '   '), (w) => [w.specialties.length, w.categories.length], [2, 2]],
    [
      'a domain name the vault refuses as a folder is not added, nor its category',
      (w) => ops.addSpecialty(w, 'Sub/Dir'),
      (w) => [w.specialties.length, w.categories.includes('sub/dir')],
      [2, false],
    ],
    [
      'a reset restores the list a new vault starts with',
      (w) => ops.resetSpecialties(w),
      (w) => [w.specialties.length, w.specialties.filter((d) => d.isPrimary).map((d) => d.name), w.specialties.some((d) => d.name === 'Cardiology')],
      [defaultSpecialties().length, ['Occupational Medicine'], true],
    ],
    [
      'deleting the primary domain makes another primary',
      (w) => ops.deleteSpecialty(w, 0),
      (w) => w.specialties.map((d) => [d.name, d.isPrimary, d.alwaysCreate]),
      [['Cardiology', true, true]],
    ],
    ['a copied snippet is named -copy and edited', (w) => ops.copySnippet(w, 's1'), (w) => [w.snippets[1].name, w.editingSnippetId === w.snippets[1].id], ['greeting-copy', true]],
    [
      'a copied pipeline gets new step ids',
      (w) => ops.copyPipeline(w, 'p1'),
      (w) => [w.pipelines[1].name, w.pipelines[1].steps.some((s) => s.id === 'a')],
      ['Check (Copy)', false],
    ],
    ['a prompt resets to the generic text', (w) => ops.resetPrompt(w, 'summaryUserPrompt'), (w) => w.summaryUserPrompt, 'Summarise the following session transcription:\n\n{{transcription}}'],
  ])('%s', (_name, run, read, expected) => {
    const before = working();
    const snapshot = structuredClone(before);
    expect(read(run(before))).toEqual(expected);
    expect(before).toEqual(snapshot);
  });

  it('renames a category everywhere, rewriting template front matter', () => {
    const w = ops.renameCategory(working(), 'report', ' Letters ');
    expect(w.categories).toEqual(['letters', 'letter']);
    expect(w.categoryDescriptions).toEqual({ letters: 'Reports' });
    expect(w.snippets[0].categories).toEqual(['letters']);
    expect(w.templates[0].content).toContain('categories: [letters]');
    expect(w.templates[0].categories).toEqual(['letters']);
  });

  it('deletes a category from templates, snippets and descriptions', () => {
    const w = ops.deleteCategory(working(), 'report');
    expect(w.categories).toEqual(['letter']);
    expect(w.categoryDescriptions).toEqual({});
    expect(w.snippets[0].categories).toEqual([]);
    expect(w.templates[0].content).toContain('categories: []');
  });

  it('keeps only the first of two primary domains on save', () => {
    const w = working();
    w.specialties[1].isPrimary = true;
    expect(processedForSave(w).specialties.map((d) => Boolean(d.isPrimary))).toEqual([true, false]);
  });
});

describe('library import', () => {
  it.each([
    [[1], 'Invalid file: expected a JSON object'],
    [null, 'Invalid file: expected a JSON object'],
    [{ version: '3.0' }, 'Invalid library file: missing expected fields (templates, snippets, systemPrompt, or pipelines)'],
    [{ templates: [{ id: 't', name: 'T', content: '' }] }, 'Invalid library file. Must contain templates and snippets.'],
    [{ templates: [{ name: 'no id' }], snippets: [] }, 'Invalid library file. Must contain templates and snippets.'],
  ])('refuses %j', (doc, message) => {
    expect(ops.libraryImportProblem(doc)).toBe(message);
  });

  it('round-trips an export of the working copy', () => {
    const w = working();
    const doc = JSON.parse(JSON.stringify(libraryDocument(w)));
    expect(ops.libraryImportProblem(doc)).toBeNull();
    const into = working({ snippets: [], templates: [{ id: 'x', name: 'X', content: '' }], pipelines: [], systemPrompt: 'other' });
    const next = ops.applyLibraryImport(into, doc);
    expect(next.snippets).toEqual(w.snippets);
    expect(next.templates.map((t) => [t.id, t.content, t.categories])).toEqual(w.templates.map((t) => [t.id, t.content, t.categories]));
    expect(next.pipelines).toEqual(w.pipelines);
    expect(next.systemPrompt).toBe('S');
    expect(next.selectedTemplateId).toBe('t1');
  });

  it('adds only new categories after the current ones', () => {
    const next = ops.applyLibraryImport(working(), { templates: [{ id: 'n', name: 'N', content: '' }], snippets: [], categories: ['qa', 'report'] });
    expect(next.categories).toEqual(['report', 'letter', 'qa']);
  });
});

describe('library from web storage and the vault', () => {
  it.each([
    ['no stored copy', null, defaultSpecialties().length],
    ['a broken copy', '{', defaultSpecialties().length],
    ['a copy that is not a list', '{"name":"x"}', defaultSpecialties().length],
    ['an empty list', '[]', defaultSpecialties().length],
    ['a list of no domains', '[1, null, {"icon":"Heart"}]', defaultSpecialties().length],
    ['a stored list', '[{"name":"Only"}, 7]', 1],
  ])('starts the domains from %s', (_what, raw, count) => {
    if (raw !== null) localStorage.setItem('ov_specialties', raw);
    const domains = initialLibrary(localStorage).specialties;
    expect(domains).toHaveLength(count);
    expect(domains.filter((d) => d.isPrimary)).toHaveLength(1);
  });

  it('appends the built-in snippet unless a stored one has its name', () => {
    localStorage.setItem('ov_snippets', JSON.stringify([{ id: 'mine', name: 'mine', content: '' }]));
    expect(initialLibrary(localStorage).snippets.map((s) => s.name)).toEqual(['mine', 'medical_jargon']);
    localStorage.setItem('ov_snippets', JSON.stringify([{ id: 'other', name: 'medical_jargon', content: '' }]));
    expect(initialLibrary(localStorage).snippets.map((s) => s.id)).toEqual(['other']);
  });

  it('keeps stored templates for an empty vault list and empties snippets for an empty one', () => {
    const saved = { ...working(), editingSnippetId: undefined } as unknown as ReturnType<typeof initialLibrary>;
    const next = applyVaultLibrary(JSON.stringify({ templates: [], snippets: [] }), saved, false)!;
    expect(next.templates.map((t) => t.id)).toEqual(['t1', 't2']);
    expect(next.snippets).toEqual([]);
  });
});
