// The shapes in which a model writes a code, put back as the real name; the
// back end's restore of a background report has the same table.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../src/bridge';
import { openGuard, setPrivacyMode } from '../../src/privacy/guard';
import { fakeVault, JP } from './fakeVault';

vi.mock('../../src/bridge', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  setPrivacyMode('protected');
  fakeVault(invokeMock);
});
afterEach(() => invokeMock.mockReset());

const session = { vaultPath: '/v', session: { personName: 'Jan de Vries', personFolder: JP, companyName: 'Acme B.V.' } };

describe('restore', () => {
  it.each([
    ['[P001] bij [C001].', 'Jan de Vries bij Acme B.V..'],
    ['[p001] bij [c001].', 'Jan de Vries bij Acme B.V..'],
    ['[**P001**] zei het.', '**Jan de Vries** zei het.'],
    ['[*P001*] zei het.', '*Jan de Vries* zei het.'],
    ['[__P001__] zei het.', '__Jan de Vries__ zei het.'],
    ['[**P001] zei het.', 'Jan de Vries zei het.'],
    ['**[P001]** zei het.', '**Jan de Vries** zei het.'],
    ['\\[P001\\] zei het.', 'Jan de Vries zei het.'],
    ['\\[P001] zei het.', 'Jan de Vries zei het.'],
    ['\\\\[P001\\\\] in JSON', 'Jan de Vries in JSON'],
    ['[P 001] en [c 001]', 'Jan de Vries en Acme B.V.'],
    ['[P-001]', 'Jan de Vries'],
    ['[ P001 ]', 'Jan de Vries'],
    ['[ ** p001 ** ]', '**Jan de Vries**'],
    ['P001 werkt bij C001.', 'Jan de Vries werkt bij Acme B.V..'],
    ['(p001)', '(Jan de Vries)'],
    ["P001's rapport", "Jan de Vries's rapport"],
    // not a code of this call's table: left as written
    ['[P009] en P009 en [Q001]', '[P009] en P009 en [Q001]'],
    ['XP001 P0012 P001x 2P001', 'XP001 P0012 P001x 2P001'],
    ['éP001 P001é', 'éP001 P001é'],
    ['[P001', '[Jan de Vries'],
    ['[P0001]', '[P0001]'],
    ['', ''],
  ])('%s', async (answer, restored) => {
    const guard = await openGuard(session);
    expect(guard.restore(answer)).toBe(restored);
  });

  it("puts back the codes of the call's further persons and organisations by their names", async () => {
    const guard = await openGuard(session);
    // The session's person's other organisations come after its own.
    expect(guard.restore('[c002] en [C003], **[P001]**')).toBe('Bouwbedrijf Van Dam B.V. en Bakkerij Smit V.O.F., **Jan de Vries**');
  });

  it('puts a name that holds a code in once', async () => {
    const guard = await openGuard({ vaultPath: '/v', session: { personName: 'P001' } });
    expect(guard.restore('[P001] P001')).toBe('P001 P001');
  });

  it('puts back the session codes in open mode too', async () => {
    setPrivacyMode('open');
    const guard = await openGuard(session);
    expect(guard.restore('[p001] bij C001')).toBe('Jan de Vries bij Acme B.V.');
    expect(invokeMock).not.toHaveBeenCalled();
  });
});

describe('a short form coded and put back', () => {
  const EVA = 'Eva de Vries-Bakker (1984-04-04)';
  const JAN = 'Jan Vries (1960-06-06)';
  const more = {
    persons: {
      [EVA]: { name: 'Eva de Vries-Bakker', first_name: 'Eva', last_name: 'de Vries-Bakker', companies: [{ name: 'Heijmans N.V.' }] },
      [JAN]: { name: 'Jan Vries', first_name: 'Jan', last_name: 'Vries' },
    },
    companies: [{ name: 'Heijmans N.V.' }],
  };

  // The model writes back what it was sent: every name comes back whole, with no part of it twice or left over.
  it.each([
    [EVA, 'Mevrouw De Vries belde.', 'Mevrouw [P001] belde.', 'Mevrouw Eva de Vries-Bakker belde.'],
    [EVA, 'Mevrouw De Vries-Bakker belde.', 'Mevrouw [P001] belde.', 'Mevrouw Eva de Vries-Bakker belde.'],
    [EVA, 'Mevrouw Bakker belde.', 'Mevrouw [P001] belde.', 'Mevrouw Eva de Vries-Bakker belde.'],
    [EVA, 'Zij werkt bij Heijmans NV.', 'Zij werkt bij [C001].', 'Zij werkt bij Heijmans N.V..'],
    [EVA, 'Heijmans nv en Heijmans B.V. en Stichting Heijmans.', '[C001] en [C001] en [C001].', 'Heijmans N.V. en Heijmans N.V. en Heijmans N.V..'],
    [EVA, 'Zij werkt bij Heijmans.', 'Zij werkt bij [C001].', 'Zij werkt bij Heijmans N.V..'],
    [EVA, 'Een cv-ketel van Heijmans cv-ketels.', 'Een cv-ketel van [C001] cv-ketels.', 'Een cv-ketel van Heijmans N.V. cv-ketels.'],
    // a prefix the record does not hold, written as part of the name
    [JAN, 'Meneer De Vries belde.', 'Meneer [P001] belde.', 'Meneer Jan Vries belde.'],
    [JAN, 'De Vries belde.', '[P001] belde.', 'Jan Vries belde.'],
    [JAN, 'meneer van Vries belde.', 'meneer [P001] belde.', 'meneer Jan Vries belde.'],
    // ... and not a word in front of it
    [JAN, 'Van Jan kreeg ik een mail.', 'Van [P001] kreeg ik een mail.', 'Van Jan Vries kreeg ik een mail.'],
    [JAN, 'Het huis van Vries staat in het dorp.', 'Het huis van [P001] staat in het dorp.', 'Het huis van Jan Vries staat in het dorp.'],
  ])('%s: %s', async (folder, text, coded, back) => {
    const sent = fakeVault(invokeMock, (a) => a.userPrompt, more);
    const guard = await openGuard({ vaultPath: '/v', persons: [folder] });
    expect(guard.restore(await guard.send({ provider: 'ollama', systemPrompt: 'Sys', userPrompt: text }))).toBe(back);
    expect(sent[0].args.userPrompt).toBe(coded);
  });
});
