import { describe, expect, it } from 'vitest';
import {
  buildDossierContext,
  buildQuestionPrompt,
  buildSystemPrompt,
  formatConversationHistory,
  withoutBirthDate,
  type DossierContextItem,
} from '../../src/dossier/prompt';
import { itemQuestion, departmentQuestion } from '../../src/dossier/targets';
import { flattenDepartments, referralOrder } from '../../src/dossier/useDialogData';
import type { CompanyMetadata } from '../../src/companies/types';

/** An item whose piece ("--- path ---\n" + content) is `size` units long. */
function sized(path: string, size: number): DossierContextItem {
  const head = `--- ${path} ---\n`.length;
  return { path, content: 'x'.repeat(size - head) };
}

describe('buildDossierContext', () => {
  const a = sized('E/20250101 A.md', 40);
  const b = sized('E/20250201 B.md', 50);
  const c = sized('E/20250301 C.md', 30);
  const piece = (i: DossierContextItem) => `--- ${i.path} ---\n${i.content}`;

  it.each([
    { name: 'everything fits', items: [a, b, c], budget: 126, text: [a, b, c].map(piece).join('\n\n'), truncated: false },
    {
      name: 'the newest two of 40, 50 and 30 within 100',
      items: [a, b, c],
      budget: 100,
      text: `[Note: 1 older report(s) omitted due to context length limit]\n\n${piece(b)}\n\n${piece(c)}`,
      truncated: true,
    },
    {
      // The listing order is not the age order: the dates in the file names decide.
      name: 'the dates decide what is newest, not the listing',
      items: [c, a, b],
      budget: 100,
      text: `[Note: 1 older report(s) omitted due to context length limit]\n\n${piece(b)}\n\n${piece(c)}`,
      truncated: true,
    },
    { name: 'not even the newest fits', items: [a, b, c], budget: 20, text: '[Note: 3 older report(s) omitted due to context length limit]\n\n', truncated: true },
    { name: 'no reports', items: [], budget: 10, text: '', truncated: false },
  ])('$name', ({ items, budget, text, truncated }) => {
    expect(buildDossierContext(items, budget)).toEqual({ contextString: text, truncated });
  });

  it('orders dashed and plain dates together, undated first, then by path', () => {
    const items = [
      { path: 'P/OM/E2/Reports/2025-03-01_consult.md', content: '3' },
      { path: 'P/OM/E1/Reports/notes.md', content: '0' },
      { path: 'P/Cardio/E/Reports/202501151200 Letter.md', content: '2' },
      { path: 'P/OM/E1/Reports/20250115_1000 Consult.md', content: '1' },
      { path: 'P/OM/E1/Reports/2025-0401 odd.md', content: '00' },
    ];
    const order = buildDossierContext(items, 1000).contextString.split('\n\n').map((p) => p.split('\n')[1]);
    expect(order).toEqual(['00', '0', '2', '1', '3']);
  });

  it('counts UTF-16 units', () => {
    const emoji = { path: 'a', content: '😀' }; // piece "--- a ---\n😀": 10 + 2 units
    expect(buildDossierContext([emoji], 14).truncated).toBe(false);
    expect(buildDossierContext([emoji], 13).truncated).toBe(true);
  });
});

describe('formatConversationHistory and the user prompt', () => {
  const history = [
    { question: 'First?', answer: 'One.\nTwo.' },
    { question: 'Second?', answer: 'Three.' },
  ];

  it('numbers the questions and answers from 1', () => {
    expect(formatConversationHistory([])).toBe('');
    expect(formatConversationHistory(history)).toBe(
      [
        '=== EARLIER IN THIS CONVERSATION ===',
        'These are the previous questions and answers in this session. Use them as context so follow-up questions are understood correctly.',
        '',
        'Q1: First?',
        '',
        'A1: One.\nTwo.',
        '',
        'Q2: Second?',
        '',
        'A2: Three.',
        '=== END OF CONVERSATION SO FAR ===',
      ].join('\n'),
    );
  });

  it.each([
    { name: 'a first question', history: [], recipient: null, tail: ['', 'Question: Why?'] },
    {
      name: 'a follow-up',
      history: history.slice(0, 1),
      recipient: null,
      tail: ['', formatConversationHistory(history.slice(0, 1)), '', 'Follow-up question: Why?'],
    },
    {
      name: 'a full recipient',
      history: [],
      recipient: {
        orgName: 'Fysio Noord',
        orgContact: { address: 'Laan 1', postalCode: '1234 AB', city: 'Delft', phone: '015', email: 'a@b.nl' },
        professional: { name: 'K. Smit', title: 'Fysiotherapeut', bigRegistration: '123', specializations: ['Rug', 'Nek'] },
      },
      tail: [
        '', '=== REFERRAL RECIPIENT ===', 'Organisation: Fysio Noord', 'Address: Laan 1', 'Location: 1234 AB Delft', 'Phone: 015',
        'Email: a@b.nl', 'Professional: K. Smit', 'Title: Fysiotherapeut', 'BIG registration: 123', 'Specialisations: Rug, Nek',
        '=== END OF REFERRAL RECIPIENT ===', '', 'Question: Why?',
      ],
    },
    {
      name: 'an organisation with only a city',
      history: [],
      recipient: { orgName: 'Fysio Noord', orgContact: { city: 'Delft', phone: '' }, professional: { name: 'K. Smit', specializations: [] } },
      tail: ['', '=== REFERRAL RECIPIENT ===', 'Organisation: Fysio Noord', 'Location: Delft', 'Professional: K. Smit', '=== END OF REFERRAL RECIPIENT ===', '', 'Question: Why?'],
    },
    { name: 'a recipient without organisation or professional', history: [], recipient: { orgContact: { city: 'Delft' } }, tail: ['', 'Question: Why?'] },
  ])('$name', ({ history: h, recipient, tail }) => {
    expect(buildQuestionPrompt('CTX', h, recipient, '  Why?  ')).toBe(['=== CONSULTATION REPORTS ===', 'CTX', '=== END OF REPORTS ===', ...tail].join('\n'));
  });
});

describe('buildSystemPrompt', () => {
  const notes = { companyNotes: 'C.', companyName: 'Bouw BV', personNotes: 'P.', serviceNotes: 'S.', serviceName: 'Arbo' };
  const all = { company: true, person: true, service: true };
  it.each([
    { name: 'no notes', notes: {}, use: all, withNames: true, text: 'QA' },
    { name: 'notes switched off', notes, use: { company: false, person: false, service: false }, withNames: true, text: 'QA' },
    {
      name: 'all notes, named',
      notes,
      use: all,
      withNames: true,
      text: '=== BACKGROUND NOTES ===\n## Company notes (Bouw BV)\nC.\n\n## Person notes\nP.\n\n## Arbodienst notes (Arbo)\nS.\n=== END OF BACKGROUND NOTES ===\n\nQA',
    },
    {
      name: 'a protected vault names no organisation',
      notes,
      use: { company: true, person: false, service: true },
      withNames: false,
      text: '=== BACKGROUND NOTES ===\n## Company notes\nC.\n\n## Arbodienst notes\nS.\n=== END OF BACKGROUND NOTES ===\n\nQA',
    },
  ])('$name', ({ notes: n, use, withNames, text }) => {
    expect(buildSystemPrompt(n, use, 'QA', withNames)).toBe(text);
  });
});

describe('what a question names', () => {
  it('cuts the person folder of the paths to the name', () => {
    const items = [
      { path: 'Jan Jansen (1980-01-01)/OM/E/Reports/a.md', content: 'Jan Jansen (1980-01-01)/x' },
      { path: 'OM/E/Files/b.md', content: 'b' },
    ];
    expect(withoutBirthDate(items, 'Jan Jansen (1980-01-01)')).toEqual([
      { path: 'Jan Jansen/OM/E/Reports/a.md', content: 'Jan Jansen (1980-01-01)/x' },
      { path: 'OM/E/Files/b.md', content: 'b' },
    ]);
  });

  it.each([
    { item: { kind: 'person' as const, patient: 'Jan (1980-01-01)' }, scope: { patient: 'Jan (1980-01-01)' }, label: 'Jan (1980-01-01)' },
    { item: { kind: 'specialty' as const, patient: 'Jan (1980-01-01)', specialty: 'Lab' }, scope: { patient: 'Jan (1980-01-01)', specialty: 'Lab' }, label: 'Lab (Jan)' },
    {
      item: { kind: 'episode' as const, patient: 'Jan', episode: 'Episode_2025-01-01' },
      scope: { patient: 'Jan', specialty: 'OM', episode: 'Episode_2025-01-01' },
      label: 'Episode 2025-01-01',
    },
    {
      item: { kind: 'report' as const, patient: 'Jan', specialty: 'Lab', episode: 'E', filename: '202501011030 Consult.md' },
      scope: { patient: 'Jan', specialty: 'Lab', episode: 'E', filename: '202501011030 Consult.md' },
      label: '2025-01-01 10:30 Consult',
    },
  ])('asks about a $item.kind', ({ item, scope, label }) => {
    expect(itemQuestion(item, 'OM')).toEqual({ scope, scopeLabel: label });
  });

  it('asks about a department by its path', () => {
    expect(departmentQuestion('Bouw BV', 'Productie/Lijn 1')).toEqual({
      scope: { company: 'Bouw BV', department: 'Productie/Lijn 1', includeSubDepartments: true },
      scopeLabel: 'Bouw BV / Productie/Lijn 1',
    });
  });

  it('flattens departments parents first and orders referral organisations first', () => {
    const tree = [{ name: 'Prod', children: [{ name: 'Lijn 1', children: [{ name: 'Nacht', children: [] }] }] }, { name: 'Kantoor', children: [] }];
    expect(flattenDepartments(tree)).toEqual([
      { value: 'Prod', label: 'Prod' },
      { value: 'Prod/Lijn 1', label: 'Prod / Lijn 1' },
      { value: 'Prod/Lijn 1/Nacht', label: 'Prod/Lijn 1 / Nacht' },
      { value: 'Kantoor', label: 'Kantoor' },
    ]);
    const list = [
      { name: 'Bouw', organization_type: 'client' },
      { name: 'Zorg', organization_type: 'referral' },
      { name: 'Arbo', organization_type: 'arbodienst' },
      { name: 'Fysio', organization_type: 'referral' },
    ] as CompanyMetadata[];
    expect(referralOrder(list).map((c) => c.name)).toEqual(['Fysio', 'Zorg', 'Arbo', 'Bouw']);
  });
});
