import { describe, expect, it } from 'vitest';
import { parseHeader, composeHeader } from '../../src/episodes/headerBlock';
import {
  correspondenceReport,
  episodeNameForFirstDay,
  historyReport,
  linkCandidates,
  moveDomainChoices,
  moveEpisodeChoices,
  plainErrorMessage,
  reportFormDate,
} from '../../src/episodes/rules';
import type { MoveTarget } from '../../src/episodes/types';
import { splitReportThinking } from '../../src/shared/thinking';
import type { PersonEntry } from '../../src/vault/types';

describe('episodeNameForFirstDay', () => {
  it.each([
    ['Episode_2025-01-06', '2025-01-08', false, 'Episode_2025-01-08'],
    ['Episode_2025-01-06_2025-03-31', '2025-01-08', false, 'Episode_2025-01-08_2025-03-31'],
    ['Episode_2025-01-06', '2025-01-06', false, null],
    ['Preventief_2025-02-10', '2025-02-11', false, null],
    ['Episode_2025-01-06', '2025-01-08', true, null],
    ['Episode_2025-01-06', '', false, null],
    ['Episode', '2025-01-08', false, null],
    ['episode_2025-01-06', '2025-01-08', false, null],
  ])('%s with first day "%s" (preventative %s) → %s', (current, day, prev, expected) => {
    expect(episodeNameForFirstDay(current, day, prev)).toBe(expected);
  });
});

const person: PersonEntry = {
  specialties: {
    Psychology: { type: 'episodes', episodes: { 'Episode_2024-02-01': [] } },
    'Occupational Medicine': { type: 'episodes', episodes: { 'Episode_2024-03-01': [], 'Episode_2023-01-01': [] } },
    Lab: { type: 'files' },
  },
};

describe('move choices', () => {
  const episode: MoveTarget = { kind: 'episode', patient: 'P', fromSpecialty: 'Occupational Medicine', episode: 'Episode_2024-03-01' };
  const report: MoveTarget = { kind: 'report', patient: 'P', fromSpecialty: 'Occupational Medicine', fromEpisode: 'Episode_2024-03-01', filename: 'a.md' };

  it('offers an episode the other domains, sorted, and a report every domain', () => {
    expect(moveDomainChoices(episode, person)).toEqual(['Lab', 'Psychology']);
    expect(moveDomainChoices(report, person)).toEqual(['Lab', 'Occupational Medicine', 'Psychology']);
    expect(moveDomainChoices(episode, undefined)).toEqual([]);
  });

  it.each([
    ['Occupational Medicine', ['Episode_2023-01-01']],
    ['Psychology', ['Episode_2024-02-01']],
    ['Lab', []],
    ['', []],
  ])('offers a report in %s the episodes %j', (domain, expected) => {
    expect(moveEpisodeChoices(report, person, domain)).toEqual(expected);
  });
});

describe('linkCandidates', () => {
  it('leaves out only the own episode and domains without any, in the index order', () => {
    expect(linkCandidates(person, 'Occupational Medicine', 'Episode_2024-03-01')).toEqual([
      { specialty: 'Psychology', episodes: ['Episode_2024-02-01'] },
      { specialty: 'Occupational Medicine', episodes: ['Episode_2023-01-01'] },
    ]);
    const lonely: PersonEntry = { specialties: { Psychology: { type: 'episodes', episodes: { E: [] } } } };
    expect(linkCandidates(lonely, 'Psychology', 'E')).toEqual([]);
    expect(linkCandidates(undefined, 'Psychology', 'E')).toEqual([]);
  });
});

describe('report rules', () => {
  it.each([
    ['202403011430 Intake.md', '2024-03-01'],
    ['2024-05-02_10-00_consultation.md', '2024-05-02'],
    ['20240301.md', '2024-03-01'],
    ['Letter from GP.md', null],
    ['2024-5-02 note.md', null],
  ])('the form date of %s is %s', (name, date) => {
    expect(reportFormDate(name)).toBe(date);
  });

  it.each([
    [{ type: 'FileNotFound', message: 'gone' }, 'gone'],
    ['plain', 'plain'],
    [42, '42'],
    [{ code: 1 }, '{"code":1}'],
  ])('a failure %j reads %s', (e, text) => {
    expect(plainErrorMessage(e)).toBe(text);
  });

  it.each([
    { name: 'no block', text: '# Report\nbody', thinking: '', body: '# Report\nbody' },
    { name: 'a think block', text: 'A <THINK> why </think> B <thinking>x</thinking>', thinking: 'why', body: 'A  B' },
    { name: 'a thinking section', text: '# Thinking\nhmm\n\n## Findings\nok', thinking: 'hmm', body: '## Findings\nok' },
    { name: 'empty', text: '', thinking: '', body: '' },
  ])('splits a report with $name', ({ text, thinking, body }) => {
    expect(splitReportThinking(text)).toEqual({ thinking, body });
  });
});

describe('letters filed as reports', () => {
  const at = { patient: 'P (1970-01-01)', hostSpecialty: 'Occupational Medicine', episode: 'Episode_2024-03-01' };
  const extraction = { markdown: 'Scanned text', filePath: '/tmp/a.pdf', fileName: 'a.pdf', modelProfile: 'Fast (groq/llama)' };

  it('carries the extraction as provenance only while its text is unedited', () => {
    const fields = { date: '2024-04-01', authorSpecialty: ' Psychology ', authorName: '', content: 'Scanned text' };
    const unedited = correspondenceReport(at, fields, 'a.pdf', extraction, '/v');
    expect(unedited).toMatchObject({
      title: 'Clinical correspondence —  Psychology ',
      authorSpecialty: 'Psychology',
      authorName: null,
      attachmentFilename: 'a.pdf',
      module: 'core',
      modelProfile: 'Fast (groq/llama)',
      reportType: 'clinical_correspondence',
      specialty: 'Occupational Medicine',
    });
    const edited = correspondenceReport(at, { ...fields, authorName: ' Dr. Vos ', content: 'Scanned text, fixed' }, null, extraction, null);
    expect(edited).toMatchObject({ title: 'Clinical correspondence —  Psychology  ( Dr. Vos )', authorName: 'Dr. Vos', module: null, modelProfile: null });
  });

  it('titles a history by its source and names the file', () => {
    expect(historyReport(at, { date: '2024-04-01', source: '', content: 'x' }, null, null, null)).toMatchObject({
      title: 'Medical history',
      authorName: null,
      displayFilename: 'Medical history',
      reportType: 'medical_history',
    });
    expect(historyReport(at, { date: '2024-04-01', source: 'GP ', content: 'x' }, null, null, null)).toMatchObject({ title: 'Medical history — GP ', authorName: 'GP' });
  });
});

describe('episode header block', () => {
  const prev = { first_day: '2024-01-01', preventative: false, company: 'Acme' };
  it('reads back what it wrote', () => {
    const v = { first_day: '2024-03-01', preventative: true, company: 'Initech' };
    expect(parseHeader(composeHeader(v, 'Back pain.\n'), prev)).toEqual({ values: v, body: 'Back pain.\n', errors: [] });
  });
  it.each([
    { name: 'an impossible date', line: 'first_day: 2024-02-30', errors: ['Line 2: first_day: expected a date like 2026-07-25'], values: { ...prev, company: '' } },
    { name: 'a bool that is neither', line: 'preventative: maybe', errors: ['Line 2: preventative: expected yes or no'], values: { first_day: '', preventative: false, company: '' } },
    { name: 'a TRUE in capitals', line: 'preventative: TRUE', errors: [], values: { first_day: '', preventative: true, company: '' } },
  ])('keeps the old value and lists $name', ({ line, errors, values }) => {
    const r = parseHeader(`---\n${line}\n---\n\nbody`, prev);
    expect(r.errors).toEqual(errors);
    expect(r.values).toEqual(values);
  });
  it('gives no values without both fences', () => {
    expect(parseHeader('first_day: 2024-01-01', prev)).toMatchObject({ values: null, errors: ['Line 1: document must start with a --- line'] });
    expect(parseHeader('---\nfirst_day: 2024-01-01', prev)).toMatchObject({ values: null, errors: ['Line 2: missing closing --- line'] });
  });
});
