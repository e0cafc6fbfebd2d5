// The vault sidebar in Chromium against `orvane serve` on small real vaults:
// the launch vault, a vault chosen with the folder button, search, the tree by keyboard, a session's files.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdirSync, mkdtempSync, realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import type { Browser, BrowserContextOptions, Page } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { launchBrowser, put, repoRoot, screenshot, startServer, type Served } from '../../e2e/harness';

const jose = 'José García (1975-04-12)';
const anna = 'Müller, Anna (1980-01-01)';
const om = 'Occupational Medicine';
const longName = 'Vandenberghe-Oosterhuis, Jacqueline (1966-09-30)';

const report = (patient: string, specialty: string, episode: string, title: string) =>
  `---\nid: r1\ntype: consultation\ntitle: ${title}\npatient: ${patient}\nspecialty: ${specialty}\nepisode: ${episode}\ncreated_at: 1709303400\nupdated_at: 1709303400\n---\n\n# ${title}\n`;

// Over `serve` the folder dialog is the test's own answer (below); the back end
// knows the folders as a returning user's, chosen in the dialog of an earlier
// run and remembered in the application data folder.
const dataHome = mkdtempSync(join(tmpdir(), 'orvane-e2e-data-'));
const remembered: string[] = [];
function chosenEarlier(vault: string): string {
  remembered.push(realpathSync(vault));
  put(join(dataHome, 'com.orvane.vault', 'chosen_vaults.json'), JSON.stringify(remembered));
  return vault;
}

/** A vault written as the app lays it out: person records, episodes, reports and a session with a file. */
function chosenVault(): string {
  const v = mkdtempSync(join(tmpdir(), 'orvane-e2e-chosen-'));
  mkdirSync(join(v, '_meta'));
  put(join(v, jose, 'person.md'), '---\nfirst_name: José\nlast_name: García\ncompanies:\n  - name: Acme Logistics\n    active: true\n---\n');
  const ep = join(v, jose, om, 'Episode_2024-03-01');
  put(join(ep, 'Reports', '202403011430 Intake.md'), report(jose, om, 'Episode_2024-03-01', 'Intake'));
  put(join(ep, 'Consultation_2024-05-01', '2024-05-01_scan.pdf'), '%PDF-1.4\n');
  put(join(v, anna, 'person.md'), '---\nfirst_name: Anna\nlast_name: Müller\n---\n');
  put(join(v, anna, 'Cardiology', 'Episode_2023-01-01_2023-06-01', 'Reports', '202301020900 Check.md'), report(anna, 'Cardiology', 'Episode_2023-01-01_2023-06-01', 'Check'));
  put(join(v, 'Anonymous 2024-05-01 10-00', 'person.md'), '---\nis_private: true\n---\n');
  // A long name with an organisation and open to-dos: the row with the most beside its name.
  put(join(v, longName, 'person.md'), '---\nfirst_name: Jacqueline\nlast_name: Vandenberghe-Oosterhuis\ncompanies:\n  - name: Rijkswaterstaat Oost-Nederland\n    active: true\n---\n');
  put(join(v, longName, 'todo.md'), '# Todos\n\n## Todos\n- [ ] Bel werkgever\n- [ ] Stuur rapport\n');
  return v;
}

describe('vault sidebar', () => {
  let server: Served;
  let browser: Browser;
  let chosen: string;

  beforeAll(async () => {
    const launch = join(mkdtempSync(join(tmpdir(), 'orvane-e2e-')), 'Launch Vault');
    put(join(launch, 'Launch Person', om, 'Episode_2024-01-01', 'Reports', '202401010800 First.md'), report('Launch Person', om, 'Episode_2024-01-01', 'First'));
    chosen = chosenEarlier(chosenVault());
    server = await startServer({ vault: launch, env: { XDG_DATA_HOME: dataHome } });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  async function open(page: Page): Promise<string[]> {
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    // The shell's folder dialog needs the app window; over the loopback transport the page gets its answer here.
    await page.route(`${server.origin}/ipc/${encodeURIComponent('plugin:dialog|open')}`, (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(chosen) }),
    );
    await page.goto(server.url);
    await page.getByTestId('app-version').waitFor();
    return errors;
  }
  /** The app with this vault chosen and the sidebar shown, as a returning user has it. */
  async function openOn(vault: string, options: BrowserContextOptions) {
    const context = await browser.newContext(options);
    await context.addInitScript((path) => {
      localStorage.setItem('ov_vault_path', path);
      localStorage.setItem('ov_show_vault', 'true');
    }, vault);
    const page = await context.newPage();
    return { context, page, errors: await open(page) };
  }
  const row = (page: Page, name: string) => page.getByRole('treeitem', { name, exact: true });

  it('shows the launch vault, switches to a chosen one, finds José by "Jose" and reaches a session by keyboard', async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const errors = await open(page);
    const label = page.getByTestId('vault-label');
    await expect.poll(async () => (await label.textContent())?.trim()).toBe('Launch Vault');
    const toggle = page.getByRole('button', { name: 'Toggle vault index' });
    expect(await page.getByRole('tree').count()).toBe(0);
    await toggle.click();
    await row(page, 'Launch Person').waitFor();

    await page.getByRole('button', { name: 'Select Vault Folder' }).first().click();
    await row(page, 'José García').waitFor();
    await expect.poll(async () => (await label.textContent())?.trim()).toBe(basename(chosen));
    expect(await page.evaluate(() => localStorage.getItem('ov_vault_path'))).toBe(chosen);
    expect(await row(page, 'Launch Person').count()).toBe(0);
    expect(await page.getByRole('treeitem', { name: 'Private sessions · 1' }).count()).toBe(1);
    await screenshot(page, 'vault-sidebar-1280');

    await page.getByRole('searchbox', { name: 'Search people' }).fill('Jose');
    await row(page, 'Episode 2024-03-01').waitFor();
    expect(await row(page, 'Müller, Anna').count()).toBe(0);
    expect(await row(page, om).getAttribute('aria-expanded')).toBe('true');

    // Tab reaches the tree; arrows and Enter work it.
    await page.getByRole('searchbox', { name: 'Search people' }).focus();
    for (let i = 0; i < 5 && !(await page.evaluate(() => document.activeElement?.getAttribute('role') === 'treeitem')); i++) await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('José García');
    // The person's todo.md comes first under the person.
    await page.keyboard.press('ArrowDown');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('todo.md');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Episode 2024-03-01');
    await page.keyboard.press('Enter');
    await row(page, '2024-03-01 14:30 Intake').waitFor();
    await page.keyboard.press('ArrowDown');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Session 2024-05-01');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: `${om} › Episode 2024-03-01 › Session 2024-05-01` }).waitFor();
    await page.getByTitle('Open 2024-05-01_scan.pdf').waitFor();
    await screenshot(page, 'vault-sidebar-session-1280');

    // Clearing the search closes what it opened; the episode opened by hand stays open.
    await page.getByRole('button', { name: 'Clear search' }).click();
    await row(page, 'Müller, Anna').waitFor();
    expect(await row(page, 'Episode 2024-03-01').count()).toBe(0);

    // The switch and the chosen vault survive a reload.
    await page.reload();
    await row(page, 'José García').waitFor();
    await expect.poll(async () => (await label.textContent())?.trim()).toBe(basename(chosen));
    expect(errors).toEqual([]);
    await context.close();
  });

  it('gives each case of a person a tree item of its own, opened by keyboard', async () => {
    const bin = process.env.ORVANE_BIN ?? join(repoRoot, 'build', 'backend', 'orvane');
    const v = chosenEarlier(chosenVault());
    execFileSync(bin, ['invoke', 'create_case', JSON.stringify({ patient: jose, label: 'Knee', notes: 'Left knee, since March', vaultPath: v })], { stdio: 'pipe' });
    const { context, page, errors } = await openOn(v, { viewport: { width: 1280, height: 800 } });
    await row(page, 'José García').click();
    const knee = row(page, 'Knee');
    await knee.waitFor();
    expect([await knee.getAttribute('aria-level'), await knee.getAttribute('aria-expanded')]).toEqual(['2', 'false']);
    await row(page, 'todo.md').focus();
    await page.keyboard.press('ArrowDown');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Knee');
    await page.keyboard.press('Enter');
    await knee.getByText('Left knee, since March').waitFor();
    expect(await knee.getAttribute('aria-expanded')).toBe('true');
    await page.keyboard.press('ArrowLeft');
    await expect.poll(() => knee.getByText('Left knee, since March').count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('moves by keyboard through a vault longer than the panel', async () => {
    const many = chosenEarlier(mkdtempSync(join(tmpdir(), 'orvane-e2e-many-')));
    for (let i = 1; i <= 150; i++) mkdirSync(join(many, `Person ${String(i).padStart(3, '0')}`, om), { recursive: true });
    const { context, page, errors } = await openOn(many, { viewport: { width: 1280, height: 800 } });
    await row(page, 'Person 001').focus();
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
    await page.keyboard.press('End');
    await expect.poll(focused).toBe('Person 150');
    await page.keyboard.press('ArrowUp');
    await expect.poll(focused).toBe('Person 149');
    await page.keyboard.press('Enter');
    await row(page, om).waitFor();
    await page.keyboard.press('Home');
    await expect.poll(focused).toBe('Person 001');
    // Only the rows near the visible part are in the page.
    expect(await page.getByRole('treeitem').count()).toBeLessThan(100);
    expect(errors).toEqual([]);
    await context.close();
  });

  it.each([
    { scheme: 'light' as const, width: 1280, height: 800 },
    { scheme: 'dark' as const, width: 1280, height: 800 },
    { scheme: 'light' as const, width: 800, height: 600 },
    { scheme: 'dark' as const, width: 800, height: 600 },
  ])('holds up at $width x $height in $scheme mode', async ({ scheme, width, height }) => {
    const { context, page, errors } = await openOn(chosen, { viewport: { width, height }, colorScheme: scheme });
    await row(page, 'José García').click();
    await row(page, om).click();
    await row(page, 'Episode 2024-03-01').click();
    await row(page, 'Müller, Anna').click();
    await row(page, 'Cardiology').click();
    await page.getByRole('heading', { name: 'Cardiology', exact: true }).waitFor();
    await row(page, 'Vandenberghe-Oosterhuis, Jacqueline').locator('.vi-badge-amber').waitFor();
    const box = await page.evaluate(() => {
      const side = document.querySelector('.vi-sidebar')!.getBoundingClientRect();
      const cw = document.querySelector('.cw')!.getBoundingClientRect();
      return { scroll: document.documentElement.scrollWidth, side: side.width, cwLeft: cw.left, cwWidth: cw.width, sideRight: side.right };
    });
    expect(box.scroll).toBeLessThanOrEqual(width);
    expect(box.side).toBeGreaterThan(200);
    expect(box.cwLeft).toBeGreaterThanOrEqual(box.sideRight);
    expect(box.cwWidth).toBeGreaterThan(250);
    // Every row keeps at least the start of its name beside its badges: the
    // first six letters, or the whole name when it is shorter; the title stays on one line.
    const cut = await page.evaluate(() => {
      const probe = document.createElement('span');
      const out: string[] = [];
      for (const label of document.querySelectorAll<HTMLElement>('.vi-tree .vi-label')) {
        const text = label.textContent ?? '';
        probe.textContent = text.slice(0, 6);
        probe.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap';
        label.appendChild(probe);
        const start = probe.getBoundingClientRect().width;
        probe.remove();
        if (label.clientWidth + 0.5 < start) out.push(`${text}: ${label.clientWidth} < ${start}`);
      }
      const title = document.querySelector('.vi-title')!;
      if (title.getBoundingClientRect().height > parseFloat(getComputedStyle(title).lineHeight) * 1.5) out.push('Vault Index wraps');
      if (title.scrollWidth > title.clientWidth) out.push('Vault Index is cut');
      return out;
    });
    await screenshot(page, `vault-sidebar-${width}-${scheme}`);
    expect(cut).toEqual([]);
    expect(errors).toEqual([]);
    await context.close();
  });
});
