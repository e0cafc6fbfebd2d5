// A dossier question in Chromium against `orvane serve`, answered by a local
// model server on 127.0.0.1: what the model received, and what the user sees.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { seriousViolations } from '../../e2e/a11y';
import { localModelSettings, startFakeModel, type FakeModel } from '../../e2e/fakeModel';
import { launchBrowser, openApp, put, screenshot, startServer, tempVault, type Served } from '../../e2e/harness';

const om = 'Occupational Medicine';
const jan = 'Jan Jansen (1980-01-01)';
const episode = 'Episode_2025-01-06';

function report(name: string, body: string): [string, string] {
  return [name, `---\ntype: consultation\ntitle: Consult\npatient: ${jan}\nspecialty: ${om}\nepisode: ${episode}\ncreated_at: 1736150400\n---\n\n${body}\n`];
}

describe('dossier questions', () => {
  let server: Served;
  let browser: Browser;
  let model: FakeModel;
  let vault: string;

  beforeAll(async () => {
    vault = tempVault();
    mkdirSync(join(vault, '_meta'));
    put(
      join(vault, jan, 'person.md'),
      '---\nperson_id: p1\nname: Jan Jansen\ndate_of_birth: 1980-01-01\nfirst_name: Jan\nlast_name: Jansen\ncompanies:\n  - name: Bouw BV\n    active: true\n---\n',
    );
    const ep = join(vault, jan, om, episode);
    put(join(ep, 'episode.md'), '---\nfirst_sick_day_date: 2025-01-06\nis_preventative: false\ncreated_at: 1736150400\nupdated_at: 1736150400\n---\n');
    for (const [name, text] of [
      report('202502031000 Consult.md', 'Jansen can lift 10 kg at Bouw BV.'),
      report('202501061000 Intake.md', 'Jan Jansen reports back pain.'),
    ]) {
      put(join(ep, 'Reports', name), text);
    }
    model = await startFakeModel(() => '<think>reading</think>[P001] ([p001]) can return to [C001] part-time.');
    server = await startServer({ vault });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    await model?.stop();
  });

  const open = (colorScheme: 'light' | 'dark' = 'light', width = 1280) =>
    openApp(
      browser,
      server.url,
      { ov_vault_path: vault, ov_show_vault: 'true', ov_llm_settings: JSON.stringify(localModelSettings(model.base)) },
      { viewport: { width, height: 800 }, colorScheme },
    );

  async function askAboutJan(page: Page) {
    const row = page.getByRole('treeitem', { name: 'Jan Jansen', exact: true });
    await row.getByRole('button', { name: 'Actions' }).click();
    await page.getByRole('menuitem', { name: 'Ask Question' }).click();
    const dialog = page.getByRole('dialog', { name: `Ask about ${jan}` });
    await dialog.waitFor();
    return dialog;
  }

  it('sends codes to the model in a protected vault and shows the answer with the names', async () => {
    const { context, page, errors } = await open();
    const dialog = await askAboutJan(page);
    await dialog.getByText('I will answer based on all reports across all sick leaves for this person.').waitFor();
    // The keys are named as this computer's keyboard has them.
    await dialog.getByRole('button', { name: 'Send question (Ctrl+Enter)' }).waitFor();
    expect(await dialog.textContent()).toContain('Press Ctrl+Enter to send');
    expect(await dialog.innerHTML()).not.toMatch(/Cmd/);
    await dialog.locator('.cm-content').click();
    await page.keyboard.type('When can Jansen go back to Bouw BV?');
    await page.keyboard.press('Control+Enter');
    await dialog.getByText('Jan Jansen (Jan Jansen) can return to Bouw BV part-time.').waitFor();
    await dialog.getByText('When can Jansen go back to Bouw BV?').waitFor();

    expect(model.requests).toHaveLength(1);
    const [sent] = model.requests;
    expect(sent.model).toBe('llama-e2e');
    for (const real of ['Jansen', 'Jan', 'Bouw', '1980-01-01']) {
      expect(sent.user).not.toContain(real);
      expect(sent.system).not.toContain(real);
    }
    const reports = `[P001]/${om}/${episode}/Reports`;
    expect(sent.user).toBe(
      [
        '=== CONSULTATION REPORTS ===',
        `--- ${reports}/202501061000 Intake.md ---`,
        '[P001] reports back pain.',
        '',
        `--- ${reports}/202502031000 Consult.md ---`,
        '[P001] can lift 10 kg at [C001].',
        '=== END OF REPORTS ===',
        '',
        'Question: When can [P001] go back to [C001]?',
      ].join('\n'),
    );
    expect(errors).toEqual([]);
    await context.close();
  });

  it('holds up by keyboard at 800 px in dark mode', async () => {
    const { context, page, errors } = await open('dark', 800);
    const dialog = await askAboutJan(page);
    await dialog.locator('.cm-content').click();
    await page.keyboard.type('Summary?');
    await page.keyboard.press('Tab');
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Expand editor');
    await page.keyboard.press('Enter');
    const editor = page.getByRole('dialog', { name: `Editor — Ask about ${jan}` });
    await editor.waitFor();
    await page.keyboard.press('Escape');
    await editor.waitFor({ state: 'detached' });
    await expect.poll(() => dialog.isVisible()).toBe(true);
    expect(await seriousViolations(page)).toEqual([]);
    await screenshot(page, 'dossier-question-800-dark');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(errors).toEqual([]);
    await context.close();
  });
});
