// The guard's one road: the mode, the coding of a call's texts, the leak
// question, the background check, the credit check of the cloud provider.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../src/bridge';
import {
  askModel,
  collectStrings,
  dispatchBackground,
  isProtected,
  NamesUnreadable,
  normalisePrivacyMode,
  pseudonymiseFormData,
  registerCreditController,
  registerLeakConfirmer,
  sendDocument,
  sessionOfForm,
  setPrivacyMode,
  warmUpGuard,
  type CreditController,
} from '../../src/privacy/guard';
import { codeNames } from '../../src/privacy/nameTable';
import { sampleNameTable } from '../../src/privacy/scope';
import { fakeVault, JP, PETER } from './fakeVault';

vi.mock('../../src/bridge', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

beforeEach(() => setPrivacyMode('protected'));
afterEach(() => {
  invokeMock.mockReset();
  registerLeakConfirmer(null);
  registerCreditController(null);
});

describe('privacy mode', () => {
  it.each([
    ['open', 'open'],
    ['protected', 'protected'],
    ['OPEN', 'protected'],
    [undefined, 'protected'],
    [42, 'protected'],
  ])('%s reads as %s', (value, mode) => {
    expect(normalisePrivacyMode(value)).toBe(mode);
    setPrivacyMode(value);
    expect(isProtected()).toBe(mode === 'protected');
  });
});

describe('the form data to hydrate', () => {
  const form = { patient_name: 'Jan de Vries', first_name: 'Jan', prefix: 'de', last_name: 'Vries', company_name: 'Acme', transcription: 'Jan sliep slecht' };

  it('puts the session codes in the name fields and leaves the texts for the guard', () => {
    expect(pseudonymiseFormData(form)).toEqual({
      ...form,
      patient_name: '[P001]',
      first_name: '[P001]',
      company_name: '[C001]',
      prefix: '',
      last_name: '',
    });
  });

  it.each(['protected', 'open'])('never hands on the folder a loaded person came from (%s)', (mode) => {
    setPrivacyMode(mode);
    expect(pseudonymiseFormData({ ...form, patient_folder: 'Jansen, Jan (1980-01-02)' })).not.toHaveProperty('patient_folder');
  });

  it('is the form in open mode', () => {
    setPrivacyMode('open');
    expect(pseudonymiseFormData(form)).toEqual(form);
  });

  it("knows the form's person by the folder the form files them in", () => {
    expect(sessionOfForm({ ...form, date_of_birth: '1980-01-01' })).toMatchObject({ personName: 'Jan de Vries', personFolder: 'Jan de Vries (1980-01-01)' });
    expect(sessionOfForm({ patient_name: ' ' })).toMatchObject({ personFolder: null });
  });
});

describe('collectStrings', () => {
  it('gathers texts through lists and object values in order', () => {
    expect(collectStrings(['a', { x: 'b', y: [1, 'c', null, { z: 'd' }] }, true])).toBe('a\nb\nc\nd');
  });
});

const session = (personName = 'Jan Pieter de Vries') => ({ vaultPath: '/v', session: { personName, personFolder: JP, companyName: 'Bouwbedrijf Van Dam B.V.' } });
const args = (userPrompt: string) => ({ provider: 'ollama', model: 'm', apiKey: 'k', systemPrompt: 'Sys', userPrompt, promptId: null });

describe('a call through the guard', () => {
  it("codes the texts with every name of the scope's records and puts them back into the answer", async () => {
    const sent = fakeVault(invokeMock, (a) => `Over ${a.userPrompt}`);
    const answer = await askModel(session(), args('J.P. (de Vries) van Van Dam, eerder bij Bakkerij Smit.'));
    expect(sent[0].args.userPrompt).toBe('[P001] ([P001]) van [C001], eerder bij [C002].');
    expect(sent[0].args).toMatchObject({ provider: 'ollama', model: 'm', apiKey: 'k', systemPrompt: 'Sys', promptId: null });
    expect(answer).toBe('Over Jan Pieter de Vries (Jan Pieter de Vries) van Bouwbedrijf Van Dam B.V., eerder bij Bakkerij Smit V.O.F..');
  });

  it('knows a person the vault has no record of by what the form holds', async () => {
    const sent = fakeVault(invokeMock);
    await askModel(
      { vaultPath: '/v', session: { personName: 'Els Bos-Hendriks', personFolder: 'Els Bos-Hendriks (1999-09-09)', firstName: 'Els', lastName: 'Bos-Hendriks' } },
      args('Els; mevrouw Hendriks; E. Bos-Hendriks.'),
    );
    expect(sent[0].args.userPrompt).toBe('[P001]; mevrouw [P001]; [P001].');
  });

  it('reads no record for a form name that cannot be a folder, and still codes it', async () => {
    const sent = fakeVault(invokeMock);
    invokeMock.mockImplementationOnce(async () => {
      throw { type: 'ValidationError', message: 'Patient name contains invalid path characters' };
    });
    await askModel({ vaultPath: '/v', session: { personName: 'Jan/Piet', personFolder: 'Jan/Piet' } }, args('Jan/Piet kwam.'));
    expect(sent[0].args.userPrompt).toBe('[P001] kwam.');
  });

  it('sends nothing when the names cannot be read', async () => {
    invokeMock.mockRejectedValue({ type: 'FileReadError', message: 'disk gone' });
    const failure = await askModel(session(), args('x')).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(NamesUnreadable);
    expect((failure as Error).message).toBe(
      'Could not read the names this text must leave without, so nothing was sent. This vault protects names, and that check has to succeed first. (disk gone)',
    );
    expect(invokeMock.mock.calls.map(([c]) => c)).not.toContain('generate_report');
  });

  it('reads nothing and codes nothing in open mode, and still puts the session codes back', async () => {
    setPrivacyMode('open');
    invokeMock.mockResolvedValue('[P001] bij [C001]');
    await expect(askModel(session(), args('Jan de Vries'))).resolves.toBe('Jan Pieter de Vries bij Bouwbedrijf Van Dam B.V.');
    expect(invokeMock.mock.calls).toEqual([['generate_report', args('Jan de Vries')]]);
  });

  it('reads nothing and codes nothing for public text', async () => {
    invokeMock.mockResolvedValue('ok');
    await askModel({ publicText: 'a public web page' }, args('Bouwbedrijf Van Dam B.V., Dorpsstraat 1'));
    expect(invokeMock.mock.calls).toEqual([['generate_report', args('Bouwbedrijf Van Dam B.V., Dorpsstraat 1')]]);
  });

});

describe('a background dispatch', () => {
  const job = (userPrompt: string, docs: string[] = []) => ({
    provider: 'ollama',
    patientName: JP,
    systemPrompt: 'Sys over J.P.',
    userPrompt,
    sessionDocuments: docs.map((d) => ({ reportType: 'letter', userPrompt: d })),
  });

  it("codes the session's person and organisation, which the back end puts back, and tells it their names", async () => {
    const sent = fakeVault(invokeMock);
    await dispatchBackground(session(), [job('Jan de Vries bij Van Dam', ['Brief over JP'])]);
    expect(sent).toHaveLength(1);
    expect(sent[0].command).toBe('start_background_report_generation');
    expect(sent[0].args).toMatchObject({
      systemPrompt: 'Sys over [P001]',
      userPrompt: '[P001] bij [C001]',
      sessionDocuments: [{ reportType: 'letter', userPrompt: 'Brief over [P001]' }],
      originalPatientName: 'Jan Pieter de Vries',
      originalCompanyName: 'Bouwbedrijf Van Dam B.V.',
    });
  });

  it('asks once about every form of other names, all jobs together, naming each as written', async () => {
    const sent = fakeVault(invokeMock);
    const confirmer = vi.fn(() => false);
    registerLeakConfirmer(confirmer);
    const scope = { ...session(), persons: [PETER] };
    await expect(
      dispatchBackground(scope, [job('Jan bij Bakkerij Smit en P. v.d. Berg'), job('Smit, Smit', ['Peter'])]),
    ).rejects.toThrow('Privacy guard: anonymisation left 4 real names in the outgoing text — background generation was blocked. Nothing was sent.');
    expect(confirmer).toHaveBeenCalledTimes(1);
    expect(confirmer).toHaveBeenCalledWith(['Bakkerij Smit', 'P. v.d. Berg', 'Smit', 'Peter']);
    expect(sent).toEqual([]);
  });

  it('starts every job after "Send anyway"', async () => {
    const sent = fakeVault(invokeMock);
    registerLeakConfirmer(() => true);
    await dispatchBackground(session(), [job('Bakkerij Smit'), job('x')]);
    expect(sent.map((s) => s.args.userPrompt)).toEqual(['Bakkerij Smit', 'x']);
  });

  it('checks nothing in open mode', async () => {
    setPrivacyMode('open');
    const sent = fakeVault(invokeMock);
    await dispatchBackground(session(), [job('Jan de Vries bij Bakkerij Smit')]);
    expect(sent[0].args).toMatchObject({ userPrompt: 'Jan de Vries bij Bakkerij Smit', originalPatientName: 'Jan Pieter de Vries' });
  });
});

describe('a document for the model', () => {
  it('goes as it is, under the credit check', async () => {
    const sent = fakeVault(invokeMock, () => '# Text');
    await expect(sendDocument({ document: '/tmp/a.pdf', sendAllowed: true }, { provider: 'ollama', model: 'm' })).resolves.toBe('# Text');
    expect(sent).toEqual([{ command: 'ocr_document', args: { provider: 'ollama', model: 'm', sourcePath: '/tmp/a.pdf' } }]);
  });
  it('leaves a protected vault only with the user\'s yes', async () => {
    setPrivacyMode('protected');
    const sent = fakeVault(invokeMock, () => '# Text');
    await expect(sendDocument({ document: '/tmp/a.pdf', sendAllowed: false }, { provider: 'ollama', model: 'm' })).rejects.toThrow('Nothing was sent.');
    expect(sent).toEqual([]);
  });
});

describe('the credit check of the cloud provider', () => {
  const PUBLIC = { publicText: 'test text' };
  const credit = (has = true): CreditController & { [k: string]: ReturnType<typeof vi.fn> } => ({
    ensureCredit: vi.fn(async () => has),
    afterCall: vi.fn(),
    onOutOfCredit: vi.fn(),
  });

  it('applies in open mode too', async () => {
    setPrivacyMode('open');
    const c = credit(false);
    registerCreditController(c);
    invokeMock.mockResolvedValue('ok');
    await expect(askModel(PUBLIC, { provider: 'ollama', userPrompt: 'x' })).resolves.toBe('ok');
    await expect(askModel(PUBLIC, { provider: 'Orvane-Cloud', userPrompt: 'x' })).rejects.toThrow('Out of credit — top up to continue.');
    expect(invokeMock).toHaveBeenCalledTimes(1);
    expect(c.afterCall).not.toHaveBeenCalled();
  });

  it.each(['orvane-cloud', 'ORVANE-CLOUD'])('checks credit for %s and refreshes after the call', async (provider) => {
    const c = credit(true);
    registerCreditController(c);
    invokeMock.mockResolvedValue('ok');
    await expect(askModel(PUBLIC, { provider, userPrompt: 'x' })).resolves.toBe('ok');
    expect(c.ensureCredit).toHaveBeenCalledTimes(1);
    expect(c.afterCall).toHaveBeenCalledTimes(1);
  });

  it.each(['anthropic', 'orvane-cloud-eu', 'orvane', undefined])('does not check credit for provider %s', async (provider) => {
    const c = credit(false);
    registerCreditController(c);
    invokeMock.mockRejectedValue({ type: 'ApiError', message: { provider: 'x', status: 402, message: 'budget exceeded' } });
    await expect(askModel(PUBLIC, { provider })).rejects.toEqual(expect.objectContaining({ type: 'ApiError' }));
    expect(c.ensureCredit).not.toHaveBeenCalled();
    expect(c.onOutOfCredit).not.toHaveBeenCalled();
    expect(c.afterCall).not.toHaveBeenCalled();
  });

  it.each([
    { error: 'ExceededBudget: key over limit', budget: true },
    { error: { type: 'ApiError', message: { provider: 'Orvane', status: 400, message: 'Budget has been exceeded!' } }, budget: true },
    { error: new Error('you are over your budget'), budget: true },
    { error: `budget${'x'.repeat(40)}exceeded`, budget: true },
    { error: `budget${'x'.repeat(41)}exceeded`, budget: false },
    { error: `over${'x'.repeat(10)}budget`, budget: true },
    { error: `over${'x'.repeat(11)}budget`, budget: false },
    { error: 'rate limit exceeded', budget: false },
  ])('maps a cloud error to out of credit: $budget', async ({ error, budget }) => {
    const c = credit(true);
    registerCreditController(c);
    invokeMock.mockRejectedValue(error);
    const failure = await askModel(PUBLIC, { provider: 'orvane-cloud' }).catch((e: unknown) => e);
    if (budget) {
      expect(failure).toBeInstanceOf(Error);
      expect((failure as Error).message).toBe('Out of credit — top up to continue.');
      expect((failure as Error).cause).toBe(error);
      expect(c.onOutOfCredit).toHaveBeenCalledTimes(1);
    } else {
      expect(failure).toBe(error);
      expect(c.onOutOfCredit).not.toHaveBeenCalled();
    }
    expect(c.afterCall).toHaveBeenCalledTimes(1);
  });

  it('covers a document too', async () => {
    const c = credit(false);
    registerCreditController(c);
    await expect(sendDocument({ document: '/a.pdf', sendAllowed: true }, { provider: 'orvane-cloud' })).rejects.toThrow('Out of credit — top up to continue.');
    expect(invokeMock).not.toHaveBeenCalled();
  });
});

describe('the warm-up', () => {
  // It stands for a real call's table and coding only if it builds and uses one.
  it('codes its made-up person and organisation as a read table would, and reads nothing', () => {
    const table = sampleNameTable();
    expect(table.entities.map((e) => e.code)).toEqual(['[P001]', '[C001]']);
    expect(codeNames('Anna de Wit-Jansen werkt bij Voorbeeld B.V.', table)).toBe('[P001] werkt bij [C001]');
    warmUpGuard();
    expect(invokeMock).not.toHaveBeenCalled();
  });
});
