// The person dialog and the person overview in Chromium against `orvane serve`,
// read back from the vault folder and the export file the back end writes.
// The page runs in Amsterdam; the dates expected here are counted there too, also late in a UTC evening.
process.env.TZ = 'Europe/Amsterdam';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, BrowserContextOptions, Page } from 'playwright-core';
import { seriousViolations } from '../../e2e/a11y';
import { launchBrowser, put, screenshot, startServer, type Served, openOnVault } from '../../e2e/harness';
import { dayInZone } from '../../e2e/zoneDate';

const om = 'Occupational Medicine';
const anna = 'Anna Bakker (1970-02-03)';
const episode = 'Episode_2024-03-01';

const zone = 'Europe/Amsterdam';
const sickDay = (daysAgo: number) => dayInZone(zone, -daysAgo);

describe('persons', () => {
  let server: Served;
  let browser: Browser;
  let vault: string;
  const exports = mkdtempSync(join(tmpdir(), 'orvane-e2e-export-'));

  beforeAll(async () => {
    vault = mkdtempSync(join(tmpdir(), 'orvane-e2e-persons-'));
    mkdirSync(join(vault, '_meta'));
    put(
      join(vault, anna, 'person.md'),
      '---\nperson_id: p1\nname: Anna Bakker\ndate_of_birth: 1970-02-03\nfirst_name: Anna\nlast_name: Bakker\njob_title: Planner <night>\ncompanies:\n  - name: Old & Co\n    active: false\n  - name: Acme "Logistics"\n    active: true\n    department: Warehouse\n---\n',
    );
    const ep = join(vault, anna, om, episode);
    put(join(ep, 'episode.md'), `---\nfirst_sick_day_date: ${sickDay(50)}\nis_preventative: false\npatient_info: Back pain <since spring>\ncreated_at: 1709280000\nupdated_at: 1709280000\n---\n`);
    put(
      join(ep, 'Reports', '202405011000 Consult.md'),
      `---\ntype: consultation\ntitle: Consult\npatient: ${anna}\nspecialty: ${om}\nepisode: ${episode}\ncreated_at: 1714550400\n---\n\n## Vragen volgende keer\n- [x] Ask about <sleep>\n- [ ] [placeholder]\n* Check blood results\n`,
    );
    put(join(ep, 'Reports', '202406011000 Letter.md'), `---\ntype: letter\ntitle: Letter\ncreated_at: 1717236000\n---\n\nTo whom.\n`);
    server = await startServer({ vault });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  const openApp = (options: BrowserContextOptions = {}) =>
    openOnVault(browser, server, vault, { timezoneId: zone, ...options });

  const row = (page: Page, name: string) => page.getByRole('treeitem', { name, exact: true });
  // A failed write and a cancelled dialog: the page gets the test's answer here.
  const answerSaveDialog = (page: Page, path: string | null) =>
    page.route(`${server.origin}/ipc/${encodeURIComponent('plugin:dialog|save')}`, (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(path) }),
    );

  it('creates a person by keyboard, then renames the folder when the name changes', async () => {
    const { context, page, errors } = await openApp({ viewport: { width: 800, height: 700 }, colorScheme: 'dark' });
    await page.getByRole('button', { name: 'Add Person' }).focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Add Person' });
    await dialog.waitFor();
    // The first field has the focus.
    await page.keyboard.type('Jan');
    await dialog.getByLabel('Prefix').fill('de');
    await dialog.getByLabel(/^Last Name/).fill('Vries');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await expect.poll(() => dialog.getByRole('alert').textContent()).toBe('Date of birth is required for clients.');
    await dialog.getByLabel(/^Date of Birth/).fill('1980-05-02');
    await dialog.getByLabel('City').fill('Delft');
    await dialog.getByRole('button', { name: 'Create' }).click();
    const details = page.getByRole('dialog', { name: 'Person Details' });
    await expect.poll(() => details.getByLabel('Current Folder Name').inputValue()).toBe('Jan de Vries (1980-05-02)');
    const created = readFileSync(join(vault, 'Jan de Vries (1980-05-02)', 'person.md'), 'utf8');
    expect(created).toMatch(/^name: Jan de Vries$/m);
    expect(created).toMatch(/^city: Delft$/m);
    expect(created).toMatch(/^person_id: [0-9a-f-]{36}$/m);
    expect(await seriousViolations(page)).toEqual([]);
    await screenshot(page, 'person-dialog-800-dark');

    await details.getByLabel(/^Last Name/).fill('Berg');
    await details.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => details.count()).toBe(0);
    expect(existsSync(join(vault, 'Jan de Vries (1980-05-02)'))).toBe(false);
    const renamed = readFileSync(join(vault, 'Jan de Berg (1980-05-02)', 'person.md'), 'utf8');
    expect(renamed).toMatch(/^name: Jan de Berg$/m);
    expect(renamed).toMatch(/^last_name: Berg$/m);
    await row(page, 'Jan de Berg').waitFor();
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows the overview with its sick-leave figures and exports it to the file the save dialog chose', async () => {
    const { context, page, errors } = await openApp();
    await row(page, 'Anna Bakker').hover();
    await row(page, 'Anna Bakker').getByRole('button', { name: 'Person overview' }).click();
    const dialog = page.getByRole('dialog', { name: /^Anna Bakker · \d+/ });
    await dialog.getByText('Recent sessions').waitFor();
    await expect.poll(() => dialog.getByText('Acme "Logistics" · Warehouse').isVisible()).toBe(true);
    expect(await dialog.getByText(/^Sick since/).textContent()).toBe(`Sick since ${sickDay(50)} · day 50 · week 8`);
    expect(await dialog.getByText('Before this session — from your last session on 2024-05-01').count()).toBe(1);
    expect(await dialog.getByRole('listitem').filter({ hasText: 'Ask about' }).textContent()).toBe('☑ Ask about <sleep>');
    expect(await dialog.getByRole('button', { name: /^2024-06-01 10:00 Letter/ }).count()).toBe(1);
    expect(await seriousViolations(page)).toEqual([]);

    // Over `serve` the save dialog's answer is a place of its own in the app's temporary folder.
    const saved = page.waitForResponse((r) => r.url().includes(encodeURIComponent('plugin:dialog|save')));
    const download = page.waitForEvent('download');
    await dialog.getByRole('button', { name: 'Export as HTML' }).click();
    const target = (await (await saved).json()) as string;
    expect(target).toMatch(/\/orvane-vault-\d+\/orvane_work_[^/]+\/[^/]+\/[^/]+\.html$/);
    await page.getByRole('alert').filter({ hasText: 'Overview exported.' }).waitFor();
    const html = readFileSync(target, 'utf8');
    // Then on to the browser, under the name the dialog proposed.
    const got = await download;
    expect(got.suggestedFilename()).toBe(target.split('/').pop());
    expect(readFileSync(await got.path(), 'utf8')).toBe(html);
    expect(html).toContain('<h1>Anna Bakker, ');
    expect(html).toContain('<p class="sub">Planner &lt;night&gt;</p>');
    expect(html).toContain('<li>☑ Ask about &lt;sleep&gt;</li>');
    expect(html).toContain(`Sick since ${sickDay(50)} · day 50 · Poortwachter week 8`);
    // A place to save to is not a file the page may read back.
    const back = await page.evaluate(async (path) => {
      const res = await fetch('/ipc/read_export_file', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Orvane-Token': sessionStorage.getItem('ov_token') ?? '' },
        body: JSON.stringify({ path }),
      });
      return res.json();
    }, target);
    expect(back).toEqual({ type: 'ValidationError', message: `Refused \`path\`: '${target}' is not a file you picked or dropped` });

    // A failed write is shown; a cancelled dialog does nothing.
    await page.unroute(`${server.origin}/ipc/${encodeURIComponent('plugin:dialog|save')}`);
    await answerSaveDialog(page, join(exports, 'missing', 'x.html'));
    await dialog.getByRole('button', { name: 'Export as HTML' }).click();
    await page.getByRole('alert').filter({ hasText: /^Export failed: .+/ }).waitFor();
    await page.unroute(`${server.origin}/ipc/${encodeURIComponent('plugin:dialog|save')}`);
    await answerSaveDialog(page, null);
    const writes: string[] = [];
    page.on('request', (r) => r.url().includes('/ipc/write_export_file') && writes.push(r.url()));
    const answered = page.waitForResponse((r) => r.url().includes(encodeURIComponent('plugin:dialog|save')));
    await dialog.getByRole('button', { name: 'Export as HTML' }).click();
    await answered;
    // A round trip through the page lets a write that would follow the answer start.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(done)));
    expect(writes).toEqual([]);

    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows the resumption schedule the back end stored, and no longer offers an extraction once one ran', async () => {
    const { context, page, errors } = await openApp();
    const overview = async () => {
      await row(page, 'Anna Bakker').hover();
      await row(page, 'Anna Bakker').getByRole('button', { name: 'Person overview' }).click();
      const d = page.getByRole('dialog', { name: /^Anna Bakker · \d+/ });
      await d.getByText('Recent sessions').waitFor();
      return d;
    };
    let dialog = await overview();
    await dialog.getByText('The latest report has not been checked for work-capacity details yet.').waitFor();
    await page.keyboard.press('Escape');

    // As the workspace's extraction stores it, through the back end's own command.
    const stored = await page.evaluate(async (args) => {
      const res = await fetch('/ipc/update_report_work_capacity', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Orvane-Token': sessionStorage.getItem('ov_token') ?? '' },
        body: JSON.stringify(args),
      });
      return res.status;
    }, {
      patient: anna, episode, specialty: om, filename: '202405011000 Consult.md', vaultPath: vault,
      workResumption: { schedule: [{ day: 'ma', hours: 4 }, { day: 'wo', hours: 6, note: 'ochtend' }, { day: 'vr', hours: 2 }], full_day_hours: 8, reason: 'Opbouw' },
    });
    expect(stored).toBe(200);
    dialog = await overview();
    const card = dialog.getByRole('region', { name: 'Work capacity' });
    await expect.poll(() => card.locator('.po-day').allTextContents()).toEqual(['4ma', '6wo*', '2vr']);
    expect(await card.getByText('Opbouw').count()).toBe(1);
    expect(await dialog.getByText('The latest report has not been checked for work-capacity details yet.').count()).toBe(0);
    expect(await dialog.getByRole('button', { name: 'Extract from report text' }).count()).toBe(0);
    await page.keyboard.press('Escape');
    expect(errors).toEqual([]);
    await context.close();
  });
});
