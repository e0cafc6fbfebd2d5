// Every form in which a text may name a person or an organisation of the
// vault, sent through the guard: each leaves as its code, and no form asks.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../src/bridge';
import { openGuard, registerLeakConfirmer, setPrivacyMode } from '../../src/privacy/guard';
import { ANNA, AYSE, fakeVault, JP, KAREL, PETER, SANNE, THOMAS } from './fakeVault';

vi.mock('../../src/bridge', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

beforeEach(() => setPrivacyMode('protected'));
afterEach(() => {
  invokeMock.mockReset();
  registerLeakConfirmer(null);
});

// Persons by the order of the scope, organisations by the order their records name them.
const [anna, jp, peter, ayse, thomas, karel, sanne] = ['[P001]', '[P002]', '[P003]', '[P004]', '[P005]', '[P006]', '[P007]'];
const [terLinde, vanDam, smit] = ['[C001]', '[C002]', '[C003]'];
const scope = { vaultPath: '/v', persons: [ANNA, JP, PETER, AYSE, THOMAS, KAREL, SANNE] };

async function outgoing(text: string): Promise<string> {
  const sent = fakeVault(invokeMock);
  const confirmer = vi.fn(() => false);
  registerLeakConfirmer(confirmer);
  const guard = await openGuard(scope);
  await guard.send({ provider: 'ollama', systemPrompt: 'Sys', userPrompt: text });
  expect(confirmer).not.toHaveBeenCalled();
  return String(sent[0].args.userPrompt);
}

describe('the name forms of a person', () => {
  it.each([
    // full names, as the record and the folder write them
    ['Anna Jansen-de Boer belde.', `${anna} belde.`],
    ['Jan Pieter de Vries belde.', `${jp} belde.`],
    ['De Vries, Jan Pieter belde.', `${jp} belde.`],
    // first names, each given name on its own
    ['Anna belde.', `${anna} belde.`],
    ['Jan Pieter belde.', `${jp} belde.`],
    ['Pieter belde.', `${jp} belde.`],
    ['Jan belde.', `${jp} belde.`],
    // the last name with and without its prefix, first name before it
    ['Meneer de Vries belde.', `Meneer ${jp} belde.`],
    ['Meneer De Vries belde.', `Meneer ${jp} belde.`],
    ['Vries belde.', `${jp} belde.`],
    ['Jan de Vries belde.', `${jp} belde.`],
    ['De heer Van der Berg belde.', `De heer ${peter} belde.`],
    ['Berg belde.', `${peter} belde.`],
    // each part of a double-barrelled name, and the birth name after a title
    ['Mevrouw Jansen belde.', `Mevrouw ${anna} belde.`],
    ['Mevrouw De Boer belde.', `Mevrouw ${anna} belde.`],
    ['mevrouw de boer belde.', `mevrouw ${anna} belde.`],
    ['Boer belde.', `${anna} belde.`],
    ['Anna de Boer belde.', `${anna} belde.`],
    // initials, with and without dots and spaces, alone and before the last name
    ['J.P. belde.', `${jp} belde.`],
    ['JP belde.', `${jp} belde.`],
    ['J. P. belde.', `${jp} belde.`],
    // initials without dots only in capitals: in lower case they are common words
    ['jp belde; I am AM.', `jp belde; I am ${anna}.`],
    ['J.P. de Vries belde.', `${jp} belde.`],
    ['J. P. de Vries belde.', `${jp} belde.`],
    ['J. de Vries belde.', `${jp} belde.`],
    ['A.M. Jansen-de Boer belde.', `${anna} belde.`],
    ['A. Jansen-de Boer belde.', `${anna} belde.`],
    ['P. v.d. Berg belde.', `${peter} belde.`],
    ['P. vd Berg belde.', `${peter} belde.`],
    ['P. van der Berg belde.', `${peter} belde.`],
    // the local part of an e-mail address (a shared mail domain names no one)
    ['Mail a.jansen@terlinde.nl.', `Mail ${anna}@${terLinde}.`],
    ['Mail jp.devries@gmail.com.', `Mail ${jp}@gmail.com.`],
    // case, compatibility forms, diacritics and German spellings
    ['JANSEN-DE BOER belde.', `${anna} belde.`],
    ['Celik belde.', `${ayse} belde.`],
    ['ÇELİK belde.', `${ayse} belde.`],
    ['Ayse belde.', `${ayse} belde.`],
    ['Muller belde.', `${thomas} belde.`],
    ['Mueller belde.', `${thomas} belde.`],
    ['Thomas Mueller belde.', `${thomas} belde.`],
    ['IJzerman belde.', `${karel} belde.`],
    ['Ijzerman belde.', `${karel} belde.`],
    // straight and typographic apostrophes
    ["Sanne in 't Veld belde.", `${sanne} belde.`],
    ['Sanne in ’t Veld belde.', `${sanne} belde.`],
    ["Mevrouw In 'T Veld belde.", `Mevrouw ${sanne} belde.`],
    // across Markdown emphasis and a line break inside a name
    ['**Jan de Vries** belde.', `**${jp}** belde.`],
    ['Jan **de Vries** belde.', `${jp} belde.`],
    ['*Anna* belde.', `*${anna}* belde.`],
    ['Jan de\nVries belde.', `${jp} belde.`],
    ['Anna Jansen-\nde Boer belde.', `${anna} belde.`],
    // a name inside a longer word is no name
    ['Janssens en Vriesland en Bergen en Annabel.', 'Janssens en Vriesland en Bergen en Annabel.'],
    ['A.J.P. Smits belde.', 'A.J.P. Smits belde.'],
  ])('%s', async (text, out) => {
    expect(await outgoing(text)).toBe(out);
  });
});

describe('the name forms of an organisation', () => {
  it.each([
    ['Zorggroep Ter Linde belde.', `${terLinde} belde.`],
    ['Ter Linde belde.', `${terLinde} belde.`],
    ['Bouwbedrijf Van Dam B.V. belde.', `${vanDam} belde.`],
    ['Bouwbedrijf Van Dam belde.', `${vanDam} belde.`],
    ['Van Dam B.V. belde.', `${vanDam} belde.`],
    ['Van Dam belde.', `${vanDam} belde.`],
    ['Bakkerij Smit belde.', `${smit} belde.`],
    ['Smit belde.', `${smit} belde.`],
    // the domains of its e-mail and web addresses
    ['Zie www.terlinde.nl/over-ons.', `Zie www.${terLinde}/over-ons.`],
    ['Mail planning@vandambouw.nl.', `Mail planning@${vanDam}.`],
    ['Zie smit-brood.nl.', `Zie ${smit}.`],
    ['Mail bakkerij.smit@hotmail.com.', `Mail bakkerij.${smit}@hotmail.com.`],
    // a generic word or legal form alone names no one
    ['Een bouwbedrijf en een B.V. en een zorggroep.', 'Een bouwbedrijf en een B.V. en een zorggroep.'],
  ])('%s', async (text, out) => {
    expect(await outgoing(text)).toBe(out);
  });
});

describe('coding', () => {
  it('codes the longest form first, so a name inside a longer one never breaks it', async () => {
    expect(await outgoing('Anna Jansen-de Boer, Jansen, de Boer en Boer.')).toBe(`${anna}, ${anna}, ${anna} en ${anna}.`);
  });

  it('codes the system prompt and the prompt variables as well', async () => {
    const sent = fakeVault(invokeMock);
    const guard = await openGuard(scope);
    await guard.send({ provider: 'ollama', systemPrompt: 'Over Celik', userPrompt: '', promptVariables: { a: ['Van Dam'], n: 3 } });
    expect(sent[0].args).toMatchObject({ systemPrompt: `Over ${ayse}`, userPrompt: '', promptVariables: { a: [vanDam], n: 3 } });
  });

  it('reads each person once and the organisations once', async () => {
    await outgoing('x');
    const reads = invokeMock.mock.calls.map(([command]) => command);
    expect(reads.filter((c) => c === 'get_patient_metadata')).toHaveLength(7);
    expect(reads.filter((c) => c === 'get_all_companies')).toHaveLength(1);
  });
});

describe('every name field of the record', () => {
  const EVA = 'Eva de Graaf (1984-04-04)';
  const HANS = 'Hans van Leeuwen (1970-07-07)';
  const more = {
    persons: {
      [EVA]: { name: 'Eva de Graaf', first_name: 'Eva', prefix: 'de', last_name: 'Graaf', partner_name: 'Smit', initials: 'E.J' },
      [HANS]: { name: 'Hans van Leeuwen', first_name: 'Johannes', prefix: 'van', last_name: 'Leeuwen', business_email: 'j.vanleeuwen@vandam-bouw.nl', personal_email: 'planning@vandam-bouw.nl' },
    },
    companies: [{ name: 'Van Dam Bouw B.V.', contact: { email: 'info@vandam-bouw.nl' } }],
  };
  const [eva, hans] = ['[P001]', '[P002]'];

  async function sent(text: string): Promise<{ out: string; asked: string[][] }> {
    const calls = fakeVault(invokeMock, () => 'ok', more);
    const asked: string[][] = [];
    registerLeakConfirmer((names) => {
      asked.push(names);
      return false;
    });
    const guard = await openGuard({ vaultPath: '/v', persons: [EVA, HANS], organisations: ['Van Dam Bouw B.V.'] });
    await guard.send({ provider: 'ollama', systemPrompt: 'Sys', userPrompt: text }).catch(() => {});
    return { out: String(calls[0]?.args.userPrompt ?? ''), asked };
  }

  it.each([
    // the partner's name, alone and joined to the person's own either way round
    ['Mevrouw Smit belde.', `Mevrouw ${eva} belde.`],
    ['Mevrouw Smit-de Graaf belde.', `Mevrouw ${eva} belde.`],
    ['Mevrouw De Graaf-Smit belde.', `Mevrouw ${eva} belde.`],
    ['Eva Smit belde.', `${eva} belde.`],
    ['E. Smit-de Graaf belde.', `${eva} belde.`],
    // the first name of the display name where the record's first name is another
    ['Hans belde.', `${hans} belde.`],
    ['Johannes belde.', `${hans} belde.`],
    ['Hans Leeuwen belde.', `${hans} belde.`],
    // initials with and without their last dot
    ['Paraaf: E.J', `Paraaf: ${eva}`],
    ['Paraaf: E.J.', `Paraaf: ${eva}`],
    ['E.J de Graaf belde.', `${eva} belde.`],
    ['A.E.J.M. tekende.', 'A.E.J.M. tekende.'],
    ['A.E.J tekende.', 'A.E.J tekende.'],
    // escaped addresses are read as addresses
    ['Mail: mailto:j.vanleeuwen%40vandam-bouw.nl', `Mail: mailto:${hans}%40${'[C001]'}`],
    ['Mail: j.vanleeuwen%2540vandam-bouw.nl', `Mail: ${hans}%2540[C001]`],
    ['Mail: j%2Evanleeuwen&#64;vandam&#x2D;bouw.nl', `Mail: ${hans}&#64;[C001]`],
    ['{"mail":"j.vanleeuwen\\u0040vandam-bouw.nl"}', `{"mail":"${hans}\\u0040[C001]"}`],
    ['Mail: info@vandam-bouw.nl', 'Mail: info@[C001]'],
    // a mail box of a role names no one
    ['De planning loopt via planning@vandam-bouw.nl.', 'De planning loopt via planning@[C001].'],
  ])('%s', async (text, out) => {
    const result = await sent(text);
    expect(result.out).toBe(out);
    expect(result.asked).toEqual([]);
  });

  it("gives a partner named in full a code of their own, after the scope's persons", async () => {
    more.persons[EVA].partner_name = 'Piet Smit';
    try {
      const calls = fakeVault(invokeMock, (a) => a.userPrompt, more);
      const guard = await openGuard({ vaultPath: '/v', persons: [EVA, HANS] });
      const answer = guard.restore(await guard.send({ provider: 'ollama', systemPrompt: 'Sys', userPrompt: 'Piet Smit belde over mevrouw Smit; Piet komt mee.' }));
      expect(calls[0].args.userPrompt).toBe(`[P003] belde over mevrouw ${eva}; [P003] komt mee.`);
      expect(answer).toBe('Piet Smit belde over mevrouw Eva de Graaf; Piet Smit komt mee.');
    } finally {
      more.persons[EVA].partner_name = 'Smit';
    }
  });
});

describe('a private consultation', () => {
  const PRIVATE = 'Private 2026-12-17 0900';
  it.each([
    ['its record', { persons: { [PRIVATE]: { name: PRIVATE, date_of_birth: '', is_private: true, gender: 'Female', age: 44 } } }],
    ['its generated name alone', {}],
  ])('has no name forms from %s: its date and time are left as they are', async (_what, more) => {
    const calls = fakeVault(invokeMock, (a) => a.userPrompt, more);
    const guard = await openGuard({ vaultPath: '/v', session: { personName: PRIVATE, personFolder: PRIVATE } });
    const text = 'NEW REPORT (2026-12-17):\nIn 2026 om 0900 gezien; Private praktijk.';
    expect(guard.restore(await guard.send({ provider: 'ollama', systemPrompt: 'Sys', userPrompt: text }))).toBe(text);
    expect(calls[0].args.userPrompt).toBe(text);
    // The session's code still comes back as the name the session shows.
    expect(guard.restore('[P001] belde.')).toBe(`${PRIVATE} belde.`);
  });
});
