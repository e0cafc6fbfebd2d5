// The memory review and the to-do file in Chromium against `orvane serve`,
// with a local model server for the synthesis, read back from the vault folder.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { localModelSettings, startFakeModel, type FakeModel } from '../../e2e/fakeModel';
import { seriousViolations } from '../../e2e/a11y';
import { launchBrowser, openApp, put, startServer, tempVault, type Served } from '../../e2e/harness';

const jan = 'Jan de Vries (1980-02-03)';
const om = 'Occupational Medicine';
const episode = 'Episode_2026-03-01';

const pending = (over: Record<string, unknown>) =>
  JSON.stringify(
    {
      status: 'ready', source_specialty: om, source_episode: episode, source_report: '2026-03-04_consultation.md',
      report_date: '2026-03-04', company_name: 'Acme BV', proposed: '', error: null, updated_at: 1000.0, ...over,
    },
    null,
    2,
  );

describe('patient memory and to-dos', () => {
  let server: Served;
  let browser: Browser;
  let model: FakeModel;
  let vault: string;
  const piet = 'Piet Bos (1975-06-07)';

  beforeAll(async () => {
    vault = tempVault();
    mkdirSync(join(vault, '_meta'));
    for (const [folder, name, dob] of [[jan, 'Jan de Vries', '1980-02-03'], [piet, 'Piet Bos', '1975-06-07']]) {
      put(join(vault, folder, 'person.md'), `---\nperson_id: ${name.length}\nname: ${name}\ndate_of_birth: ${dob}\ncompanies: []\n---\n`);
      const ep = join(vault, folder, om, episode);
      put(join(ep, 'episode.md'), '---\nfirst_sick_day_date: 2026-03-01\nis_preventative: false\ncreated_at: 1709280000\nupdated_at: 1709280000\n---\n');
      put(
        join(ep, 'Reports', '2026-03-04_consultation.md'),
        `---\ntype: consultation\ntitle: Consult\ncreated_at: 1714550400\n---\n\n${name} works at Acme BV and sleeps badly.\n`,
      );
    }
    model = await startFakeModel(() => '## Chronology\n- [P001] sleeps badly, works at [C001] (2026-03-04)');
    server = await startServer({ vault });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    await model?.stop();
  });

  const open = (storage: Record<string, string> = {}) =>
    openApp(browser, server.url, { ov_vault_path: vault, ov_show_vault: 'true', ...storage }, { viewport: { width: 800, height: 800 }, colorScheme: 'dark' });

  it('approves a stored proposal from the sidebar into the person\'s memory file', async () => {
    const file = join(vault, jan, '_memory_pending.json');
    put(file, pending({ proposed: '## Chronology\n- Back pain since March (2026-03-04)' }));
    const { context, page, errors } = await open();
    const entry = page.getByRole('button', { name: /Jan de Vries/ }).and(page.getByTitle('Click to review the proposed memory update'));
    await expect.poll(() => page.getByText('Memory to review · 1').count()).toBe(1);
    await entry.click();
    const dialog = page.getByRole('dialog', { name: 'Review person memory' });
    await dialog.getByText('Jan de Vries · AI-proposed — nothing is saved until you approve').waitFor();
    expect(await seriousViolations(page)).toEqual([]);
    await dialog.getByRole('button', { name: /Approve & save/ }).click();
    await expect.poll(() => existsSync(file)).toBe(false);
    expect(readFileSync(join(vault, jan, '_memory.md'), 'utf8')).toBe('## Chronology\n- Back pain since March (2026-03-04)');
    await expect.poll(() => page.getByText(/Memory to review/).count()).toBe(0);
    expect(await dialog.count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('runs a proposal left "synthesizing" again at start, with the names as codes for the model', async () => {
    const file = join(vault, piet, '_memory_pending.json');
    put(file, pending({ status: 'synthesizing' }));
    const { context, errors } = await open({ ov_use_case_memory: 'true', ov_llm_settings: JSON.stringify(localModelSettings(model.base)) });
    await model.waitForRequests(1);
    const [request] = model.requests;
    expect(request.user).toBe('EXISTING MEMORY:\n(no existing memory yet)\n\nNEW REPORT (2026-03-04):\n[P001] works at [C001] and sleeps badly.');
    expect(request.system).toContain('Keep exactly these markdown sections, in this order: ## Chronology,');
    await expect.poll(() => JSON.parse(readFileSync(file, 'utf8')).status).toBe('ready');
    const stored = JSON.parse(readFileSync(file, 'utf8'));
    expect(stored).toMatchObject({ proposed: '## Chronology\n- Piet Bos sleeps badly, works at Acme BV (2026-03-04)', module: 'core', model_profile: 'Local model (ollama/llama-e2e)' });
    expect(stored.prompt_hash).toMatch(/^sha256:[0-9a-f]{64}$/);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('opens todo.md from the sidebar and writes a referral into the file and the text on screen', async () => {
    const { context, page, errors } = await open();
    await page.getByRole('treeitem', { name: 'Piet Bos', exact: true }).click();
    await page.getByRole('treeitem', { name: 'todo.md', exact: true }).click();
    const editor = page.locator('.rp-panel .cm-content');
    await expect.poll(() => editor.textContent()).toContain('# Todos - Piet Bos');
    expect(existsSync(join(vault, piet, 'todo.md'))).toBe(false);
    await page.getByRole('button', { name: 'Refer', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Add referral note' });
    await dialog.getByLabel(/Reason \/ note/).fill('Burnout, work-related');
    expect(await seriousViolations(page)).toEqual([]);
    await dialog.getByRole('button', { name: 'Add to session' }).click();
    await expect.poll(() => existsSync(join(vault, piet, 'todo.md'))).toBe(true);
    const text = readFileSync(join(vault, piet, 'todo.md'), 'utf8');
    expect(text).toBe('# Todos - Piet Bos\n\n## Referrals\n- [ ] Burnout, work-related *(from: Occupational Medicine /  / todo.md)*\n');
    // The screen was not edited, so it shows the file as it now is.
    await expect.poll(() => editor.textContent()).toContain('Burnout, work-related *(from: Occupational Medicine /  / todo.md)*');
    await expect.poll(() => page.getByRole('treeitem', { name: 'Referrals', exact: true }).count()).toBe(1);
    // The person's open referral shows as an emerald badge.
    const badge = page.getByRole('treeitem', { name: 'Piet Bos', exact: true }).locator('[title="1 open referral"]');
    await badge.waitFor();
    const [colour, emerald] = await badge.evaluate((el) => {
      const probe = document.createElement('span');
      probe.style.backgroundColor = 'var(--success-bg)';
      document.body.append(probe);
      const want = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return [getComputedStyle(el).backgroundColor, want];
    });
    expect(colour).toBe(emerald);
    expect(errors).toEqual([]);
    await context.close();
  });
});
