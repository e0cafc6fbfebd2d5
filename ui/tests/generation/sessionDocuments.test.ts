import { beforeEach, describe, expect, it } from 'vitest';
import {
  CONSULTATION_HEADER,
  CONSULTATION_MARKER,
  findSessionDocuments,
  sessionDocumentOf,
  sessionDocumentPrompt,
} from '../../src/generation/sessionDocuments';
import { setPrivacyMode } from '../../src/privacy/guard';
import type { Snippet, Template } from '../../src/prompts/hydrate';

const doc = (name: string, content: string, extra: Partial<Snippet> = {}): Snippet => ({
  id: name,
  name,
  content,
  sessionDocument: true,
  ...extra,
});

const snippets: Snippet[] = [
  doc('Letter GP', 'Dear colleague, {{consultation}}'),
  { id: 'wrap', name: 'Wrapper', content: 'See {{ letter gp }} and {{Letter GP}}' },
  doc('Advice', 'Advice for {{patient_name}}'),
  { id: 'loop-a', name: 'A', content: '{{B}}' },
  { id: 'loop-b', name: 'B', content: '{{A}} {{Advice}}' },
];
const templates: Template[] = [{ id: 't', name: 'Nested', content: '---\ncategories: [x]\n---\n{{Advice}}' }];

beforeEach(() => setPrivacyMode('protected'));

describe('findSessionDocuments', () => {
  it.each([
    ['nothing reached', '{{patient_name}} only', []],
    ['reached only through another snippet, twice, dispatched once', '{{wrapper}} {{WRAPPER}}', ['Letter GP']],
    ['through a template body', '{{Nested}}', ['Advice']],
    ['through a loop of snippets, in library order', '{{A}} {{Letter GP}}', ['Letter GP', 'Advice']],
  ])('%s', (_what, text, labels) => {
    expect(findSessionDocuments(text, snippets, templates).map((d) => d.label)).toEqual(labels);
  });

  it('takes the type and label given, else the slugged and plain snippet name', () => {
    expect(sessionDocumentOf(doc(' Brief aan de HA! ', ''))).toMatchObject({ reportType: 'brief_aan_de_ha', label: ' Brief aan de HA! ' });
    expect(sessionDocumentOf(doc('x', '', { sessionDocumentType: ' gp_letter ', sessionDocumentLabel: ' GP letter ' }))).toMatchObject({
      reportType: 'gp_letter',
      label: 'GP letter',
    });
  });
});

describe('sessionDocumentPrompt', () => {
  const form = { patient_name: '[P001]', company_name: '[C001]' };

  it('puts the marker where the placeholder stood', () => {
    const letter = sessionDocumentOf(doc('L', 'Start {{ Consultation }} end {{consultation}}'));
    expect(sessionDocumentPrompt(letter, form, snippets, templates)).toBe(`Start ${CONSULTATION_MARKER} end ${CONSULTATION_MARKER}`);
  });

  it('puts the header and the marker ahead of a text without the placeholder', () => {
    const advice = sessionDocumentOf(snippets[2]);
    expect(sessionDocumentPrompt(advice, form, snippets, templates)).toBe(
      `${CONSULTATION_HEADER}\n\n${CONSULTATION_MARKER}\n\n---\n\nAdvice for [P001]`,
    );
  });

  it('splices in the report as it stands; the guard codes it when it leaves', () => {
    const letter = sessionDocumentOf(snippets[0]);
    expect(sessionDocumentPrompt(letter, form, snippets, templates, 'Jan de Vries works at Acme BV.')).toBe(
      'Dear colleague, Jan de Vries works at Acme BV.',
    );
  });
});
