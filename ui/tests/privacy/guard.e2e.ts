// Protected mode in Chromium against `orvane serve`, with a local model server
// on 127.0.0.1 that records every request: on every path that asks a model, no
// form of a person's or organisation's name leaves except as a code (or after
// "Send anyway" on a question that named it), and the codes the model writes
// back, in any shape, are the names again on the screen and in the vault.
import { afterAll, beforeAll, describe, expect, it, onTestFinished } from 'vitest';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { localModelSettings, startFakeModel, type FakeModel, type ModelRequest } from '../../e2e/fakeModel';
import { launchBrowser, openApp, put, startServer, tempVault, type Served } from '../../e2e/harness';

const om = 'Occupational Medicine';
const anna = 'Anna Jansen-de Boer (1975-04-12)';
const episode = 'Episode_2026-03-01';
const ANNA = 'Anna Jansen-de Boer';
const TER_LINDE = 'Zorggroep Ter Linde';
const SMIT = 'Bakkerij Smit V.O.F.';

// Every way the session's text names Anna and her organisations.
const SESSION = [
  'Mevrouw Jansen (A.M. Jansen-de Boer, geboren De Boer, a.jansen@terlinde.nl) werkt bij Ter Linde, zie www.terlinde.nl.',
  '**Anna** werkte eerder bij Bakkerij Smit (smit-brood.nl). AM belt terug, I am ok. Mevrouw Jansen-',
  'de Boer slaapt slecht.',
].join('\n');

// The forms that must not reach the model; "AM" only in capitals.
const FORMS = ['Anna', 'Jansen', 'Boer', 'A.M.', 'a.jansen', 'Ter Linde', 'Linde', 'terlinde.nl', 'Zorggroep', 'Smit', 'smit-brood.nl'];
const fold = (t: string) => t.normalize('NFKD').replace(/\p{M}/gu, '').toLowerCase();
const escaped = (t: string) => t.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
function formsIn(text: string): string[] {
  const found = FORMS.filter((f) => new RegExp(`(?<![\\p{L}\\p{N}])${escaped(fold(f))}(?![\\p{L}\\p{N}])`, 'u').test(fold(text)));
  if (/(?<![\p{L}\p{N}])AM(?![\p{L}\p{N}])/u.test(text)) found.push('AM');
  return found;
}
const sentText = (r: ModelRequest) => `${r.system}\n${r.user}`;
const anyCode = /\[?\\?\[?\**[pc][ -]?0\d\d/i;

// A person and organisations whose names are also ordinary words, and a text that has them as both.
const MEER = 'Anna van der Meer (1981-05-05)';
const GROEN = 'Hoveniersbedrijf Groen';
const OOST = 'Thuiszorg Oost';
const WORDS = 'Zij kan niet meer werken dan 20 uur. Meer dan vier uur zitten lukt niet. Het licht stond op groen. Zij wandelt in het bos en rijdt richting oost.';
const NAMED = 'Mevrouw Van der Meer werkt bij Groen; mevrouw Bos belde namens Oost.';

const CAPACITY = JSON.stringify({
  hours_limitation: null,
  work_resumption: null,
  limitations: [{ description: 'Geen nachtdiensten bij \\[C001\\]', reason: '[p 001] slaapt slecht' }],
});

describe('protected mode on every path to a model', () => {
  let server: Served;
  let browser: Browser;
  let model: FakeModel;
  let vault: string;
  // What the model answers a report prompt: the foreground knows every code of the call; the background
  // path's back end only the session's two.
  const FOREGROUND = '## Verslag\n\n[**P001**] werkt bij \\[C001\\] en werkte eerder bij [c002]. [P 001] belt P001.';
  let report = FOREGROUND;
  // A model that writes back what it was sent: any change to the text is the guard's.
  let echo = false;

  beforeAll(async () => {
    vault = tempVault();
    mkdirSync(join(vault, '_meta'), { recursive: true });
    put(
      join(vault, anna, 'person.md'),
      [
        '---',
        'person_id: p-anna',
        `name: ${ANNA}`,
        'date_of_birth: 1975-04-12',
        'first_name: Anna',
        'last_name: Jansen-de Boer',
        'birth_name: de Boer',
        'initials: A.M.',
        'business_email: a.jansen@terlinde.nl',
        'companies:',
        `  - name: ${TER_LINDE}`,
        '    active: true',
        `  - name: ${SMIT}`,
        '    active: false',
        '---',
        '',
      ].join('\n'),
    );
    put(join(vault, '_meta', 'companies', 'zorggroep-ter-linde.md'), `---\nname: ${TER_LINDE}\ncontact:\n  email: info@terlinde.nl\n  website: https://www.terlinde.nl\n---\n`);
    put(join(vault, '_meta', 'companies', 'bakkerij-smit.md'), `---\nname: ${SMIT}\ncontact:\n  website: smit-brood.nl\n---\n`);
    const ep = join(vault, anna, om, episode);
    put(
      join(ep, 'Reports', '202603011430 Intake.md'),
      `---\nid: r-intake\ntype: consultation\ntitle: Intake\npatient: ${anna}\nspecialty: ${om}\nepisode: ${episode}\ncreated_at: 1772375400\nupdated_at: 1772375400\n---\n\nMevrouw De Boer van Ter Linde belt.\n`,
    );
    put(join(vault, anna, 'todo.md'), '# Todos - Anna Jansen-de Boer\n\n## Todos\n- [ ] Bel mevrouw De Boer over Ter Linde\n');
    put(
      join(vault, MEER, 'person.md'),
      [
        '---',
        'person_id: p-meer',
        'name: Anna van der Meer',
        'date_of_birth: 1981-05-05',
        'first_name: Anna',
        'prefix: van der',
        'last_name: Meer',
        'partner_name: Bos',
        'companies:',
        `  - name: ${GROEN}`,
        '    active: true',
        `  - name: ${OOST}`,
        '    active: false',
        '---',
        '',
      ].join('\n'),
    );
    put(join(vault, '_meta', 'companies', 'hoveniersbedrijf-groen.md'), `---\nname: ${GROEN}\n---\n`);
    put(join(vault, '_meta', 'companies', 'thuiszorg-oost.md'), `---\nname: ${OOST}\n---\n`);

    model = await startFakeModel((r) => {
      if (r.system.startsWith('You extract structured work-capacity facts')) return CAPACITY;
      if (r.system.includes('the "patient memory"')) return r.user.includes('Anoniem') ? '## Chronology\n- [P001] gezien' : '## Chronology\n- **[P001]** werkt bij [c001] (2026-03-02)';
      if (r.system.includes('summarise a single consultation transcription')) return 'Samenvatting: [**P001**] werkt bij \\[C001\\].';
      if (r.system.startsWith('Explain the following text')) return 'Uitleg: [p001] belt voor [C 001].';
      if (r.system.startsWith('You help a Dutch occupational physician safely bulk-close')) return JSON.stringify([{ index: 0, reason: '[p001] wacht op \\[C001\\]' }]);
      if (r.system.startsWith('You review Dutch occupational health reports')) return 'NO_ISSUES_FOUND';
      if (r.system.includes('medical dossier assistant')) return '<think>lezen</think>[**P001**] kan terug naar \\[C001\\].';
      return echo ? r.user : report;
    });
    server = await startServer({ vault });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    await model?.stop();
  });

  const open = (storage: Record<string, string> = {}) =>
    openApp(browser, server.url, {
      ov_vault_path: vault,
      ov_show_vault: 'true',
      ov_llm_settings: JSON.stringify(localModelSettings(model.base)),
      ...storage,
    });

  /** The requests that arrived since `from`, each with no name form in it. */
  function cleanSince(from: number): ModelRequest[] {
    const got = model.requests.slice(from);
    for (const r of got) expect(formsIn(sentText(r)), sentText(r)).toEqual([]);
    return got;
  }

  const reportsDir = () => join(vault, anna, om, episode, 'Reports');
  const reportFiles = () => (existsSync(reportsDir()) ? readdirSync(reportsDir()).filter((f) => f.endsWith('.md')) : []);
  const read = (file: string) => readFileSync(join(reportsDir(), file), 'utf8');

  async function fillForm(page: Page) {
    await page.getByRole('treeitem', { name: ANNA, exact: true }).getByRole('button', { name: 'Fill form with person data' }).click();
    const header = page.locator('.cm-content[aria-label="Session header"]');
    await expect.poll(() => header.textContent()).toContain('first: Anna');
    await header.fill(
      ['---', `company: ${TER_LINDE}`, 'first: Anna', 'prefix:', 'last: Jansen-de Boer', 'dob: 1975-04-12', 'appointment: 2026-03-02T10:00', 'first_day: 2026-03-01', '---', '', 'Rugklachten.'].join('\n'),
    );
    const transcription = page.locator('.cm-content[aria-label="Transcription"]');
    await transcription.fill(SESSION);
    await transcription.blur();
  }

  it('report generation in the foreground, the save, the work-capacity extraction and the memory proposal', async () => {
    const from = model.requests.length;
    const before = new Set(reportFiles());
    const { context, page, errors } = await open({ ov_use_case_memory: 'true' });
    await fillForm(page);
    await page.getByRole('button', { name: 'Generate', exact: true }).click();
    const editor = page.locator('.cm-content[aria-label="Report text"]');
    await editor.getByText(`werkt bij ${TER_LINDE} en werkte eerder bij ${SMIT}.`).waitFor({ timeout: 20_000 });
    expect(await editor.textContent()).toContain(`${ANNA} belt ${ANNA}.`);
    const [generated] = cleanSince(from);
    expect(generated.user).toContain('Mevrouw [P001] ([P001], geboren [P001], [P001]@[C001]) werkt bij [C001], zie www.[C001].');
    expect(generated.user).toContain('**[P001]** werkte eerder bij [C002] ([C002]). [P001] belt terug, I am ok. Mevrouw [P001] slaapt slecht.');

    await page.getByRole('button', { name: 'Save to Vault' }).click();
    await expect.poll(() => reportFiles().filter((f) => !before.has(f)).length, { timeout: 20_000 }).toBe(1);
    const file = reportFiles().find((f) => !before.has(f))!;
    const saved = read(file);
    expect(saved).toContain(`**${ANNA}** werkt bij ${TER_LINDE} en werkte eerder bij ${SMIT}. ${ANNA} belt ${ANNA}.`);
    expect(saved).not.toMatch(anyCode);

    // The extraction and the memory proposal follow the save by themselves.
    await expect.poll(() => read(file), { timeout: 20_000 }).toContain(`Geen nachtdiensten bij ${TER_LINDE}`);
    expect(read(file)).toContain(`${ANNA} slaapt slecht`);
    const pending = join(vault, anna, '_memory_pending.json');
    await expect.poll(() => (existsSync(pending) ? JSON.parse(readFileSync(pending, 'utf8')).status : ''), { timeout: 20_000 }).toBe('ready');
    expect(JSON.parse(readFileSync(pending, 'utf8')).proposed).toBe(`## Chronology\n- **${ANNA}** werkt bij ${TER_LINDE} (2026-03-02)`);
    const after = cleanSince(from);
    expect(after.some((r) => r.system.startsWith('You extract structured work-capacity facts'))).toBe(true);
    expect(after.some((r) => r.system.includes('the "patient memory"'))).toBe(true);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('report generation in the background: the question names what the back end cannot put back, and the saved draft has the names', async () => {
    report = '## Verslag\n\n[**P001**] werkt bij \\[C001\\]. [p 001] belt P001.';
    onTestFinished(() => void (report = FOREGROUND));
    const from = model.requests.length;
    const before = new Set(reportFiles());
    const { context, page, errors } = await open();
    await fillForm(page);
    await page.getByRole('button', { name: 'Save & generate in background' }).click();
    const question = page.getByRole('alertdialog', { name: 'Send text with real names?' });
    await question.waitFor();
    expect(await question.textContent()).toContain("This text still contains 'Bakkerij Smit', 'smit-brood.nl' — protecting names did not replace them.");
    await question.getByRole('button', { name: 'Send anyway' }).click();
    // The report's own prompt, not whatever else of the earlier runs still reaches the model.
    const isReport = (r: ModelRequest) => r.user.includes('geboren');
    await expect.poll(() => model.requests.slice(from).some(isReport), { timeout: 20_000 }).toBe(true);
    const sent = model.requests.slice(from).find(isReport)!;
    // Only what the question named went out as written.
    expect(formsIn(sentText(sent))).toEqual(['Smit', 'smit-brood.nl']);
    expect(sent.user).toContain('Mevrouw [P001] ([P001], geboren [P001], [P001]@[C001]) werkt bij [C001], zie www.[C001].');
    await expect.poll(() => reportFiles().filter((f) => !before.has(f)).length).toBe(1);
    const file = reportFiles().find((f) => !before.has(f))!;
    await expect.poll(() => read(file), { timeout: 20_000 }).toMatch(/^status: ready_for_review$/m);
    expect(read(file)).toContain(`**${ANNA}** werkt bij ${TER_LINDE}. ${ANNA} belt ${ANNA}.`);
    expect(read(file)).not.toMatch(anyCode);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('a report pipeline: every step coded, the final text with the names', async () => {
    const from = model.requests.length;
    const { context, page, errors } = await open({ ov_selected_pipeline: 'default-beleid-check' });
    await fillForm(page);
    await page.getByRole('button', { name: 'Generate', exact: true }).click();
    const editor = page.locator('.cm-content[aria-label="Report text"]');
    await editor.getByText(`werkt bij ${TER_LINDE} en werkte eerder bij ${SMIT}.`).waitFor({ timeout: 20_000 });
    const steps = cleanSince(from);
    expect(steps).toHaveLength(2);
    expect(steps[1].system).toMatch(/^You review Dutch occupational health reports/);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('Explain on a report opened from the sidebar: its person and their organisations are known', async () => {
    const from = model.requests.length;
    const { context, page, errors } = await open();
    const row = (name: string) => page.getByRole('treeitem', { name, exact: true });
    await row(ANNA).click();
    await row(om).click();
    await row('Episode 2026-03-01').click();
    await row('2026-03-01 14:30 Intake').click();
    const editor = page.getByRole('textbox', { name: 'Report text' });
    await editor.getByText('Mevrouw De Boer van Ter Linde belt.').click();
    await page.keyboard.press('Home');
    await page.keyboard.press('Shift+End');
    const toolbar = page.locator('#cm-portal-root .ov-selection-tooltip');
    await toolbar.waitFor();
    await toolbar.getByRole('button', { name: 'Explain' }).click();
    const popup = page.getByRole('dialog', { name: 'Explain result' });
    await popup.getByText(`Uitleg: ${ANNA} belt voor ${TER_LINDE}.`).waitFor();
    const [sent] = cleanSince(from);
    expect(sent.user).toBe('Mevrouw [P001] van [C001] belt.');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('the summary of a transcription', async () => {
    const from = model.requests.length;
    const { context, page, errors } = await open();
    await fillForm(page);
    await page.getByRole('button', { name: 'Summarize' }).click();
    const dialog = page.getByRole('dialog', { name: 'Transcription summary' });
    await expect.poll(() => dialog.getByLabel('Summary').inputValue()).toBe(`Samenvatting: **${ANNA}** werkt bij ${TER_LINDE}.`);
    const [sent] = cleanSince(from);
    expect(sent.user).toContain('Mevrouw [P001] ([P001], geboren [P001], [P001]@[C001])');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('the to-do review of the Maintenance section', async () => {
    const from = model.requests.length;
    const { context, page, errors } = await open();
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    const settings = page.getByRole('dialog', { name: 'Settings' });
    await settings.getByRole('button', { name: 'Scan open to-dos' }).click();
    await settings.getByText('Bel mevrouw De Boer over Ter Linde').waitFor();
    await settings.getByRole('button', { name: /AI review/ }).click();
    await settings.getByText(`AI: ${ANNA} wacht op ${TER_LINDE}`).waitFor();
    const [sent] = cleanSince(from);
    expect(sent.user).toBe('0. Bel mevrouw [P001] over [C001]');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('a dossier question', async () => {
    const from = model.requests.length;
    const { context, page, errors } = await open();
    const row = page.getByRole('treeitem', { name: ANNA, exact: true });
    await row.getByRole('button', { name: 'Actions' }).click();
    await page.getByRole('menuitem', { name: 'Ask Question' }).click();
    const dialog = page.getByRole('dialog', { name: `Ask about ${anna}` });
    await dialog.locator('.cm-content').click();
    await page.keyboard.type('Kan mevrouw De Boer (AM) terug naar Ter Linde of Bakkerij Smit?');
    await page.keyboard.press('Control+Enter');
    await dialog.getByText(`kan terug naar ${TER_LINDE}.`).waitFor();
    const [sent] = cleanSince(from);
    expect(sent.user).toContain('Question: Kan mevrouw [P001] ([P001]) terug naar [C001] of [C002]?');
    expect(errors).toEqual([]);
    await context.close();
  });
  it('ordinary words that equal a name reach the model and the report as written; the names leave as codes', async () => {
    echo = true;
    onTestFinished(() => void (echo = false));
    const from = model.requests.length;
    const dir = join(vault, MEER, om);
    const files = () => (existsSync(dir) ? readdirSync(dir, { recursive: true }).map(String).filter((f) => f.includes('/Reports/') && f.endsWith('.md')) : []);
    const { context, page, errors } = await open({ ov_use_case_memory: 'true' });
    await page.getByRole('treeitem', { name: 'Anna van der Meer', exact: true }).getByRole('button', { name: 'Fill form with person data' }).click();
    const header = page.locator('.cm-content[aria-label="Session header"]');
    await expect.poll(() => header.textContent()).toContain('first: Anna');
    await header.fill(['---', `company: ${GROEN}`, 'first: Anna', 'prefix: van der', 'last: Meer', 'dob: 1981-05-05', 'appointment: 2026-03-02T10:00', 'first_day: 2026-03-01', '---', ''].join('\n'));
    const transcription = page.locator('.cm-content[aria-label="Transcription"]');
    await transcription.fill(`${WORDS}\n${NAMED}`);
    await transcription.blur();
    await page.getByRole('button', { name: 'Generate', exact: true }).click();
    const editor = page.locator('.cm-content[aria-label="Report text"]');
    await editor.getByText(WORDS).waitFor({ timeout: 20_000 });
    const [generated] = model.requests.slice(from);
    expect(generated.user).toContain(`${WORDS}\nMevrouw [P001] werkt bij [C001]; mevrouw [P001] belde namens [C002].`);
    expect(await editor.textContent()).toContain(`Mevrouw Anna van der Meer werkt bij ${GROEN}; mevrouw Anna van der Meer belde namens ${OOST}.`);

    await page.getByRole('button', { name: 'Save to Vault' }).click();
    await expect.poll(() => files().length, { timeout: 20_000 }).toBe(1);
    const saved = readFileSync(join(dir, files()[0]), 'utf8');
    expect(saved).toContain(WORDS);
    expect(saved).not.toMatch(anyCode);
    // The extraction and the memory proposal after the save read the words as written too.
    await model.waitForRequests(from + 3, 20_000);
    const after = model.requests.slice(from + 1);
    expect(after.map((r) => r.system.startsWith('You extract structured work-capacity facts') || r.system.includes('the "patient memory"'))).toEqual([true, true]);
    for (const r of after) expect(r.user).toContain(`${WORDS}\nMevrouw [P001] werkt bij [C001]; mevrouw [P001] belde namens [C002].`);
    const pending = join(vault, MEER, '_memory_pending.json');
    await expect.poll(() => (existsSync(pending) ? JSON.parse(readFileSync(pending, 'utf8')).status : ''), { timeout: 20_000 }).toBe('ready');
    expect(errors).toEqual([]);
    await context.close();
  });

  it("a private consultation's generated name, a date and a time, codes nothing of the memory prompt", async () => {
    const from = model.requests.length;
    const { context, page, errors } = await open({ ov_use_case_memory: 'true' });
    await page.getByRole('button', { name: 'Private mode (anonymous session)' }).click();
    await page.getByText('Private mode — this consultation is anonymous (no name or date of birth stored).').waitFor();
    const editor = page.locator('.cm-content[aria-label="Report text"]');
    await editor.fill('# Anoniem consult\n\nZij kan niet meer werken dan 20 uur.');
    await page.getByRole('button', { name: 'Save to Vault' }).click();
    const ofThis = (r: ModelRequest) => r.system.includes('the "patient memory"') && r.user.includes('Anoniem');
    await expect.poll(() => model.requests.slice(from).some(ofThis), { timeout: 20_000 }).toBe(true);
    const memory = model.requests.slice(from).find(ofThis)!;
    const folder = readdirSync(vault).find((f) => f.startsWith('Private '))!;
    expect(memory.user).toMatch(/NEW REPORT \(\d{4}-\d{2}-\d{2}\):\n# Anoniem consult\n\nZij kan niet meer werken dan 20 uur\.$/);
    expect(memory.user).not.toContain('[P');
    // Its code comes back as the name the vault shows for it.
    const pending = join(vault, folder, '_memory_pending.json');
    await expect.poll(() => (existsSync(pending) ? JSON.parse(readFileSync(pending, 'utf8')).proposed : ''), { timeout: 20_000 }).toBe(`## Chronology\n- ${folder} gezien`);
    await page.keyboard.press('Escape');
    expect(errors).toEqual([]);
    await context.close();
  });
});

