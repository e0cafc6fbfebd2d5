// Rephrase in the report panel, in Chromium against `orvane serve` with a
// local model server: the person's name leaves only as a code and the answer
// replaces the selection.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { launchBrowser, put, screenshot, tempVault, type Served } from '../../e2e/harness';
import { startFakeModel, type FakeModel } from '../../e2e/fakeModel';
import { openWithModel } from '../../e2e/modelApp';

const piet = 'Jansen, Piet (1970-01-01)';
const om = 'Occupational Medicine';
const ep = 'Episode_2024-03-01';
const BODY = 'Jansen, Piet meldt zich ziek met rugpijn.';

describe('Rephrase in the report panel', () => {
  let browser: Browser;
  let model: FakeModel;
  const servers: Served[] = [];
  beforeAll(async () => {
    model = await startFakeModel((r) => (r.system.startsWith('Rewrite') ? `<think>kort</think>${r.user.replace('meldt zich ziek met', 'is ziek door')}` : 'Uitleg.'));
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await Promise.all(servers.map((s) => s.stop()));
    await model?.stop();
  });

  it('rephrases the selected sentence and puts the answer in its place', async () => {
    const vault = tempVault();
    put(join(vault, piet, 'person.md'), '---\nname: Piet Jansen\ndate_of_birth: 1970-01-01\nfirst_name: Piet\nlast_name: Jansen\n---\n');
    put(
      join(vault, piet, om, ep, 'Reports', '202403011430 Intake.md'),
      `---\nid: r-1\ntype: consultation\ntitle: Intake\npatient: ${piet}\nspecialty: ${om}\nepisode: ${ep}\ncreated_at: 1709303400\nupdated_at: 1709303400\n---\n\n${BODY}\n`,
    );
    const { context, page, errors } = await openWithModel(browser, vault, model, servers);
    const row = (name: string) => page.getByRole('treeitem', { name, exact: true });
    await row('Jansen, Piet').click();
    await row(om).click();
    await row('Episode 2024-03-01').click();
    await row('2024-03-01 14:30 Intake').click();
    const editor = page.getByRole('textbox', { name: 'Report text' });
    await editor.getByText(BODY).waitFor();

    // Two characters: no toolbar.
    await editor.getByText(BODY).click();
    await page.keyboard.press('Home');
    await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('Shift+ArrowRight');
    expect(await page.locator('.ov-selection-tooltip').count()).toBe(0);
    await page.keyboard.press('Shift+End');
    const toolbar = page.locator('#cm-portal-root .ov-selection-tooltip');
    await toolbar.waitFor();
    await toolbar.getByRole('button', { name: 'Rephrase' }).click();
    const popup = page.getByRole('dialog', { name: 'Rephrase result' });
    // The doctor types the instruction at once: it goes to the field, not over the selection.
    const field = popup.getByPlaceholder("Optional: how should it be rephrased? (e.g., 'more formal', 'shorter')");
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type('shorter');
    expect(await field.inputValue()).toBe('shorter');
    expect(await editor.textContent()).toContain(BODY);
    await page.keyboard.press('Enter');
    await popup.getByText('Jansen, Piet is ziek door rugpijn.').waitFor();
    expect(model.requests.at(-1)?.user).toBe('[P001] meldt zich ziek met rugpijn.');
    expect(model.requests.at(-1)?.system).toContain('Additional instructions from the user: shorter.');
    await screenshot(page, 'rephrase-popup');
    await popup.getByRole('button', { name: 'Replace Selection' }).click();
    await editor.getByText('Jansen, Piet is ziek door rugpijn.').waitFor();
    expect(await popup.count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});
