// The guard of a dossier question: every name of every person of the dossier
// and of their organisations goes out as a code; a refusal is worded for the
// question dialog.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../src/bridge';
import { DossierQuestionError, openDossierGuard, questionRefusal, stepRefusal } from '../../src/privacy/dossier';
import { setPrivacyMode } from '../../src/privacy/guard';
import { ANNA, fakeVault, JP } from './fakeVault';

vi.mock('../../src/bridge', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

beforeEach(() => setPrivacyMode('protected'));
afterEach(() => invokeMock.mockReset());

const args = (userPrompt: string, systemPrompt = 'Sys') => ({ provider: 'ollama', systemPrompt, userPrompt });

describe('openDossierGuard', () => {
  it("codes every name of a person scope's person and their organisations, in the question and the system prompt", async () => {
    const sent = fakeVault(invokeMock, () => 'Over [p001] bij [C001].');
    const guard = await openDossierGuard({ patient: JP }, '/v');
    const answer = await guard.send(args('Wat weet je over J.P. (Jan) en Van Dam?', 'Notities: De Vries, eerder Bakkerij Smit.'));
    expect(sent[0].args).toMatchObject({
      userPrompt: 'Wat weet je over [P001] ([P001]) en [C001]?',
      systemPrompt: 'Notities: [P001], eerder [C002].',
    });
    expect(guard.restore(answer)).toBe('Over Jan Pieter de Vries bij Bouwbedrijf Van Dam B.V..');
  });

  it('knows every person linked to the organisation of a company scope', async () => {
    const sent = fakeVault(invokeMock);
    const guard = await openDossierGuard({ company: 'Zorggroep Ter Linde' }, '/v');
    await guard.send(args('Mevrouw De Boer van Ter Linde'));
    expect(sent[0].args.userPrompt).toBe('Mevrouw [P001] van [C001]');
    expect(invokeMock).toHaveBeenCalledWith('get_patients_by_company', { companyName: 'Zorggroep Ter Linde', vaultPath: '/v' });
    expect(invokeMock).toHaveBeenCalledWith('get_patient_metadata', { patient: ANNA, vaultPath: '/v' });
  });

  it('refuses when the names cannot be read', async () => {
    invokeMock.mockRejectedValue({ type: 'FileReadError', message: 'disk gone' });
    const failure = await openDossierGuard({ company: 'X' }, '').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(DossierQuestionError);
    expect((failure as Error).message).toBe(
      "Could not read this dossier's names, so the question was not sent. This vault protects names, and that check has to succeed first. (disk gone)",
    );
  });

  it('reads nothing in open mode', async () => {
    setPrivacyMode('open');
    invokeMock.mockResolvedValue('ok');
    const guard = await openDossierGuard({ patient: JP }, '/v');
    await guard.send(args('Jan de Vries'));
    expect(invokeMock.mock.calls).toEqual([['generate_report', args('Jan de Vries')]]);
  });
});

describe('refusals', () => {
  it.each([
    [['Jansen'], 'Question not sent: Jansen would have been sent as a real name. This vault protects names.'],
    [['Aaaa', 'Bbbb', 'Cccc', 'Dddd'], 'Question not sent: Aaaa, Bbbb, Cccc, … would have been sent as real names. This vault protects names.'],
  ])('of a question naming %j', (found, message) => {
    expect(questionRefusal(found)).toEqual(new DossierQuestionError(message));
  });

  it('of a pipeline step', () => {
    expect(stepRefusal('Check')(['Aaaa', 'Bbbb', 'Cccc', 'Dddd']).message).toBe(
      'Pipeline stopped at "Check": its prompt contains Aaaa, Bbbb, Cccc. This vault protects names.',
    );
  });
});
