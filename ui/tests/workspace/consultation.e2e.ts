// A consultation from the form to the vault in Chromium against `orvane serve`,
// with a local model server on 127.0.0.1: a report generated in the foreground
// and saved, then one generated in the background, reviewed and released.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { startFakeModel, localModelSettings, type FakeModel } from '../../e2e/fakeModel';
import { launchBrowser, openApp, put, screenshot, startServer, tempVault, type Served } from '../../e2e/harness';

const om = 'Occupational Medicine';
const piet = 'Piet Jansen (1970-01-01)';
const episode = 'Episode_2026-02-02';
const REPORT = '## Verslag\n\nWerknemer herstelt goed.';
const CAPACITY = JSON.stringify({
  hours_limitation: { applies: true, hours_per_day: 4, hours_per_week: 20, reason: 'Rugklachten' },
  work_resumption: null,
  limitations: null,
});

function reportsOf(vault: string): string[] {
  try {
    return readdirSync(join(vault, piet, om, episode, 'Reports')).filter((f) => f.endsWith('.md'));
  } catch {
    return [];
  }
}
const read = (vault: string, file: string) => readFileSync(join(vault, piet, om, episode, 'Reports', file), 'utf8');
const frontMatter = (text: string) => text.split('\n---')[0];

describe('consultation workspace', () => {
  let server: Served;
  let browser: Browser;
  let model: FakeModel;
  let vault: string;

  beforeAll(async () => {
    model = await startFakeModel((r) => (r.system.startsWith('You extract structured work-capacity facts') ? CAPACITY : REPORT));
    vault = tempVault();
    mkdirSync(join(vault, '_meta'), { recursive: true });
    put(
      join(vault, piet, 'person.md'),
      '---\nperson_id: p1\nname: Piet Jansen\ndate_of_birth: 1970-01-01\nfirst_name: Piet\nlast_name: Jansen\ncompanies:\n  - name: Acme\n    active: true\n---\n',
    );
    server = await startServer({ vault });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    await model?.stop();
  });

  const open = () =>
    openApp(browser, server.url, {
      ov_vault_path: vault,
      ov_show_vault: 'true',
      ov_llm_settings: JSON.stringify(localModelSettings(model.base)),
    });

  /** The form filled from the sidebar's person, the header's first sick day and the session text. */
  async function fillForm(page: Page, transcription: string) {
    await page.getByRole('treeitem', { name: 'Piet Jansen', exact: true }).getByRole('button', { name: 'Fill form with person data' }).click();
    const header = page.locator('.cm-content[aria-label="Session header"]');
    await expect.poll(() => header.textContent()).toContain('first: Piet');
    await header.fill(
      ['---', 'company: Acme', 'first: Piet', 'prefix:', 'last: Jansen', 'dob: 1970-01-01', 'appointment: 2026-03-02T10:00', 'first_day: 2026-02-02', '---', '', 'Rugklachten sinds februari.'].join('\n'),
    );
    await page.locator('.cm-content[aria-label="Transcription"]').fill(transcription);
    await page.locator('.cm-content[aria-label="Transcription"]').blur();
  }

  it('offers the starred domains first, marked, and asks in the danger style before another person replaces the form', async () => {
    const specialties = [
      { name: om, icon: 'Stethoscope', hasEpisodes: true, alwaysCreate: true, isPrimary: true },
      { name: 'Lab', icon: 'FlaskConical', hasEpisodes: true, alwaysCreate: true },
      { name: 'Cardiology', icon: 'Heart', hasEpisodes: true, alwaysCreate: false, starred: true },
    ];
    const { context, page, errors } = await openApp(browser, server.url, {
      ov_vault_path: vault,
      ov_show_vault: 'true',
      ov_llm_settings: JSON.stringify(localModelSettings(model.base)),
      ov_specialties: JSON.stringify(specialties),
    });
    const domain = page.getByRole('combobox', { name: 'Domain' });
    await expect
      .poll(() => domain.locator('option').allTextContents())
      .toEqual(['★ Cardiology', om, 'Lab']);
    expect(await domain.inputValue()).toBe(om);
    const fill = page.getByRole('treeitem', { name: 'Piet Jansen', exact: true }).getByRole('button', { name: 'Fill form with person data' });
    await fill.click();
    await expect.poll(() => page.locator('.cm-content[aria-label="Session header"]').textContent()).toContain('first: Piet');
    await fill.click();
    const ask = page.getByRole('alertdialog', { name: 'Replace current person?' });
    await ask.getByText('Loading a new person will clear all current data including notes, transcription, and any generated report.').waitFor();
    expect(await ask.getByRole('button', { name: 'Replace' }).getAttribute('class')).toContain('btn-danger');
    await screenshot(page, 'replace-person');
    await ask.getByRole('button', { name: 'Cancel' }).click();
    expect(errors).toEqual([]);
    await context.close();
  });

  it('outlines the form\'s editor that has the focus, and Tab leaves it without stopping on its full-window button', async () => {
    const { context, page, errors } = await open();
    for (const label of ['Session header', 'Transcription']) {
      const content = page.locator(`.cm-content[aria-label="${label}"]`);
      const frame = page.locator('.md-editor', { has: content });
      const outline = () => frame.evaluate((e) => `${getComputedStyle(e).outlineStyle} ${getComputedStyle(e).outlineWidth}`);
      expect(await outline()).toMatch(/^none /);
      await content.click();
      expect(await outline()).toBe('solid 2px');
      await screenshot(page, `editor-focus-${label.replace(' ', '-').toLowerCase()}`);
      await page.keyboard.press('Tab');
      const landed = await page.evaluate(() => {
        const e = document.activeElement as HTMLElement | null;
        return { label: e?.getAttribute('aria-label') ?? e?.textContent?.trim() ?? '', toggle: !!e?.closest('.md-fullscreen-toggle') };
      });
      expect(landed.toggle, `Tab from ${label} landed on ${landed.label}`).toBe(false);
      expect(await outline()).toMatch(/^none /);
      expect(await page.locator('.md-editor.is-fullscreen').count()).toBe(0);
      // The keys open and close the full window from the text instead.
      await content.click();
      await page.keyboard.press('Control+Shift+F');
      await expect.poll(() => frame.getAttribute('class')).toContain('is-fullscreen');
      await page.keyboard.press('Escape');
      await expect.poll(() => frame.getAttribute('class')).not.toContain('is-fullscreen');
    }
    expect(errors).toEqual([]);
    await context.close();
  });

  it('heads a pipeline\'s trace with its steps and time, names the keys of this keyboard, and flags unknown placeholders', async () => {
    const pipeline = {
      id: 'p-check', name: 'Check', description: '', categories: [],
      steps: [
        { id: 's1', name: 'Draft', type: 'llm', systemPrompt: '{{systemPrompt}}', userPromptTemplate: '{{userPrompt}}' },
        { id: 's2', name: 'Tidy', type: 'llm', systemPrompt: 'Tidy it.', userPromptTemplate: '{{input}}' },
      ],
    };
    const { context, page, errors } = await openApp(browser, server.url, {
      ov_vault_path: vault,
      ov_show_vault: 'true',
      ov_llm_settings: JSON.stringify(localModelSettings(model.base)),
      ov_pipelines: JSON.stringify([pipeline]),
    });
    await fillForm(page, 'De werknemer vertelt over zijn rug.');
    await page.getByRole('combobox', { name: 'Template or pipeline' }).selectOption({ label: 'Check (2 steps)' });
    await page.getByRole('button', { name: 'Generate', exact: true }).click();
    const trace = page.locator('summary').filter({ hasText: 'Pipeline Trace: Check' });
    await trace.waitFor({ timeout: 30_000 });
    expect(await trace.textContent()).toMatch(/^Pipeline Trace: Check 2 steps · \d+\.\ds$/);
    // Deleting the report's heading section from its gutter says how to undo it.
    const mark = page.locator('.rp-panel .cm-delete-mark').first();
    await page.locator('.rp-panel .cm-line').first().hover();
    await mark.click();
    await page.locator('.toast').filter({ hasText: 'Section deleted — undo with Ctrl+Z' }).waitFor();

    // The summary's Replace names Ctrl+Z for its undo.
    await page.getByRole('button', { name: 'Summarize' }).click();
    const summary = page.getByRole('dialog', { name: 'Transcription summary' });
    const replace = summary.getByRole('button', { name: 'Replace transcription' });
    await replace.waitFor({ timeout: 30_000 });
    expect(await replace.getAttribute('title')).toBe(
      'Overwrite the transcription with this summary — click into the Session field and press Ctrl+Z to undo',
    );
    await summary.getByRole('button', { name: 'Close', exact: true }).last().click();

    // A template's placeholder the app does not know is named under its editor.
    await page.getByRole('button', { name: 'Library — templates, snippets, prompts' }).click();
    const library = page.getByRole('dialog', { name: 'Library' });
    await library.getByRole('tab', { name: 'Templates', exact: true }).click();
    await library.getByRole('button', { name: 'Add Template' }).click();
    const editor = library.locator('.cm-content[aria-label="Content of template New Template"]');
    await editor.fill('Dear {{nope}} and {{also_not}}');
    await library.getByText('Unknown placeholders {{nope}}, {{also_not}}').waitFor();
    await library.getByRole('button', { name: 'Cancel', exact: true }).click();
    expect(errors).toEqual([]);
    await context.close();
  });

  it('generates in the foreground, saves, and lists the report with its front matter', async () => {
    const { context, page, errors } = await open();
    await fillForm(page, 'De werknemer vertelt over zijn rug.');
    await page.getByRole('button', { name: 'Generate', exact: true }).click();
    await page.locator('.cm-content[aria-label="Report text"]').getByText('Werknemer herstelt goed.').waitFor({ timeout: 20_000 });
    await screenshot(page, 'workspace-generated');
    const sent = model.requests.at(-1)!;
    // The names leave only as codes.
    expect(sent.user + sent.system).not.toContain('Jansen');

    await page.getByRole('button', { name: 'Save to Vault' }).click();
    await expect.poll(() => reportsOf(vault).length, { timeout: 20_000 }).toBe(1);
    const file = reportsOf(vault)[0];
    const head = frontMatter(read(vault, file));
    expect(head).toMatch(/^type: consultation$/m);
    expect(head).toMatch(/^module: core$/m);
    expect(head).toMatch(/^prompt_hash: sha256:[0-9a-f]{64}$/m);
    expect(head).toMatch(/^model_profile: Local model \(ollama\/llama-e2e\)$/m);
    expect(head).toMatch(/^appointment_datetime: 2026-03-02T10:00$/m);
    expect(read(vault, file)).toContain('Werknemer herstelt goed.');
    // The episode record follows the report.
    const episodeRecord = () => {
      try {
        return readFileSync(join(vault, piet, om, episode, 'episode.md'), 'utf8');
      } catch {
        return '';
      }
    };
    await expect.poll(episodeRecord).toMatch(/^company_name: Acme$/m);
    expect(episodeRecord()).toMatch(/^first_sick_day_date: '?2026-02-02'?$/m);

    // The work-capacity extraction follows the save.
    await expect.poll(() => frontMatter(read(vault, file)), { timeout: 20_000 }).toMatch(/hours_per_day: 4/);

    // The saved report is the open one, and the sidebar lists it under its episode.
    await page.getByRole('button', { name: 'Update Report' }).waitFor();
    await page.keyboard.press('Escape');
    const domainRow = page.getByRole('treeitem', { name: om, exact: true });
    if (!(await domainRow.isVisible())) await page.getByRole('treeitem', { name: 'Piet Jansen', exact: true }).click();
    await domainRow.click();
    await page.getByRole('treeitem', { name: /2026-02-02/ }).first().click();
    await page.getByRole('treeitem', { name: /Consultation/ }).first().waitFor();
    expect(errors).toEqual([]);
    await context.close();
  });

  it('starts a private session, and ends one, on an empty consultation: nothing of the person goes along', async () => {
    const { context, page, errors } = await open();
    await fillForm(page, 'Piet vertelt over zijn rug.');
    const header = page.locator('.cm-content[aria-label="Session header"]');
    const transcription = page.locator('.cm-content[aria-label="Transcription"]');
    const clear = page.getByRole('alertdialog', { name: 'Clear Form' });

    await page.getByRole('button', { name: 'Private mode (anonymous session)' }).click();
    // What the form holds goes only after the question of Clear.
    await clear.getByRole('button', { name: 'Clear' }).click();
    await page.getByText('Private mode — this consultation is anonymous (no name or date of birth stored).').waitFor();
    const on = page.getByRole('button', { name: 'Private mode ON — click to turn off' });
    // Violet, not the blue of the other buttons that are on.
    const colours = (el: Element) => ({ bg: getComputedStyle(el).backgroundColor, fg: getComputedStyle(el).color });
    const vaultButton = await page.getByRole('button', { name: 'Toggle vault index' }).evaluate(colours);
    expect(await on.evaluate(colours)).toEqual({ bg: 'rgb(245, 243, 255)', fg: 'rgb(109, 40, 217)' });
    expect(vaultButton.bg).not.toBe('rgb(245, 243, 255)');
    await expect.poll(() => header.textContent()).toContain('sex:');
    const shown = /appointment: (\d{4}-\d{2}-\d{2}T\d{2}:\d{2})/.exec((await header.textContent()) ?? '')?.[1];
    expect(shown).toBeTruthy();
    expect(await header.textContent()).not.toMatch(/Piet|Jansen|Acme|2026-02-02|Rugklachten/);
    expect(await transcription.textContent()).not.toContain('Piet vertelt');

    await transcription.fill('Klachten besproken.');
    await page.getByRole('button', { name: 'Generate', exact: true }).click();
    await page.locator('.cm-content[aria-label="Report text"]').getByText('Werknemer herstelt goed.').waitFor({ timeout: 20_000 });
    const sent = model.requests.at(-1)!;
    expect(sent.user + sent.system).not.toMatch(/Piet|Jansen|Acme|2026-02-02|First Sick Day: \d/);
    expect(sent.user).toContain('Klachten besproken.');

    // Saved under the appointment the header showed, in an episode of that day.
    await page.getByRole('button', { name: 'Save to Vault' }).click();
    const folder = `Private ${shown!.slice(0, 10)} ${shown!.slice(11).replace(':', '')}`;
    await expect.poll(() => readdirSync(vault).includes(folder), { timeout: 20_000 }).toBe(true);
    const record = readFileSync(join(vault, folder, 'person.md'), 'utf8');
    expect(record).toMatch(new RegExp(`^appointment_datetime: '?${shown}'?$`, 'm'));
    await expect.poll(() => readdirSync(join(vault, folder, om))).toEqual([`Episode_${shown!.slice(0, 10)}`]);
    // The overview of the saved session comes up once the save is done.
    const overview = page.locator('[role="dialog"][aria-labelledby="po-title"]');
    await overview.waitFor();
    await page.keyboard.press('Escape');
    await expect.poll(() => overview.count()).toBe(0);

    // Off again: an empty form, nothing of the private session kept for a named one.
    await page.getByRole('button', { name: 'Private mode ON — click to turn off' }).click();
    await clear.getByRole('button', { name: 'Clear' }).click();
    await expect.poll(() => page.getByText('Private mode — this consultation is anonymous').count()).toBe(0);
    await expect.poll(() => header.textContent()).toContain('first:');
    expect(await header.textContent()).not.toMatch(/Private|sex:|Rugklachten/);
    expect(await transcription.textContent()).not.toContain('Klachten besproken.');
    expect(await page.locator('.cm-content[aria-label="Report text"]').textContent()).not.toContain('Werknemer herstelt goed.');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('generates in the background: generating, then ready for review, then released', async () => {
    const before = new Set(reportsOf(vault));
    const { context, page, errors } = await open();
    await fillForm(page, 'Tweede consult, het gaat beter.');
    model.hold();
    const waiting = model.requests.length;
    await page.getByRole('button', { name: 'Save & generate in background' }).click();
    await model.waitForRequests(waiting + 1);
    await expect.poll(() => reportsOf(vault).filter((f) => !before.has(f)).length).toBe(1);
    const file = reportsOf(vault).find((f) => !before.has(f))!;
    expect(frontMatter(read(vault, file))).toMatch(/^status: generating$/m);
    await page.locator('.ip-row.ip-generating').waitFor();
    // The dispatch starts a fresh form.
    await expect.poll(() => page.locator('.cm-content[aria-label="Session header"]').textContent()).not.toContain('Piet');

    model.release();
    await expect.poll(() => frontMatter(read(vault, file)), { timeout: 20_000 }).toMatch(/^status: ready_for_review$/m);
    const ready = page.locator('.ip-row.ip-ready_for_review');
    await ready.waitFor();
    await ready.getByRole('button').first().click();
    await page.getByText('AI draft — review and release').waitFor();
    await page.getByRole('button', { name: 'Release' }).click();
    await expect.poll(() => frontMatter(read(vault, file))).not.toMatch(/^status:/m);
    await expect.poll(() => page.getByText('AI draft — review and release').count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});
