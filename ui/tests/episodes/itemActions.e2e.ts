// What a doctor does to the vault from the sidebar, in Chromium against `orvane serve` on a temp vault:
// episodes made, closed and reopened; a report moved and opened where it went; a report edited and
// written back; a person deleted; a dialog worked by keyboard alone.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, BrowserContextOptions, Page } from 'playwright-core';
import { launchBrowser, openApp, put, repoRoot, screenshot, startServer, type Served } from '../../e2e/harness';

const piet = 'Jansen, Piet (1970-01-01)';
const anna = 'Vos, Anna (1980-02-02)';
const om = 'Occupational Medicine';
const psy = 'Psychology';
const ep = 'Episode_2024-03-01';
const intake = '202403011430 Intake.md';

const report = (patient: string, specialty: string, episode: string, title: string, body: string) =>
  `---\nid: r-${title}\ntype: consultation\ntitle: ${title}\npatient: ${patient}\nspecialty: ${specialty}\nepisode: ${episode}\ncreated_at: 1709303400\nupdated_at: 1709303400\n---\n\n${body}\n`;

function vault(): string {
  const v = mkdtempSync(join(tmpdir(), 'orvane-e2e-items-'));
  put(join(v, piet, 'person.md'), '---\nfirst_name: Piet\nlast_name: Jansen\n---\n');
  put(join(v, piet, om, ep, 'Reports', intake), report(piet, om, ep, 'Intake', '# Intake\n\nBack pain since Monday.'));
  put(join(v, piet, psy, 'Episode_2024-02-01', 'Reports', '202402011000 Talk.md'), report(piet, psy, 'Episode_2024-02-01', 'Talk', '# Talk'));
  // The episode's record through the real command, so that it can be closed.
  const bin = process.env.ORVANE_BIN ?? join(repoRoot, 'build', 'backend', 'orvane');
  const record = { patient: piet, episode: ep, specialty: om, firstSickDayDate: '2024-03-01', isPreventative: false, patientInfo: '', personId: null, companyName: null, vaultPath: v };
  execFileSync(bin, ['invoke', 'save_episode_metadata', JSON.stringify(record)], { stdio: 'pipe' });
  put(join(v, anna, 'person.md'), '---\nfirst_name: Anna\nlast_name: Vos\n---\n');
  put(join(v, anna, om, 'Episode_2024-01-10', 'Reports', '202401101000 Check.md'), report(anna, om, 'Episode_2024-01-10', 'Check', '# Check'));
  return v;
}

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

describe('item actions against the real back end', () => {
  let browser: Browser;
  const servers: Served[] = [];
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await Promise.all(servers.map((s) => s.stop()));
  });

  /** The app on its launch vault, which the page may change, with the sidebar shown. */
  async function openOn(v: string, options: BrowserContextOptions = { viewport: { width: 1280, height: 800 } }) {
    const server = await startServer({ vault: v });
    servers.push(server);
    return openApp(browser, server.url, { ov_show_vault: 'true' }, options);
  }
  const row = (page: Page, name: string) => page.getByRole('treeitem', { name, exact: true });
  async function menu(page: Page, name: string, item: string) {
    await row(page, name).hover();
    await row(page, name).getByRole('button', { name: 'Actions' }).click();
    await page.getByRole('menuitem', { name: item }).click();
  }
  const dialog = (page: Page, name: string) => page.getByRole('dialog', { name });
  async function openIntake(page: Page) {
    await row(page, 'Jansen, Piet').click();
    await row(page, om).click();
    await row(page, 'Episode 2024-03-01').click();
    await row(page, '2024-03-01 14:30 Intake').click();
  }

  it('creates an episode, closes it and reopens it under its old name', async () => {
    const v = vault();
    const { context, page, errors } = await openOn(v);
    await row(page, 'Jansen, Piet').click();
    await row(page, psy).click();
    await menu(page, psy, 'New Episode');
    const create = dialog(page, 'New Episode');
    await create.getByText(`Create a new episode under ${psy} for Jansen, Piet.`).waitFor();
    expect(await create.getByRole('button', { name: 'Create Episode' }).isDisabled()).toBe(true);
    await create.getByLabel('Episode date').fill('2024-06-03');
    await create.getByRole('button', { name: 'Create Episode' }).click();
    await row(page, 'Episode 2024-06-03').waitFor();
    const made = join(v, piet, psy, 'Episode_2024-06-03');
    expect(existsSync(made)).toBe(true);

    // The same date again is refused rather than overwriting the record.
    await menu(page, psy, 'New Episode');
    await dialog(page, 'New Episode').getByLabel('Episode date').fill('2024-06-03');
    await dialog(page, 'New Episode').getByRole('button', { name: 'Create Episode' }).click();
    await page.getByRole('alert').getByText("Couldn't create the episode — An episode folder named 'Episode_2024-06-03' already exists").waitFor();

    await menu(page, 'Episode 2024-06-03', 'Close Episode');
    const close = dialog(page, 'Close Episode');
    expect(await close.getByLabel('Closing date').inputValue()).toBe(today());
    await close.getByLabel('Closing date').fill('2024-07-01');
    await close.getByRole('button', { name: 'Close Episode' }).click();
    await row(page, 'Episode 2024-06-03 — 2024-07-01').waitFor();
    expect(existsSync(join(v, piet, psy, 'Episode_2024-06-03_2024-07-01'))).toBe(true);
    expect(existsSync(made)).toBe(false);

    await menu(page, 'Episode 2024-06-03 — 2024-07-01', 'Reopen Episode');
    await page.getByRole('alertdialog', { name: 'Reopen episode?' }).getByRole('button', { name: 'Reopen' }).click();
    await row(page, 'Episode 2024-06-03').waitFor();
    expect(existsSync(made)).toBe(true);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('moves the open report to another episode and opens it there', async () => {
    const v = vault();
    const { context, page, errors } = await openOn(v);
    await openIntake(page);
    await page.getByRole('heading', { name: /Editing report/ }).waitFor();

    await menu(page, '2024-03-01 14:30 Intake', 'Move to…');
    const move = dialog(page, 'Move Report');
    await move.getByLabel('Destination domain').selectOption(psy);
    await move.getByLabel('Destination episode').selectOption('Episode_2024-02-01');
    await move.getByRole('button', { name: 'Move', exact: true }).click();
    await expect.poll(() => dialog(page, 'Move Report').count()).toBe(0);
    const moved = join(v, piet, psy, 'Episode_2024-02-01', 'Reports', intake);
    expect(existsSync(moved)).toBe(true);
    expect(existsSync(join(v, piet, om, ep, 'Reports', intake))).toBe(false);

    // The panel still edits it, now at its new place.
    await row(page, psy).click();
    await row(page, 'Episode 2024-02-01').click();
    await row(page, '2024-03-01 14:30 Intake').click();
    expect(await row(page, '2024-03-01 14:30 Intake').getAttribute('aria-selected')).toBe('true');
    await page.locator('.rp-editor .cm-content').getByText('Back pain since Monday.').waitFor();
    expect(errors).toEqual([]);
    await context.close();
  });

  it('edits a report, writes it back with "Update Report" and the file holds the new text', async () => {
    const v = vault();
    const { context, page, errors } = await openOn(v);
    await openIntake(page);
    const line = page.locator('.rp-editor .cm-line', { hasText: 'Back pain since Monday.' });
    await line.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' Lifting restricted to 5 kg.');
    await page.getByRole('button', { name: 'Update Report' }).click();
    await page.getByRole('button', { name: 'Saved!' }).waitFor();
    const file = readFileSync(join(v, piet, om, ep, 'Reports', intake), 'utf8');
    expect(file).toContain('Back pain since Monday. Lifting restricted to 5 kg.');
    expect(file).toMatch(/^---\n[\s\S]*title: Intake[\s\S]*\n---\n/);
    await screenshot(page, 'report-panel-updated-1280');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('deletes a person only after the confirmation that names them, and nothing else', async () => {
    const v = vault();
    const { context, page, errors } = await openOn(v);
    await menu(page, 'Jansen, Piet', 'Delete');
    const ask = page.getByRole('alertdialog', { name: 'Delete person?' });
    await ask.getByText(`This deletes ${piet} and everything filed under them — every episode, report and todo. It cannot be undone.`).waitFor();
    await ask.getByRole('button', { name: 'Cancel' }).click();
    expect(existsSync(join(v, piet))).toBe(true);

    await menu(page, 'Jansen, Piet', 'Delete');
    await page.getByRole('alertdialog', { name: 'Delete person?' }).getByRole('button', { name: 'Delete everything' }).click();
    await expect.poll(() => row(page, 'Jansen, Piet').count()).toBe(0);
    expect(existsSync(join(v, piet))).toBe(false);
    expect(readdirSync(v).filter((n) => !n.startsWith('_')).sort()).toEqual([anna]);
    expect(existsSync(join(v, anna, om, 'Episode_2024-01-10', 'Reports', '202401101000 Check.md'))).toBe(true);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('closes an episode by keyboard alone, with the focus back on its menu button', async () => {
    const v = vault();
    const { context, page, errors } = await openOn(v);
    const focused = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.getAttribute('aria-label') ?? document.activeElement?.textContent ?? '');
    await row(page, 'Jansen, Piet').focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowDown');
    // The person's todo.md comes first under the person.
    await expect.poll(focused).toBe('todo.md');
    await page.keyboard.press('ArrowDown');
    await expect.poll(focused).toBe(om);
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowDown');
    await expect.poll(focused).toBe('Episode 2024-03-01');
    await page.keyboard.press('Tab');
    await expect.poll(focused).toBe('Actions');
    await page.keyboard.press('Enter');
    for (let i = 0; i < 12 && (await focused()).trim() !== 'Close Episode'; i++) await page.keyboard.press('Tab');
    expect((await focused()).trim()).toBe('Close Episode');
    await page.keyboard.press('Enter');
    const close = dialog(page, 'Close Episode');
    await close.waitFor();
    // Escape leaves it without closing the episode, and the focus goes back to the menu button.
    await page.keyboard.press('Escape');
    await expect.poll(() => close.count()).toBe(0);
    await expect.poll(focused).toBe('Actions');
    await page.keyboard.press('Enter');
    for (let i = 0; i < 12 && (await focused()).trim() !== 'Close Episode'; i++) await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await close.waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute('type'))).toBe('date');
    // Tab stays inside the dialog.
    for (let i = 0; i < 6; i++) await page.keyboard.press('Tab');
    expect(await page.evaluate(() => Boolean(document.activeElement?.closest('[role="dialog"]')))).toBe(true);
    await page.getByRole('dialog', { name: 'Close Episode' }).getByLabel('Closing date').focus();
    await page.keyboard.press('Enter');
    await row(page, `Episode 2024-03-01 — ${today()}`).waitFor();
    expect(existsSync(join(v, piet, om, `${ep}_${today()}`))).toBe(true);
    expect(errors).toEqual([]);
    await context.close();
  });

  it.each([
    { scheme: 'light' as const, width: 800, height: 600 },
    { scheme: 'dark' as const, width: 800, height: 600 },
  ])('the report panel and the move dialog hold up at $width px in $scheme mode', async ({ scheme, width, height }) => {
    const v = vault();
    const { context, page, errors } = await openOn(v, { viewport: { width, height }, colorScheme: scheme });
    await openIntake(page);
    await page.getByRole('button', { name: 'Update Report' }).waitFor();
    const fits = () => page.evaluate(() => document.documentElement.scrollWidth);
    expect(await fits()).toBeLessThanOrEqual(width);
    const panel = await page.locator('.rp-panel').boundingBox();
    expect(panel!.width).toBeGreaterThan(250);
    await screenshot(page, `report-panel-${width}-${scheme}`);
    await menu(page, 'Episode 2024-03-01', 'Move to…');
    const move = dialog(page, 'Move Episode');
    await move.getByLabel('Destination domain').waitFor();
    const box = await move.boundingBox();
    expect(box!.x).toBeGreaterThanOrEqual(0);
    expect(box!.x + box!.width).toBeLessThanOrEqual(width);
    await screenshot(page, `move-episode-${width}-${scheme}`);
    expect(errors).toEqual([]);
    await context.close();
  });
});
