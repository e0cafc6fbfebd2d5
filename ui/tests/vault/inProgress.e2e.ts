// The sidebar's reports in progress in Chromium against `orvane serve` and a local model server:
// a background job generating, force-stopped to "failed", retried, ready for review, opened and released,
// and a failed stub removed.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openApp, put, screenshot, startServer, tempVault, type Served } from '../../e2e/harness';
import { localModelSettings, startFakeModel, type FakeModel } from '../../e2e/fakeModel';

const jan = 'Jan Jansen (1980-02-03)';
const om = 'Occupational Medicine';
const episode = 'Episode_2026-01-02';

describe('reports in progress', () => {
  let server: Served;
  let browser: Browser;
  let model: FakeModel;
  let vault: string;

  beforeAll(async () => {
    vault = tempVault();
    put(join(vault, '_meta', 'specialties.json'), JSON.stringify({ specialties: [{ name: om, isPrimary: true, hasEpisodes: true }] }));
    put(join(vault, jan, 'person.md'), '---\nname: Jan Jansen\ndate_of_birth: 1980-02-03\nfirst_name: Jan\nlast_name: Jansen\ncompanies:\n  - name: Acme BV\n    relationship: employed\n    active: true\n---\n');
    put(
      join(vault, jan, om, episode, 'Reports', '202603010900 Intake.md'),
      `---\nid: r0\ntype: consultation\ntitle: Intake\npatient: ${jan}\nspecialty: ${om}\nepisode: ${episode}\ncreated_at: 1772355600\nupdated_at: 1772355600\nstatus: failed\nerror: Provider refused the request\n---\n\n`,
    );
    model = await startFakeModel(() => '# Consultation\n\nJan works half days.');
    server = await startServer({ vault });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    await model?.stop();
  });

  /** Starts a background report through the page's own bridge, as the workspace does. */
  const dispatch = (page: Page) =>
    page.evaluate(
      async ({ patientName, specialty, episodeName, base, vaultPath }) => {
        const res = await fetch('/ipc/start_background_report_generation', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Orvane-Token': sessionStorage.getItem('ov_token') ?? '' },
          body: JSON.stringify({
            title: `${episodeName} - Consultation 2026-03-04`, reportType: 'consultation', patientName, episodeName, specialty, vaultPath,
            reportDate: '2026-03-04', provider: 'ollama', model: 'llama-e2e', apiKey: base, maxTokens: 512, temperature: 0.2,
            systemPrompt: 'Write the report.', userPrompt: 'Consultation of [P001].', originalPatientName: 'Jan Jansen',
          }),
        });
        if (!res.ok) throw new Error(await res.text());
        return res.json();
      },
      { patientName: jan, specialty: om, episodeName: episode, base: model.base, vaultPath: vault },
    );

  it('follows a job from generating through a stop and a retry to a released report', async () => {
    const { context, page, errors } = await openApp(browser, server.url, {
      ov_vault_path: vault,
      ov_show_vault: 'true',
      ov_llm_settings: JSON.stringify(localModelSettings(model.base)),
    });
    const list = page.getByRole('region', { name: 'In progress' });
    await expect.poll(() => list.getByRole('heading').textContent()).toBe('In progress · 1');
    expect(await list.getByRole('listitem').first().textContent()).toContain('Provider refused the request');
    expect(await list.getByRole('button', { name: 'Retry generation' }).count()).toBe(0);

    model.hold();
    await dispatch(page);
    await model.waitForRequests(1);
    await expect.poll(() => list.getByRole('heading').textContent()).toBe('In progress · 2');
    const running = list.getByRole('listitem').filter({ has: page.getByRole('button', { name: /^Force stop/ }) });
    expect(await running.textContent()).toMatch(/Jan Jansen · Acme BV.*Episode_2026-01-02.*(47h 59m|2d 0h) left/);
    await screenshot(page, 'in-progress-generating');
    await page.setViewportSize({ width: 800, height: 700 });
    await page.emulateMedia({ colorScheme: 'dark' });
    await screenshot(page, 'in-progress-generating-800-dark');

    await running.getByRole('button', { name: /^Force stop/ }).click();
    const retry = list.getByRole('button', { name: 'Retry generation' });
    await retry.waitFor();
    await retry.click();
    await model.waitForRequests(2);
    model.release();

    const ready = list.getByRole('listitem').filter({ has: page.getByTitle('AI draft ready — click to review and release.') });
    await ready.waitFor();
    await ready.getByRole('button').first().click();
    await page.getByText('AI draft — review and release').waitFor();
    expect(await page.getByRole('textbox', { name: 'Report text' }).textContent()).toContain('Jan works half days.');
    await page.getByRole('button', { name: 'Release' }).click();
    await expect.poll(() => list.getByRole('heading').textContent()).toBe('In progress · 1');
    expect(await page.getByText('AI draft — review and release').count()).toBe(0);
    // The update written before the release opens the person overview; it closes by Escape.
    await page.getByRole('dialog').first().waitFor();
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);

    await list.getByRole('button', { name: 'Remove from In Progress (deletes the stub file)' }).click();
    const remove = page.getByRole('alertdialog', { name: 'Delete report?' }).getByRole('button', { name: 'Delete' });
    expect(await remove.getAttribute('class')).toContain('btn-danger');
    await remove.click();
    await expect.poll(() => list.count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});
