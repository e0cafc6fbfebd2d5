// The seams between the window's views, in Chromium against `orvane serve`,
// each read back from the vault after the action: on the default vault (no
// folder chosen) and on a chosen folder alike.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { localModelSettings, startFakeModel, type FakeModel } from '../../e2e/fakeModel';
import { launchBrowser, openApp, put, repoRoot, startServer, tempVault, type Served } from '../../e2e/harness';

const piet = 'Jansen, Piet (1970-01-01)';
const om = 'Occupational Medicine';
const ep = 'Episode_2024-03-01';
const consultation = '202403011430 Consultation.md';
const OPINION = "## Doctor's Opinion\n\nRust, opbouw in twee weken.";
const bin = process.env.ORVANE_BIN ?? join(repoRoot, 'build', 'backend', 'orvane');

const report = (title: string, body: string) =>
  `---\nid: r-${title}\ntype: consultation\ntitle: ${title}\npatient: ${piet}\nspecialty: ${om}\nepisode: ${ep}\ncreated_at: 1709303400\nupdated_at: 1709303400\n---\n\n${body}\n`;

/** A vault with one person, one episode without a first sick day, and one consultation in it. */
function fillVault(v: string) {
  mkdirSync(join(v, '_meta'), { recursive: true });
  put(join(v, piet, 'person.md'), '---\nperson_id: p1\nname: Piet Jansen\ndate_of_birth: 1970-01-01\nfirst_name: Piet\nlast_name: Jansen\n---\n');
  put(join(v, piet, om, ep, 'episode.md'), '---\nfirst_sick_day_date: ""\nis_preventative: false\npatient_info: ""\ncompany_name: Acme BV\ncreated_at: 1\nupdated_at: 1\n---\n\n');
  put(join(v, piet, om, ep, 'Reports', consultation), report('Consultation', `# Consultation\n\nRugklachten.\n\n${OPINION}`));
}

const reportsIn = (dir: string) => (existsSync(dir) ? readdirSync(dir).filter((f) => f.endsWith('.md')) : []);

interface Setup {
  /** The folder the commands work on: the served default vault, or the chosen folder. */
  vault: string;
  /** The web storage of a returning user of this vault. */
  storage: Record<string, string>;
  /** `orvane invoke` on the same vault, as the page names it. */
  invoke: (name: string, args?: Record<string, unknown>) => unknown;
}

const setups: { name: string; make: () => Setup & { served: string; env?: Record<string, string> } }[] = [
  {
    name: 'the default vault',
    make: () => {
      const vault = tempVault();
      fillVault(vault);
      return {
        vault,
        served: vault,
        storage: { ov_show_vault: 'true' },
        invoke: (name, args = {}) => JSON.parse(execFileSync(bin, ['invoke', name, JSON.stringify(args), '--vault', vault]).toString()),
      };
    },
  },
  {
    name: 'a chosen folder',
    make: () => {
      const vault = tempVault();
      fillVault(vault);
      // Chosen in the folder dialog of an earlier run, as the application remembers it.
      const dataHome = mkdtempSync(join(tmpdir(), 'orvane-e2e-data-'));
      put(join(dataHome, 'com.orvane.vault', 'chosen_vaults.json'), JSON.stringify([realpathSync(vault)]));
      return {
        vault,
        served: tempVault(),
        env: { XDG_DATA_HOME: dataHome },
        storage: { ov_show_vault: 'true', ov_vault_path: vault },
        invoke: (name, args = {}) => JSON.parse(execFileSync(bin, ['invoke', name, JSON.stringify({ ...args, vaultPath: vault })]).toString()),
      };
    },
  },
];

describe.each(setups)('the window wired end to end on $name', ({ make }) => {
  let browser: Browser;
  let server: Served;
  let model: FakeModel;
  let s: Setup;

  beforeAll(async () => {
    const made = make();
    s = made;
    model = await startFakeModel((r) => (r.system.includes('patient memory') ? '## Chronology\n- Rugklachten (2024-03-01)' : 'null'));
    server = await startServer({ vault: made.served, env: made.env });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    await model?.stop();
  });

  const open = (extra: Record<string, string> = {}) =>
    openApp(browser, server.url, { ...s.storage, ov_llm_settings: JSON.stringify(localModelSettings(model.base)), ...extra });
  const row = (page: Page, name: string) => page.getByRole('treeitem', { name, exact: true });
  const dialog = (page: Page, name: string) => page.getByRole('dialog', { name });
  const editor = (page: Page, label: string) => page.locator(`.cm-content[aria-label="${label}"]`);
  async function expandEpisode(page: Page) {
    await row(page, 'Jansen, Piet').click();
    await row(page, om).click();
    await row(page, 'Episode 2024-03-01').click();
  }
  async function fillFromEpisode(page: Page) {
    await expandEpisode(page);
    await row(page, 'Episode 2024-03-01').getByRole('button', { name: 'Fill form with episode data' }).click();
    await expect.poll(() => editor(page, 'Session header').textContent()).toContain('first: Piet');
  }

  it('lists the vault\'s persons in the form\'s picker', async () => {
    const { context, page, errors } = await open();
    await page.getByRole('button', { name: 'Choose an existing person...' }).click();
    await page.getByRole('option', { name: /Piet Jansen/ }).waitFor();
    expect(errors).toEqual([]);
    await context.close();
  });

  it('takes the form\'s date from an opened report, so "Save as New" files it in that report\'s episode', async () => {
    const { context, page, errors } = await open();
    await fillFromEpisode(page);
    await row(page, '2024-03-01 14:30 Consultation').click();
    await page.getByRole('button', { name: 'Update Report' }).waitFor();
    await page.getByRole('button', { name: 'Save as New' }).click();
    // The episode has no first sick day: the report's date stands for it.
    await page.getByRole('alertdialog', { name: 'First Sick Day Not Set' }).getByText(/The report date \(2024-03-01\)/).waitFor();
    await page.getByRole('button', { name: 'Continue' }).click();
    const reports = join(s.vault, piet, om, ep, 'Reports');
    await expect.poll(() => reportsIn(reports).length).toBe(2);
    const added = reportsIn(reports).find((f) => f !== consultation)!;
    expect(readFileSync(join(reports, added), 'utf8')).toContain('title: Episode_2024-03-01 - Consultation 2024-03-01');
    expect(readdirSync(join(s.vault, piet, om))).toEqual([ep]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('gives the to-do dialogs the form\'s person while no report is open', async () => {
    const { context, page, errors } = await open();
    await row(page, 'Jansen, Piet').getByRole('button', { name: 'Fill form with person data' }).click();
    await expect.poll(() => editor(page, 'Session header').textContent()).toContain('dob: 1970-01-01');
    await page.getByRole('button', { name: 'To-do', exact: true }).click();
    const todo = dialog(page, 'Add to-do');
    await todo.getByRole('textbox', { name: 'To-do' }).fill('Bel de huisarts');
    await todo.getByRole('button', { name: 'Add to todo.md' }).click();
    const file = join(s.vault, piet, 'todo.md');
    await expect.poll(() => existsSync(file) && readFileSync(file, 'utf8')).toContain('Bel de huisarts');
    await page.getByRole('button', { name: 'Refer from Doctor Input' }).click();
    const refer = dialog(page, 'Add referral note');
    await refer.getByPlaceholder('e.g. Burnout, work-related; second opinion on lower back').fill('Rugklachten');
    await refer.getByRole('button', { name: 'Add to session' }).click();
    await expect.poll(() => readFileSync(file, 'utf8')).toContain('Rugklachten');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('lets the person dialog create an organisation and offers it at once', async () => {
    const { context, page, errors } = await open();
    await row(page, 'Jansen, Piet').hover();
    await row(page, 'Jansen, Piet').getByRole('button', { name: 'Actions' }).click();
    await page.getByRole('menuitem', { name: 'Edit' }).click();
    const person = dialog(page, 'Person Details');
    await person.getByRole('button', { name: 'New organisation' }).click();
    const company = dialog(page, 'New Company');
    await company.getByPlaceholder('Enter company name...').fill('Nieuw BV');
    await company.getByRole('button', { name: 'Create', exact: true }).click();
    await expect.poll(() => company.count()).toBe(0);
    await person.getByRole('option', { name: 'Nieuw BV (client)' }).waitFor({ state: 'attached' });
    expect((s.invoke('get_all_companies') as { name: string }[]).map((c) => c.name)).toContain('Nieuw BV');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('starts the website import from the organisation\'s website', async () => {
    s.invoke('save_company_metadata', { metadata: { name: 'Zorg Oost', organization_type: 'referral', contact: { website: 'https://zorg-oost.example' } } });
    const { context, page, errors } = await open();
    await page.getByRole('button', { name: 'Companies', exact: true }).click();
    await page.getByRole('button', { name: 'Zorg Oost', exact: true }).click();
    await expect.poll(() => dialog(page, 'Company Details').getByRole('textbox', { name: 'Website-URL' }).inputValue()).toBe('https://zorg-oost.example');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('closes the prompt preview with Close and with Escape, the focus back on "Preview"', async () => {
    const { context, page, errors } = await open();
    const preview = page.getByRole('button', { name: 'Preview', exact: true });
    await preview.click();
    await dialog(page, 'Prompt Preview').getByRole('button', { name: 'Close' }).last().click();
    await expect.poll(() => dialog(page, 'Prompt Preview').count()).toBe(0);
    await preview.click();
    await dialog(page, 'Prompt Preview').waitFor();
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog(page, 'Prompt Preview').count()).toBe(0);
    expect(await preview.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('proposes a memory after "Update Report" with the saved report\'s date and organisation', async () => {
    const { context, page, errors } = await open({ ov_use_case_memory: 'true' });
    await expandEpisode(page);
    await row(page, '2024-03-01 14:30 Consultation').click();
    await editor(page, 'Report text').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\n\nBijgewerkt.');
    await page.getByRole('button', { name: 'Update Report' }).click();
    const pending = join(s.vault, piet, '_memory_pending.json');
    await expect.poll(() => existsSync(pending) && JSON.parse(readFileSync(pending, 'utf8')).status).toBe('ready');
    expect(JSON.parse(readFileSync(pending, 'utf8'))).toMatchObject({ report_date: '2024-03-01', company_name: 'Acme BV', source_report: consultation });
    expect(model.requests.find((r) => r.system.includes('patient memory'))!.user).toContain('NEW REPORT (2024-03-01):');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('saves a private session as an anonymous person, with neither name nor date of birth', async () => {
    const { context, page, errors } = await open();
    await page.getByRole('button', { name: 'Private mode (anonymous session)' }).click();
    await page.getByText('Private mode — this consultation is anonymous (no name or date of birth stored).').waitFor();
    await expect.poll(() => editor(page, 'Session header').textContent()).toContain('sex:');
    await editor(page, 'Report text').fill('# Anoniem consult\n\nKlachten besproken.');
    await page.getByRole('button', { name: 'Save to Vault' }).click();
    // The overview of the saved report comes up once the person and the report are written.
    await page.locator('[role="dialog"][aria-labelledby="po-title"]').waitFor();
    const privateFolder = readdirSync(s.vault).find((f) => f.startsWith('Private '));
    expect(privateFolder).toBeTruthy();
    const folder = join(s.vault, privateFolder!);
    const record = readFileSync(join(folder, 'person.md'), 'utf8');
    expect(record).toContain('is_private: true');
    expect(record).not.toMatch(/date_of_birth: ['"]?\d/);
    expect(record).not.toContain('Piet');
    const reports = readdirSync(join(folder, om)).flatMap((e) => reportsIn(join(folder, om, e, 'Reports')));
    expect(reports).toHaveLength(1);
    expect(readFileSync(join(folder, om, readdirSync(join(folder, om))[0], 'Reports', reports[0]), 'utf8')).toContain('Klachten besproken.');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Private mode ON — click to turn off' }).click();
    await page.getByRole('alertdialog', { name: 'Clear Form' }).getByRole('button', { name: 'Clear' }).click();
    await expect.poll(() => page.getByText('Private mode — this consultation is anonymous').count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('switches the active model profile from the header, mirrored into the vault', async () => {
    const { context, page, errors } = await open();
    const selector = page.getByRole('combobox', { name: 'Switch active model profile' });
    await selector.selectOption('default-ollama');
    await expect.poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('ov_llm_settings') ?? '{}').activeProfileId)).toBe('default-ollama');
    const file = join(s.vault, '_meta', 'settings.json');
    await expect.poll(() => existsSync(file) && JSON.parse(readFileSync(file, 'utf8')).llm.activeProfileId).toBe('default-ollama');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('writes the settings and the library that Save keeps into the vault', async () => {
    const { context, page, errors } = await open();
    await page.getByRole('button', { name: 'Settings' }).click();
    const settings = dialog(page, 'Settings');
    await settings.getByRole('button', { name: 'Save Settings' }).click();
    await expect.poll(() => settings.count()).toBe(0);
    const settingsFile = join(s.vault, '_meta', 'settings.json');
    await expect.poll(() => existsSync(settingsFile) && JSON.parse(readFileSync(settingsFile, 'utf8')).version).toBe('2.0');

    await page.getByRole('button', { name: 'Library — templates, snippets, prompts' }).click();
    const library = dialog(page, 'Library');
    await library.getByRole('tab', { name: 'Categories' }).click();
    await library.getByRole('textbox', { name: 'New category name...' }).fill('vault-check');
    await library.getByRole('textbox', { name: 'New category name...' }).press('Enter');
    await library.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(() => library.count()).toBe(0);
    const libraryFile = join(s.vault, '_meta', 'library.json');
    await expect.poll(() => existsSync(libraryFile) && JSON.parse(readFileSync(libraryFile, 'utf8')).categories).toContain('vault-check');
    expect(errors).toEqual([]);
    await context.close();
  });
  // Last: it renames the episode the others open.
  it('follows an episode renamed in "Edit Episode": the last session loads, health tracking names the new folder', async () => {
    const { context, page, errors } = await open();
    await fillFromEpisode(page);
    await row(page, 'Episode 2024-03-01').hover();
    await row(page, 'Episode 2024-03-01').getByRole('button', { name: 'Actions' }).click();
    await page.getByRole('menuitem', { name: 'Edit' }).click();
    const edit = dialog(page, 'Edit Episode');
    await edit.locator('.cm-content').fill('---\nfirst_day: 2024-03-04\npreventative: no\ncompany: Acme BV\n---\n');
    await edit.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(() => existsSync(join(s.vault, piet, om, 'Episode_2024-03-04'))).toBe(true);
    await page.getByRole('button', { name: 'Load Last Session' }).click();
    await expect.poll(() => editor(page, 'Details').textContent()).toContain('Rust, opbouw in twee weken.');

    await page.getByRole('button', { name: 'Health tracking — timeline and questions' }).click();
    const health = dialog(page, 'Health tracking');
    await health.getByText(`${piet} · ${om} · Episode_2024-03-04`).waitFor();
    await health.getByRole('button', { name: 'Add to the timeline' }).click();
    await health.getByLabel('What is it?').fill('Fysiotherapie');
    await health.getByRole('button', { name: 'Add', exact: true }).click();
    const tracking = join(s.vault, piet, om, 'Episode_2024-03-04', 'tracking.json');
    await expect.poll(() => existsSync(tracking) && readFileSync(tracking, 'utf8').includes('Fysiotherapie')).toBe(true);
    expect(errors).toEqual([]);
    await context.close();
  });
});
