import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../src/bridge';
import {
  checkBackgroundPayload,
  collectStrings,
  findLeakedNames,
  guardedInvoke,
  isProtected,
  normalisePrivacyMode,
  pseudonymiseFormData,
  pseudonymiseNames,
  pseudonymiseText,
  registerCreditController,
  registerLeakConfirmer,
  restoreNames,
  restoreSessionNames,
  sessionGuardNames,
  setPrivacyMode,
  type CreditController,
} from '../../src/privacy/guard';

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

describe('whole-word matching', () => {
  it.each([
    { case: 'any letter case', text: 'seen by JANSEN today', names: ['Jansen'], found: ['Jansen'] },
    { case: 'Unicode case folding', text: 'ÉLODIE belde', names: ['élodie'], found: ['élodie'] },
    { case: 'dotted capital I matches itself in any case of the rest', text: 'İPEK kwam', names: ['İpek'], found: ['İpek'] },
    { case: 'a dotted capital I earlier in the text shifts nothing', text: 'İİİ Jan Jansen', names: ['Jansen'], found: ['Jansen'] },
    { case: 'inside a longer word', text: 'Janssens en Jansenius', names: ['Jansen'], found: [] },
    { case: 'a letter before', text: 'xJansen', names: ['Jansen'], found: [] },
    { case: 'a digit after', text: 'Jansen2 is a file', names: ['Jansen'], found: [] },
    { case: 'a digit before', text: '2Jansen', names: ['Jansen'], found: [] },
    { case: 'an Arabic-Indic digit after', text: 'Jansen٣', names: ['Jansen'], found: [] },
    { case: 'punctuation around', text: '(Jansen), "Jansen"-2', names: ['Jansen'], found: ['Jansen'] },
    { case: 'a four-letter name inside a five-letter word', text: 'Annas boek', names: ['Anna'], found: [] },
    { case: 'names shorter than three characters', text: 'Li en Bo', names: ['Li', ' Bo '], found: [] },
    { case: 'trimmed and listed once', text: 'Jansen, jansen', names: [' Jansen ', 'Jansen'], found: ['Jansen'] },
    { case: 'codes are never names', text: '[P001] and [C002] and P001', names: ['P001', 'c002', '[P001]'], found: [] },
    { case: 'pattern characters taken literally', text: 'A.B. (Bouw)', names: ['A.B.', '(Bouw)', 'A*B'], found: ['A.B.', '(Bouw)'] },
    { case: 'list order', text: 'Bakker met Jansen', names: ['Jansen', 'Bakker'], found: ['Jansen', 'Bakker'] },
  ])('$case', ({ text, names, found }) => {
    expect(findLeakedNames(text, names)).toEqual(found);
  });
});

describe('list pseudonymisation', () => {
  it('numbers by the longest-first order and maps only names that occurred', () => {
    const names = ['Jansen', 'Jansen-de Vries'];
    expect(pseudonymiseNames('Mevrouw Jansen-de Vries en meneer Jansen', names, 'Q')).toEqual({
      text: 'Mevrouw [Q001] en meneer [Q002]',
      map: [
        { real: 'Jansen-de Vries', pseudonym: '[Q001]' },
        { real: 'Jansen', pseudonym: '[Q002]' },
      ],
    });
    expect(pseudonymiseNames('alleen jansen', names, 'Q')).toEqual({
      text: 'alleen [Q002]',
      map: [{ real: 'Jansen', pseudonym: '[Q002]' }],
    });
  });

  it('uses C by default, drops short and duplicate names, inserts codes literally', () => {
    expect(pseudonymiseNames('Ab bij $&Co BV en $&Co BV', ['Ab', '$&Co BV', '$&Co BV'])).toEqual({
      text: 'Ab bij [C001] en [C001]',
      map: [{ real: '$&Co BV', pseudonym: '[C001]' }],
    });
  });

  it('changes nothing in open mode', () => {
    setPrivacyMode('open');
    expect(pseudonymiseNames('Jansen', ['Jansen'], 'P')).toEqual({ text: 'Jansen', map: [] });
  });

  it.each([
    { model: 'keeps the codes', answer: (a: string) => a },
    { model: 'lower-cases the codes', answer: (a: string) => a.toLowerCase() },
    { model: 'upper-cases the codes', answer: (a: string) => a.toUpperCase() },
  ])('round trip with a model that $model', ({ answer }) => {
    const names = ['Jansen-de Vries', 'Jansen'];
    const { text, map } = pseudonymiseNames('Jansen-de Vries and Jansen', names, 'Q');
    expect(text).toBe('[Q001] and [Q002]');
    const restored = restoreNames(answer(`About [Q002] (see [Q001]).`), map);
    expect(restored.toLowerCase()).toBe('about jansen (see jansen-de vries).');
    expect(restored).toMatch(/Jansen/);
  });

  it('restores names that hold replacement patterns as written', () => {
    expect(restoreNames('[C001]', [{ real: "$' & $1 BV", pseudonym: '[C001]' }])).toBe("$' & $1 BV");
  });
});

describe('session pseudonymisation', () => {
  const form = {
    patient_name: 'Jan Jansen',
    first_name: 'Jan',
    prefix: 'de',
    last_name: 'Jansen',
    company_name: 'Jan Jansen Bouw',
    transcription: 'Jan Jansen werkt bij Jan Jansen Bouw.',
    patient_details: '',
    doctor_input: 'Jan Jansen heeft rugklachten',
    date_of_birth: '1980-01-02',
    is_preventative: false,
  };

  it('puts the codes in the name fields and the pseudonymised fields, leaving the rest as typed', () => {
    const out = pseudonymiseFormData(form);
    expect(out).toEqual({
      ...form,
      patient_name: '[P001]',
      first_name: '[P001]',
      company_name: '[C001]',
      prefix: '',
      last_name: '',
      transcription: '[P001] werkt bij [C001].',
    });
    expect(form.transcription).toBe('Jan Jansen werkt bij Jan Jansen Bouw.');
  });

  it.each(['protected', 'open'])('never hands on the folder a loaded person came from (%s)', (mode) => {
    setPrivacyMode(mode);
    expect(pseudonymiseFormData({ ...form, patient_folder: 'Jansen, Jan (1980-01-02)' })).not.toHaveProperty('patient_folder');
  });

  it('replaces a company that contains the person name as a whole', () => {
    expect(pseudonymiseText('Jan Jansen Bouw; jan jansen', 'Jan Jansen', 'Jan Jansen Bouw')).toBe('[C001]; [P001]');
  });

  it('uses the names unchanged, without the three-character minimum', () => {
    expect(pseudonymiseText('Li van Li BV', 'Li', 'Li BV')).toBe('[P001] van [C001]');
  });

  it('is the identity in open mode, while restoring still applies', () => {
    setPrivacyMode('open');
    expect(pseudonymiseFormData(form)).toEqual(form);
    expect(pseudonymiseText('Jan Jansen', 'Jan Jansen', '')).toBe('Jan Jansen');
    expect(restoreSessionNames('[P001] at [C001]', 'Jan', 'Bouw')).toBe('Jan at Bouw');
  });

  it.each([
    { answer: '[P001] bij [C001]', restored: 'Jan Jansen bij Bouw BV' },
    { answer: '[p001] bij [c001]', restored: 'Jan Jansen bij Bouw BV' },
    { answer: '[P001] zonder bedrijf', person: 'Jan Jansen', company: '', restored: 'Jan Jansen zonder bedrijf' },
    { answer: '[P001] en [C001]', person: '', company: 'Bouw BV', restored: '[P001] en Bouw BV' },
  ])('restores $answer', ({ answer, person = 'Jan Jansen', company = 'Bouw BV', restored }) => {
    expect(restoreSessionNames(answer, person, company)).toBe(restored);
  });
});

describe('names the leak check of a session looks for', () => {
  it('takes the name parts and the birth name of the record and every organisation', () => {
    const form = { patient_name: 'Jan de Vries', first_name: 'Jan', prefix: 'de', last_name: 'Vries', company_name: 'Bouw BV' };
    const person = {
      first_name: 'Johannes',
      prefix: 'de',
      last_name: 'Vries',
      birth_name: 'Bakker',
      companies: [{ name: 'Bouw BV' }, { name: 'Oud Werk NV' }],
    };
    expect(sessionGuardNames(form, person, ['ArboNu', null, ''])).toEqual([
      'Jan de Vries',
      'Bouw BV',
      'Jan',
      'Vries',
      'de Vries',
      'Johannes',
      'Bakker',
      'Oud Werk NV',
      'ArboNu',
    ]);
  });

  it('needs no record: the form has the name parts', () => {
    expect(sessionGuardNames({ patient_name: 'Jan Jansen', first_name: 'Jan', last_name: 'Jansen' })).toEqual([
      'Jan Jansen',
      'Jan',
      'Jansen',
    ]);
  });

  it('catches a first name left in a field that is not pseudonymised', async () => {
    const form = { patient_name: 'Piet Bakker', first_name: 'Piet', last_name: 'Bakker', company_name: 'Acme', doctor_input: 'Piet sliep slecht' };
    const coded = pseudonymiseFormData(form);
    const confirmer = vi.fn(() => false);
    registerLeakConfirmer(confirmer);
    await expect(
      guardedInvoke('generate_report', { provider: 'ollama', userPrompt: String(coded.doctor_input) }, { mustNotContain: sessionGuardNames(form) }),
    ).rejects.toThrow('Privacy guard: anonymisation left 1 real name in the outgoing text — the call was blocked. Nothing was sent.');
    expect(confirmer).toHaveBeenCalledWith(['Piet']);
    expect(invokeMock).not.toHaveBeenCalled();
  });
});

describe('collectStrings', () => {
  it('gathers texts through lists and object values in order', () => {
    expect(collectStrings(['a', { x: 'b', y: [1, 'c', null, { z: 'd' }] }, true])).toBe('a\nb\nc\nd');
  });
});

describe('guardedInvoke', () => {
  const guard = { mustNotContain: ['Jan Jansen', 'Bouw BV'] };
  const credit = (has = true): CreditController & { [k: string]: ReturnType<typeof vi.fn> } => ({
    ensureCredit: vi.fn(async () => has),
    afterCall: vi.fn(),
    onOutOfCredit: vi.fn(),
  });

  it('sends a clean call and gives its value', async () => {
    invokeMock.mockResolvedValue('report');
    const args = { provider: 'ollama', systemPrompt: '[P001]', userPrompt: 'over [C001]' };
    await expect(guardedInvoke('generate_report', args, guard)).resolves.toBe('report');
    expect(invokeMock).toHaveBeenCalledWith('generate_report', args);
  });

  it.each([
    { leak: 'one name', args: { userPrompt: 'Jan Jansen' }, text: '1 real name' },
    { leak: 'two names', args: { systemPrompt: 'Jan Jansen', promptVariables: { a: ['Bouw BV'] } }, text: '2 real names' },
  ])('blocks $leak without a confirmer', async ({ args, text }) => {
    await expect(guardedInvoke('generate_report', { provider: 'ollama', ...args }, guard)).rejects.toThrow(
      `Privacy guard: anonymisation left ${text} in the outgoing text — the call was blocked. Nothing was sent.`,
    );
    expect(invokeMock).not.toHaveBeenCalled();
  });

  it.each([
    { answer: 'yes', confirmer: () => true, sent: true },
    { answer: 'no', confirmer: () => false, sent: false },
    { answer: 'a throw', confirmer: () => Promise.reject(new Error('gone')), sent: false },
  ])('asks the confirmer and follows $answer', async ({ confirmer, sent }) => {
    invokeMock.mockResolvedValue('ok');
    const spy = vi.fn(confirmer);
    registerLeakConfirmer(spy);
    const call = guardedInvoke('generate_report', { provider: 'ollama', userPrompt: 'Jan Jansen van Bouw BV' }, guard);
    if (sent) await expect(call).resolves.toBe('ok');
    else await expect(call).rejects.toThrow(/the call was blocked/);
    expect(spy).toHaveBeenCalledWith(['Jan Jansen', 'Bouw BV']);
    expect(invokeMock).toHaveBeenCalledTimes(sent ? 1 : 0);
  });

  it('looks only at the prompts and the prompt variables', async () => {
    invokeMock.mockResolvedValue('ok');
    await expect(guardedInvoke('generate_report', { provider: 'ollama', patientName: 'Jan Jansen', userPrompt: 'x' }, guard)).resolves.toBe('ok');
  });

  it('checks nothing in open mode, but still checks credit', async () => {
    setPrivacyMode('open');
    const c = credit(false);
    registerCreditController(c);
    invokeMock.mockResolvedValue('ok');
    await expect(guardedInvoke('generate_report', { provider: 'ollama', userPrompt: 'Jan Jansen' }, guard)).resolves.toBe('ok');
    await expect(guardedInvoke('generate_report', { provider: 'Orvane-Cloud', userPrompt: 'Jan Jansen' }, guard)).rejects.toThrow(
      'Out of credit — top up to continue.',
    );
    expect(invokeMock).toHaveBeenCalledTimes(1);
    expect(c.afterCall).not.toHaveBeenCalled();
  });

  it.each(['orvane-cloud', 'ORVANE-CLOUD'])('checks credit for %s and refreshes after the call', async (provider) => {
    const c = credit(true);
    registerCreditController(c);
    invokeMock.mockResolvedValue('ok');
    await expect(guardedInvoke('generate_report', { provider, userPrompt: 'x' })).resolves.toBe('ok');
    expect(c.ensureCredit).toHaveBeenCalledTimes(1);
    expect(c.afterCall).toHaveBeenCalledTimes(1);
  });

  it.each(['anthropic', 'orvane-cloud-eu', 'orvane', undefined])('does not check credit for provider %s', async (provider) => {
    const c = credit(false);
    registerCreditController(c);
    invokeMock.mockRejectedValue({ type: 'ApiError', message: { provider: 'x', status: 402, message: 'budget exceeded' } });
    await expect(guardedInvoke('generate_report', { provider })).rejects.toEqual(
      expect.objectContaining({ type: 'ApiError' }),
    );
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
    const failure = await guardedInvoke('generate_report', { provider: 'orvane-cloud' }).catch((e: unknown) => e);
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
});

describe('checkBackgroundPayload', () => {
  const payload = {
    systemPrompt: 'sys',
    userPrompt: '[P001]',
    sessionDocuments: [{ userPrompt: 'brief over Jan Jansen' }],
  };

  it('blocks a refused leak in any of the prompts', async () => {
    const confirmer = vi.fn(() => false);
    registerLeakConfirmer(confirmer);
    await expect(checkBackgroundPayload(payload, ['Jan Jansen', 'Bouw BV'])).rejects.toThrow(
      'Privacy guard: anonymisation left 1 real name in the outgoing text — background generation was blocked. Nothing was sent.',
    );
    expect(confirmer).toHaveBeenCalledWith(['Jan Jansen']);
  });

  it('passes an allowed leak, a clean payload and any payload in open mode', async () => {
    registerLeakConfirmer(() => true);
    await expect(checkBackgroundPayload(payload, ['Jan Jansen'])).resolves.toBeUndefined();
    registerLeakConfirmer(null);
    await expect(checkBackgroundPayload({ ...payload, sessionDocuments: [] }, ['Jan Jansen'])).resolves.toBeUndefined();
    setPrivacyMode('open');
    await expect(checkBackgroundPayload(payload, ['Jan Jansen'])).resolves.toBeUndefined();
  });
});
