import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../src/bridge';
import { setPrivacyMode, restoreNames } from '../../src/privacy/guard';
import { DossierQuestionError, protectDossierQuestion } from '../../src/privacy/dossier';

vi.mock('../../src/bridge', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const records: Record<string, { last_name?: unknown }> = {
  'Jan Jansen (1980-01-01)': { last_name: ' Jansen ' },
  'Els Jansen-de Vries (1970-02-02)': { last_name: 'Jansen-de Vries' },
  'Kim JANSEN (1990-03-03)': { last_name: 'JANSEN' },
  'Bo Li (1999-01-01)': { last_name: 'Li' },
  'No Last (1999-01-01)': {},
};

function vault(people: string[] = Object.keys(records)) {
  invokeMock.mockImplementation(async (cmd: string, args?: Record<string, unknown>) => {
    if (cmd === 'get_patients_by_company') return people as never;
    if (cmd === 'get_patient_metadata') return records[String(args?.patient)] as never;
    throw new Error(`unexpected ${cmd}`);
  });
}

beforeEach(() => setPrivacyMode('protected'));
afterEach(() => invokeMock.mockReset());

describe('protectDossierQuestion', () => {
  it('codes the last names of a company scope, longest first, each once by case', async () => {
    vault();
    const out = await protectDossierQuestion('Jansen-de Vries en jansen; Li', 'sys', '/v', { company: 'Bouw BV' });
    expect(out).toEqual({
      prompt: '[Q001] en [Q002]; Li',
      map: [
        { real: 'Jansen-de Vries', pseudonym: '[Q001]' },
        { real: 'Jansen', pseudonym: '[Q002]' },
      ],
      // Last names, then the persons' other names, then the organisation: all checked, each coded by its own letter.
      names: ['Jansen-de Vries', 'Jansen', 'Els Jansen-de Vries', 'Jan Jansen', 'Kim JANSEN', 'No Last', 'Bo Li', 'Bouw BV'],
    });
    expect(invokeMock).toHaveBeenCalledWith('get_patients_by_company', { companyName: 'Bouw BV', vaultPath: '/v' });
    expect(restoreNames('[q002] zei het', out.map)).toBe('Jansen zei het');
  });

  it('reads only the person of a person scope', async () => {
    vault();
    const out = await protectDossierQuestion('Jansen-de Vries', 'sys', null, { patient: 'Jan Jansen (1980-01-01)', company: 'X' });
    expect(out.names).toEqual(['Jansen', 'Jan Jansen']);
    // A hyphen ends a word: the single name is coded inside the double-barrelled one.
    expect(out.prompt).toBe('[Q001]-de Vries');
    expect(invokeMock).toHaveBeenCalledTimes(1);
    expect(invokeMock).toHaveBeenCalledWith('get_patient_metadata', { patient: 'Jan Jansen (1980-01-01)', vaultPath: null });
  });

  it.each([
    { system: 'notes about Jansen', message: 'Question not sent: Jansen would have been sent as a real name. This vault protects names.' },
  ])('refuses a name left in the system prompt', async ({ system, message }) => {
    vault();
    await expect(protectDossierQuestion('q', system, '', { patient: 'Jan Jansen (1980-01-01)' })).rejects.toEqual(
      new DossierQuestionError(message),
    );
  });

  it('lists at most three names', async () => {
    const many: Record<string, { last_name: string }> = {
      a: { last_name: 'Aaaa' },
      b: { last_name: 'Bbbb' },
      c: { last_name: 'Cccc' },
      d: { last_name: 'Dddd' },
    };
    invokeMock.mockImplementation(async (cmd: string, args?: Record<string, unknown>) =>
      (cmd === 'get_patients_by_company' ? Object.keys(many) : many[String(args?.patient)]) as never,
    );
    await expect(protectDossierQuestion('q', 'Aaaa Bbbb Cccc Dddd', '', { company: 'X' })).rejects.toThrow(
      'Question not sent: Aaaa, Bbbb, Cccc, … would have been sent as real names. This vault protects names.',
    );
  });

  it('refuses when the names cannot be read', async () => {
    invokeMock.mockRejectedValue({ type: 'FileReadError', message: 'disk gone' });
    const failure = await protectDossierQuestion('q', 's', '', { company: 'X' }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(DossierQuestionError);
    expect((failure as Error).message).toBe(
      "Could not read this dossier's names, so the question was not sent. This vault protects names, and that check has to succeed first. (disk gone)",
    );
  });

  it('sends an organisation without persons unchanged, and reads nothing in open mode', async () => {
    vault([]);
    await expect(protectDossierQuestion('Jansen', 's', '', { company: 'Leeg BV' })).resolves.toEqual({ prompt: 'Jansen', map: [], names: ['Leeg BV'] });
    invokeMock.mockReset();
    setPrivacyMode('open');
    await expect(protectDossierQuestion('Jansen', 'Jansen', '', { patient: 'Jan Jansen (1980-01-01)' })).resolves.toEqual({
      prompt: 'Jansen',
      map: [],
      names: [],
    });
    expect(invokeMock).not.toHaveBeenCalled();
  });

  describe('every name of the person and their organisations', () => {
    const folder = 'Anna de Wit (1975-04-05)';
    const anna = {
      name: 'Anna de Wit',
      first_name: 'Anna',
      prefix: 'de',
      last_name: 'Wit',
      birth_name: 'Zwart',
      companies: [{ name: 'Wit Transport BV' }, { name: 'Acme' }, { name: 'XY' }],
    };
    beforeEach(() =>
      invokeMock.mockImplementation(async (cmd: string) => {
        if (cmd === 'get_patient_metadata') return anna as never;
        throw new Error(`unexpected ${cmd}`);
      }),
    );

    it.each([
      // Longest first across the letters: the company holding the last name stays whole.
      { prompt: 'Wit Transport BV belde over Wit.', coded: '[C001] belde over [Q001].' },
      { prompt: 'Anna de Wit (Anna) zag de Wit', coded: '[P001] ([P005]) zag [P003]' },
      { prompt: 'geboren Zwart, werkt bij acme', coded: 'geboren [P004], werkt bij [C002]' },
      // Whole words only; two-letter names are never coded.
      { prompt: 'Witte Annabel bij XY', coded: 'Witte Annabel bij XY' },
    ])('codes $prompt', async ({ prompt, coded }) => {
      const out = await protectDossierQuestion(prompt, 'sys', '/v', { patient: folder });
      expect(out.prompt).toBe(coded);
      expect(restoreNames(out.prompt, out.map)).toBe(prompt.replace('acme', 'Acme'));
    });

    it('numbers each letter by its own list and checks every name', async () => {
      const out = await protectDossierQuestion('x', 'sys', '/v', { patient: folder });
      expect(out.names).toEqual(['Wit', 'Anna de Wit', 'de Zwart', 'de Wit', 'Zwart', 'Anna', 'Wit Transport BV', 'Acme']);
    });

    it.each([
      { system: '## Company notes\nAcme pays.', message: 'Question not sent: Acme would have been sent as a real name. This vault protects names.' },
      {
        // Not coded here, so the last name inside the company's name counts too.
        system: 'Anna and Zwart of Wit Transport BV',
        message: 'Question not sent: Wit, Zwart, Anna, … would have been sent as real names. This vault protects names.',
      },
    ])('refuses a system prompt naming $system', async ({ system, message }) => {
      await expect(protectDossierQuestion('q', system, '/v', { patient: folder })).rejects.toThrow(message);
    });
  });
});
