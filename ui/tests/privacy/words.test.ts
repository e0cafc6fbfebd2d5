// Surnames and organisation names that are ordinary words: each sentence once
// with the word (it reaches the model and the answer as written, and asks
// nothing) and once with the name (it leaves as the code).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../src/bridge';
import { openDossierGuard, questionRefusal } from '../../src/privacy/dossier';
import { openGuard, registerLeakConfirmer, setPrivacyMode } from '../../src/privacy/guard';
import { fakeVault, type MoreRecords } from './fakeVault';

vi.mock('../../src/bridge', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

beforeEach(() => setPrivacyMode('protected'));
afterEach(() => {
  invokeMock.mockReset();
  registerLeakConfirmer(null);
});

const person = (first: string, prefix: string, last: string, org?: string) => ({
  name: [first, prefix, last].filter((p) => p !== '').join(' '),
  first_name: first,
  ...(prefix === '' ? {} : { prefix }),
  last_name: last,
  companies: org ? [{ name: org, active: true }] : [],
});
const folder = (p: { name: string }) => `${p.name} (1980-01-01)`;

// The most common Dutch surnames, those that are words and those that are not.
const PEOPLE = [
  person('Thijs', 'de', 'Jong'),
  person('Sander', 'van den', 'Berg'),
  person('Ruud', 'van', 'Dijk'),
  person('Els', '', 'Bakker'),
  person('Eva', '', 'Visser'),
  person('Lotte', 'de', 'Boer'),
  person('Pieter', 'de', 'Groot'),
  person('Mark', '', 'Bos'),
  person('Sanne', '', 'Vos'),
  person('Hans', 'van', 'Leeuwen'),
  person('Bram', '', 'Dekker'),
  person('Kees', '', 'Brouwer'),
  person('Karin', 'de', 'Wit'),
  person('Anna', 'van der', 'Meer'),
  person('Ilse', '', 'Klein'),
  person('Tom', '', 'Jansen'),
  person('Joost', 'de', 'Vries'),
  person('Roel', '', 'Janssen'),
  person('Wim', '', 'Smit'),
  person('Nina', '', 'Meijer'),
  person('Fleur', '', 'Mulder'),
  person('Daan', '', 'Peters'),
  person('Iris', '', 'Hendriks'),
];
const ORGS = [
  'Hoveniersbedrijf Groen',
  'Thuiszorg Oost',
  'Zorggroep Noord',
  'Transportbedrijf Zuid',
  'Schoonmaakbedrijf West',
  'Stichting Zorg',
  'De Bouw B.V.',
];
const records: MoreRecords = {
  persons: Object.fromEntries(PEOPLE.map((p) => [folder(p), p])),
  companies: ORGS.map((name) => ({ name })),
};
const scope = { vaultPath: '/v', persons: PEOPLE.map(folder), organisations: ORGS };
const codeOf = (last: string) => `[P${String(PEOPLE.findIndex((p) => p.last_name === last) + 1).padStart(3, '0')}]`;
const orgCode = (name: string) => `[C${String(ORGS.indexOf(name) + 1).padStart(3, '0')}]`;

/** What leaves for the model, what comes back when the model echoes it, and what the user was asked. */
async function roundTrip(text: string) {
  const sent = fakeVault(invokeMock, (a) => a.userPrompt, records);
  const asked: string[][] = [];
  registerLeakConfirmer((names) => {
    asked.push(names);
    return true;
  });
  const guard = await openGuard(scope);
  const answer = guard.restore(await guard.send({ provider: 'ollama', systemPrompt: 'Sys', userPrompt: text }));
  return { out: String(sent[0].args.userPrompt), answer, asked };
}

describe('an ordinary word that equals a name in scope', () => {
  it.each([
    ['Zij kan niet meer werken dan 20 uur.'],
    ['Meer dan 20 uur per week lukt niet.'],
    ['Het verschil is te groot.'],
    ['Zij heeft een jong kind thuis.'],
    ['Ze zag wit weg en viel flauw.'],
    ['Hij fietst elke dag over de dijk.'],
    ['Zij wandelt graag in het bos en de berg op.'],
    ['Haar vader was visser.'],
    ['Hij werkte als boer en ging daarna de boer op.'],
    ['De boer melkt om vijf uur.'],
    ['Zij haalt brood bij de bakker.'],
    ['Een vos liep door de tuin.'],
    ['Een documentaire over leeuwen.'],
    ['De dekker kwam het dak repareren.'],
    ['Hij werkt als brouwer.'],
    ['Het licht stond op groen.'],
    ['Zij rijdt richting oost, dan noord, zuid en west.'],
    ['De zorg thuis is goed geregeld; de bouw van het huis loopt.'],
    ['Bouw de uren rustig op.'],
    ['Het gaat om de noord-zuid verbinding.'],
    ['Hij woont in Noord-Holland en werkte in Groot-Brittannië.'],
    ['| Kleur | groen |\n|---|---|'],
    ['Een klein letsel aan de hand.'],
    ['Na de WIA meer rust; in de GGZ zorg gehad.'],
  ])('%s', async (text) => {
    const { out, answer, asked } = await roundTrip(text);
    expect(out).toBe(text);
    expect(answer).toBe(text);
    expect(asked).toEqual([]);
  });
});

describe('the same word as a name', () => {
  it.each([
    // capitalised inside a sentence
    ['Gesprek met Visser over werk.', `Gesprek met ${codeOf('Visser')} over werk.`],
    ['Ze werkt bij Groen als hovenier.', `Ze werkt bij ${orgCode('Hoveniersbedrijf Groen')} als hovenier.`],
    ['Het rapport komt van Oost, ook Noord en Zuid.', `Het rapport komt van ${orgCode('Thuiszorg Oost')}, ook ${orgCode('Zorggroep Noord')} en ${orgCode('Transportbedrijf Zuid')}.`],
    ['Het rapport komt van West.', `Het rapport komt van ${orgCode('Schoonmaakbedrijf West')}.`],
    ['Zij werkt bij Zorg en eerder bij De Bouw.', `Zij werkt bij ${orgCode('Stichting Zorg')} en eerder bij ${orgCode('De Bouw B.V.')}.`],
    ['Afspraak met Groot; Kees en Brouwer komen ook.', `Afspraak met ${codeOf('Groot')}; ${codeOf('Brouwer')} en ${codeOf('Brouwer')} komen ook.`],
    // after a title, in any case
    ['Mevrouw Bakker belde.', `Mevrouw ${codeOf('Bakker')} belde.`],
    ['dhr. bos belde.', `dhr. ${codeOf('Bos')} belde.`],
    ['mevrouw van der meer belde.', `mevrouw ${codeOf('Meer')} belde.`],
    ['De heer Dijk belde.', `De heer ${codeOf('Dijk')} belde.`],
    // after initials, a first name or the name's own prefix
    ['B. Dekker belde.', `${codeOf('Dekker')} belde.`],
    ['Sanne vos belde.', `${codeOf('Vos')} belde.`],
    ['Mevr. De Wit zag wit weg.', `Mevr. ${codeOf('Wit')} zag wit weg.`],
    ['Zij kan niet meer werken, zegt Van der Meer.', `Zij kan niet meer werken, zegt ${codeOf('Meer')}.`],
    ['Gesprek met de Jong en van Dijk.', `Gesprek met ${codeOf('Jong')} en ${codeOf('Dijk')}.`],
    ['Overleg met Van den Berg over de berg.', `Overleg met ${codeOf('Berg')} over de berg.`],
    ['Lotte de boer belde.', `${codeOf('Boer')} belde.`],
    // joined by a hyphen to another part of the name
    ['Mevrouw Bos-Mark belde.', `Mevrouw ${codeOf('Bos')}-${codeOf('Bos')} belde.`],
    ['Dekker-Jansen belt terug.', `${codeOf('Dekker')}-${codeOf('Jansen')} belt terug.`],
    // all capitals
    ['DOSSIER VISSER EN DE GROOT', `DOSSIER ${codeOf('Visser')} EN ${codeOf('Groot')}`],
    // alone in a table cell or a heading
    ['| Naam | Bos |\n|---|---|', `| Naam | ${codeOf('Bos')} |\n|---|---|`],
    ['## Leeuwen\n\nVerslag.', `## ${codeOf('Leeuwen')}\n\nVerslag.`],
    // a noun at the start of a sentence
    ['Vos belde. Boer belde ook.', `${codeOf('Vos')} belde. ${codeOf('Boer')} belde ook.`],
    // names that are no words, in lower case too
    ['ik sprak jansen, de vries, janssen, smit, meijer, mulder, peters en hendriks.', `ik sprak ${['Jansen', 'Vries', 'Janssen', 'Smit', 'Meijer', 'Mulder', 'Peters', 'Hendriks'].map(codeOf).join(', ').replace(/, (?=[^,]*$)/, ' en ')}.`],
  ])('%s', async (text, coded) => {
    const { out, asked } = await roundTrip(text);
    expect(out).toBe(coded);
    expect(asked).toEqual([]);
  });

  it.each([
    // a word that often opens a sentence, of a name used alone: the user is asked, and it leaves only on yes
    ['Klein belde gisteren.', ['Klein']],
    ['Klein letsel aan de hand.', ['Klein']],
    ['Oost stuurt het rapport.', ['Oost']],
    ['Zorg voor voldoende rust.', ['Zorg']],
  ])('asks where a sentence starts with it: %s', async (text, names) => {
    const { out, answer, asked } = await roundTrip(text);
    expect(out).toBe(text);
    expect(answer).toBe(text);
    expect(asked).toEqual([names]);
  });
});

describe('a dossier question', () => {
  it('asks about a word that may be a name instead of refusing the question', async () => {
    const sent = fakeVault(invokeMock, () => 'ok', records);
    const confirmer = vi.fn(() => true);
    registerLeakConfirmer(confirmer);
    const guard = await openDossierGuard({ patient: folder(PEOPLE[14]) }, '/v');
    await guard.send({ provider: 'ollama', systemPrompt: 'Sys', userPrompt: 'Klein letsel bij Ilse?' }, { refuse: questionRefusal });
    expect(confirmer).toHaveBeenCalledWith(['Klein']);
    expect(sent[0].args.userPrompt).toBe('Klein letsel bij [Q001]?'.replace('[Q001]', '[P001]'));
  });
});

describe('at the size of a large dossier', () => {
  it("leaves every word of a long report as written among 10,000 persons' names, and codes the names in it", async () => {
    const firsts = ['Anna', 'Thijs', 'Eva', 'Mark', 'Lotte', 'Pieter', 'Karin', 'Ruud', 'Els', 'Kees', 'Bram', 'Sanne', 'Hans', 'Tom', 'Joost', 'Roel', 'Wim', 'Nina', 'Fleur', 'Daan'];
    const surnames = PEOPLE.filter((p) => p.last_name !== 'Klein');
    const many = Array.from({ length: 10_000 }, (_, i) => {
      const s = surnames[Math.floor(i / firsts.length) % surnames.length];
      return { ...person(firsts[i % firsts.length], s.prefix ?? '', s.last_name), initials: `${firsts[i % firsts.length][0]}.` };
    });
    const folders = many.map((p, i) => `${p.name} (${1950 + (i % 50)}-01-${String(1 + (i % 28)).padStart(2, '0')})`);
    const big = { persons: Object.fromEntries(many.map((p, i) => [folders[i], p])), companies: ORGS.map((name) => ({ name })) };
    const words = [
      'Zij kan niet meer werken dan 20 uur.', 'Meer rust helpt.', 'Het verschil is te groot.', 'Zij heeft een jong kind thuis.',
      'Ze zag wit weg.', 'Hij fietst over de dijk.', 'In het bos en de berg op.', 'Haar vader was visser.', 'Hij ging de boer op.',
      'Brood bij de bakker.', 'Een vos in de tuin.', 'Over leeuwen.', 'De dekker en de brouwer.', 'Het licht stond op groen.',
    ].join(' ');
    // A 60-minute consultation's transcript is some 9,000 words.
    const paragraph = `${words}\nMevrouw Van der Meer en dhr. Bos belden.\n`;
    const report = paragraph.repeat(120);
    const sent = fakeVault(invokeMock, (a) => a.userPrompt, big);
    registerLeakConfirmer(() => {
      throw new Error('nothing should be asked');
    });
    const guard = await openGuard({ vaultPath: '/v', persons: folders, organisations: ORGS });
    const answer = guard.restore(await guard.send({ provider: 'ollama', systemPrompt: 'Sys', userPrompt: report }));
    const meer = folders.findIndex((f) => f.startsWith('Anna van der Meer'));
    const bos = folders.findIndex((f) => f.startsWith('Anna Bos'));
    const code = (i: number) => `[P${String(i + 1).padStart(3, '0')}]`;
    expect(sent[0].args.userPrompt).toBe(`${words}\nMevrouw ${code(meer)} en dhr. ${code(bos)} belden.\n`.repeat(120));
    expect(answer).toBe(`${words}\nMevrouw Anna van der Meer en dhr. Anna Bos belden.\n`.repeat(120));
  });
});
