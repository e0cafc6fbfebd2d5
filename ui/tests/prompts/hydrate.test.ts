import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  expandCombinedFields,
  findUnrecognisedPlaceholders,
  hydratePrompt,
  KNOWN_PLACEHOLDERS,
  listPlaceholders,
  type Snippet,
  type Template,
} from '../../src/prompts/hydrate';

let errors: ReturnType<typeof vi.spyOn>;
let warns: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  warns = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const snippet = (name: string, content: string): Snippet => ({ id: name, name, content });
const template = (name: string, content: string): Template => ({ id: name, name, content });

describe('snippet and template passes', () => {
  it.each([
    { case: 'blanks and another case inside the braces', text: 'A {{  Jargon }} B', out: 'A terms B' },
    { case: 'a snippet naming a snippet', text: '{{outer}}', out: '<terms>' },
    { case: 'a template body without its front matter', text: '{{Letter}}', out: 'Dear terms' },
    { case: 'pattern characters in a name', text: '{{a.b (c)}} {{aXb (c)}}', out: 'dot {{aXb (c)}}' },
    { case: 'replacement patterns in content', text: '{{dollar}}', out: "$& $1 $' $$" },
  ])('$case', ({ text, out }) => {
    const snippets = [snippet('jargon', 'terms'), snippet('outer', '<{{jargon}}>'), snippet('a.b (c)', 'dot'), snippet('dollar', "$& $1 $' $$")];
    const templates = [template('Letter', '---\ncategories: [letter]\n---\nDear {{jargon}}')];
    expect(hydratePrompt(text, snippets, {}, templates)).toBe(out);
  });

  it('stops a circular chain after ten passes and still fills the form values', () => {
    const snippets = [snippet('a', '{{b}} {{date}}')];
    const templates = [template('b', '{{a}}')];
    const out = hydratePrompt('{{a}}', snippets, { date: '2026-01-02' }, templates);
    expect(out).toBe(`{{a}}${' 2026-01-02'.repeat(10)}`);
    expect(errors).toHaveBeenCalledWith('❌ HYDRATION ERROR: Max iterations reached! Possible circular reference in snippets/templates.');
    expect(errors).toHaveBeenCalledWith(
      '   Check your snippets and templates for circular dependencies (e.g., A references B, B references A)',
    );
  });

  it('nests up to ten levels without an error', () => {
    const snippets = Array.from({ length: 9 }, (_, i) => snippet(`s${i}`, `{{s${i + 1}}}`)).concat(snippet('s9', 'end'));
    expect(hydratePrompt('{{s0}}', snippets, {})).toBe('end');
    expect(errors).not.toHaveBeenCalled();
  });

  it('never expands a template into itself', () => {
    const templates = [template('Self', 'me {{Self}}'), template('Other', 'other')];
    expect(hydratePrompt('me {{Self}} {{other}}', [], {}, templates, 'Self')).toBe('me {{Self}} other');
  });
});

describe('form values', () => {
  it.each([
    { case: 'any case of a key', text: '{{patient_name}} {{PATIENT_NAME}} {{ Patient_Name }}', data: { patient_name: '[P001]' }, out: '[P001] [P001] [P001]' },
    { case: 'flags and numbers as text', text: '{{is_private}} {{age}} {{none}}', data: { is_private: false, age: 42, none: null }, out: 'false 42 ' },
    { case: 'preventive sick day', text: '{{first_sick_day_date}}', data: { first_sick_day_date: '2026-01-01', is_preventative: true }, out: 'N.v.t. (Preventief)' },
    { case: 'dollar patterns inserted as written', text: '{{work}}', data: { work: "$& $1 $$ $'" }, out: "$& $1 $$ $'" },
    { case: 'a snippet placeholder inside a value stays literal', text: '{{transcription}}', data: { transcription: 'zie {{jargon}}' }, out: 'zie {{jargon}}' },
    { case: 'an earlier key inside a value stays literal', text: '{{date}} {{transcription}}', data: { date: 'd', transcription: 'zie {{date}}' }, out: 'd zie {{date}}' },
    { case: 'a later key inside a value is filled by that key', text: '{{date}}', data: { date: 'op {{Language}}', Language: 'Dutch' }, out: 'op Dutch' },
    { case: 'an unknown placeholder stays with its braces', text: 'x {{unknown_thing}} y', data: {}, out: 'x {{unknown_thing}} y' },
    // Letters that match "s" and "k" when case is ignored.
    { case: 'a key spelled with a long s or a Kelvin sign', text: '{{ſupervisor}} {{\u212Aey}}', data: { supervisor: 'Els', key: 'K1' }, out: 'Els K1' },
    { case: 'a key in letters outside ASCII', text: '{{ ÉTAPE }} {{étape}}', data: { étape: '2' }, out: '2 2' },
    { case: 'a key inside a value found only after the value is in', text: 'x {{a}}', data: { a: '{{ B }}', b: 'bee' }, out: 'x bee' },
  ])('$case', ({ text, data, out }) => {
    expect(hydratePrompt(text, [snippet('jargon', 'TERMS')], data)).toBe(out);
  });

  it('warns about an empty text and about unresolved placeholders', () => {
    expect(hydratePrompt('', [], {})).toBe('');
    expect(warns).toHaveBeenCalledWith('WARNING: No text provided to hydrate!');
    hydratePrompt('{{a}} {{ b }} {{a}}', [], {});
    expect(warns).toHaveBeenCalledWith('⚠️ Unresolved placeholders found:', ['a', 'b']);
  });
});

describe('combined fields', () => {
  const details = ['intro dropped', '## Demographics', '  45 jaar  ', '### Sub stays inside', '## Other', 'dropped', '## Work', 'bouw', '## work', 'magazijn'].join('\n');

  it('splits the sections into the empty variables and fills the aliases', () => {
    const out = expandCombinedFields({
      patient_details: details,
      patient_data: '  ',
      doctor_input: "## General Observations\nrustig\n## Doctors Opinion\narbeidsongeschikt",
      patient_name: '[P001]',
      nameCompanyDoctor: 'dr. A',
    });
    expect(out).toMatchObject({
      patient_data: '45 jaar  \n### Sub stays inside',
      work: 'magazijn',
      opmerking: 'rustig',
      opmerking_arts: 'arbeidsongeschikt',
      person_name: '[P001]',
      person_data: '45 jaar  \n### Sub stays inside',
      professional_name: 'dr. A',
      professional_input: "## General Observations\nrustig\n## Doctors Opinion\narbeidsongeschikt",
    });
    expect('patient_history' in out).toBe(false);
    expect('person_history' in out).toBe(false);
  });

  it('keeps typed values and typed aliases', () => {
    const out = expandCombinedFields({ patient_details: '## Work\nbouw', work: 'kantoor', person_name: 'Typed', patient_name: 'X' });
    expect(out.work).toBe('kantoor');
    expect(out.person_name).toBe('Typed');
    expect(hydratePrompt('{{person_data}}|{{work}}', [], { patient_details: '## Demographics\n45 jaar\n## Work\nbouw', work: '' })).toBe('45 jaar|bouw');
  });
});

describe('placeholder lists', () => {
  it('lists distinct trimmed names and flags the unknown ones', () => {
    const text = '{{ date }} {{medical_jargon}} {{Letter}} {{date}} {{Mystery}} {{patient_name}} {{Date}}';
    expect(listPlaceholders(text)).toEqual(['date', 'medical_jargon', 'Letter', 'Mystery', 'patient_name', 'Date']);
    expect(findUnrecognisedPlaceholders(text, KNOWN_PLACEHOLDERS, ['medical_jargon'], ['Letter'])).toEqual(['Mystery', 'Date']);
    expect(KNOWN_PLACEHOLDERS).toHaveLength(30);
  });
});
