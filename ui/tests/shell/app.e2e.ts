import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { basename } from 'node:path';
import type { Browser, Locator } from 'playwright-core';
import { launchBrowser, openApp, screenshot, startServer, type Served } from '../../e2e/harness';

describe('served interface', () => {
  let server: Served;
  let browser: Browser;

  beforeAll(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('shows the version read from the back end', async () => {
    const page = await browser.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(server.url);
    await expect.poll(() => page.getByTestId('app-version').textContent()).toBe('v0.3.11');
    await screenshot(page, 'app-version');
    expect(errors).toEqual([]);
  });

  it('draws the header, and a check-failure banner that can be dismissed when the check fails', async () => {
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    // The first update check runs about 3 s after start; whether it fails depends on the updater at hand.
    const checked = page.waitForResponse((r) => decodeURIComponent(new URL(r.url()).pathname) === '/ipc/plugin:updater|check', { timeout: 60_000 });
    await page.goto(server.url);
    const header = page.getByRole('banner');
    await expect.poll(() => header.getByTestId('app-version').isVisible()).toBe(true);
    expect(await header.getByRole('heading', { level: 1 }).textContent()).toBe('Orvane Vault');
    expect(await header.getByText('Secure report workspace').isVisible()).toBe(true);
    const vault = header.getByTestId('vault-label');
    // The server runs on a `--vault` folder: the header names it, not the application's default vault.
    await expect.poll(async () => (await vault.textContent())?.trim()).toBe(basename(server.vault));
    expect(await vault.getAttribute('title')).toBe('This vault protects names before text is sent to the AI.');
    const failure = page.getByText('Could not check for updates:');
    // A failed check shows its banner unless it failed for want of a connection.
    const reply = await checked;
    const answer: unknown = reply.ok() ? null : await reply.json();
    const reason = typeof answer === 'string' ? answer : String((answer as { message?: unknown } | null)?.message ?? '');
    if (!reply.ok() && !reason.startsWith('Network error: ')) {
      await failure.waitFor();
      await screenshot(page, 'app-shell-check-failed');
      await page.getByRole('button', { name: 'Dismiss' }).click();
      await expect.poll(() => failure.count()).toBe(0);
    }
    const height = await page.evaluate(() => [document.documentElement.scrollHeight, window.innerHeight]);
    expect(height[0]).toBe(height[1]);
    await screenshot(page, 'app-shell');
    expect(errors).toEqual([]);
  });

  it.each([
    { scheme: 'light' as const, fg: 'rgb(15, 15, 15)', bg: 'rgb(246, 246, 246)', focus: '#3b82f6' },
    { scheme: 'dark' as const, fg: 'rgb(246, 246, 246)', bg: 'rgb(47, 47, 47)', focus: '#60a5fa' },
  ])('follows the system $scheme colour scheme', async ({ scheme, fg, bg, focus }) => {
    const context = await browser.newContext({ colorScheme: scheme });
    const page = await context.newPage();
    await page.goto(server.url);
    await page.getByTestId('app-version').waitFor();
    const style = await page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      return { fg: root.color, bg: root.backgroundColor, focus: root.getPropertyValue('--focus').trim() };
    });
    expect(style).toEqual({ fg, bg, focus });
    await screenshot(page, `app-shell-${scheme}`);
    await context.close();
  });

  it('names the open vault from the first frame on, never the default one', async () => {
    const page = await browser.newPage();
    // Every text the label shows, from the page's own frame on.
    await page.addInitScript(() => {
      const seen: string[] = [];
      (window as unknown as { __labels: string[] }).__labels = seen;
      new MutationObserver(() => {
        const text = document.querySelector('[data-testid="vault-label"]')?.textContent?.trim();
        if (text !== undefined && seen[seen.length - 1] !== text) seen.push(text);
      }).observe(document, { childList: true, subtree: true, characterData: true });
    });
    await page.goto(server.url);
    const label = page.getByRole('banner').getByTestId('vault-label');
    await expect.poll(async () => (await label.textContent())?.trim()).toBe(basename(server.vault));
    const seen = await page.evaluate(() => (window as unknown as { __labels: string[] }).__labels);
    expect(seen.filter((t) => t !== '' && t !== basename(server.vault))).toEqual([]);
    expect(await page.getByRole('button', { name: 'Library — templates, snippets, prompts' }).getAttribute('title')).toBe(
      'Library — templates, snippets, prompts',
    );
    // Settings name the same vault while none is chosen, and tell where a synced one could live.
    await page.getByRole('button', { name: 'Settings' }).click();
    const settings = page.getByRole('dialog', { name: 'Settings' });
    await expect.poll(() => settings.getByTestId('settings-vault-path').textContent()).toBe(server.vault);
    await settings.getByText('Tip: Select a folder in your Dropbox, Google Drive, or iCloud to automatically sync your reports.').waitFor();
    expect(await settings.getByRole('button', { name: 'Reset to Default' }).count()).toBe(0);
    await page.close();
  });

  it('draws the tip of a title inside the window, and takes it away when its button opens a dialog', async () => {
    const { context, page, errors } = await openApp(browser, server.url, {}, { viewport: { width: 800, height: 700 } });
    const tip = page.locator('.ov-title-tip');
    const tipBox = async () => (await tip.isVisible()) ? page.evaluate(() => {
      const r = document.querySelector('.ov-title-tip')!.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, text: document.querySelector('.ov-title-tip')!.textContent };
    }) : null;
    // The titled elements nearest the window's left and right edges.
    const edges = await page.evaluate(() => {
      const titled = [...document.querySelectorAll<HTMLElement>('[title]')].filter((e) => e.getBoundingClientRect().width > 0 && e.title.length > 8);
      titled.sort((a, b) => a.getBoundingClientRect().left - b.getBoundingClientRect().left);
      return [titled[0], titled[titled.length - 1]].map((e) => {
        e.setAttribute('data-edge-probe', e === titled[0] ? 'left' : 'right');
        return e.title;
      });
    });
    // The pointer rested on `target` until its tip shows. A page still starting up may move the
    // focus meanwhile, which hides a tip until the pointer comes again, as a user's would.
    const restOn = async (target: Locator) => {
      await target.hover();
      await expect.poll(async () => {
        const box = await tipBox();
        if (!box) await page.mouse.move(0, 0).then(() => target.hover());
        return box;
      }, { interval: 1500 }).not.toBeNull();
    };
    for (const [i, side] of (['left', 'right'] as const).entries()) {
      await restOn(page.locator(`[data-edge-probe="${side}"]`));
      const box = (await tipBox())!;
      expect(box.text).toBe(edges[i]);
      expect(box.left).toBeGreaterThanOrEqual(0);
      expect(box.right).toBeLessThanOrEqual(800);
      expect(box.bottom).toBeLessThanOrEqual(700);
    }
    await restOn(page.getByRole('button', { name: 'Settings' }));
    await expect.poll(async () => (await tipBox())?.text).toBe('Settings');
    await screenshot(page, 'title-tip');
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    expect(await tip.isVisible()).toBe(false);
    // The pointer stays where the button was: its tip does not come back over the dialog.
    await page.waitForTimeout(1200);
    expect((await tipBox())?.text).not.toBe('Settings');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('keeps the failed check\'s banner while Retry runs, and says so in words when offline', async () => {
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    const check = `${server.origin}/ipc/${encodeURIComponent('plugin:updater|check')}`;
    const answers: Array<(route: import('playwright-core').Route) => Promise<void>> = [
      (r) => r.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('Signature mismatch') }),
    ];
    let release!: () => void;
    const held = new Promise<void>((go) => (release = go));
    answers.push(async (r) => {
      await held;
      await r.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('Network error: Could not resolve host: updates.example') });
    });
    await page.route(check, (route) => answers.shift()!(route));
    await page.goto(server.url);
    const banner = page.getByRole('status').filter({ hasText: 'Could not check for updates: Signature mismatch' });
    await banner.waitFor({ timeout: 15_000 });
    await banner.getByRole('button', { name: 'Retry' }).click();
    const retrying = banner.getByRole('button', { name: 'Retrying…' });
    await retrying.waitFor();
    expect(await retrying.isDisabled()).toBe(true);
    await screenshot(page, 'update-retrying');
    release();
    // Asked for, the missing connection is told in words, in the banner and in Settings.
    await page.getByText('No connection — could not check for updates.').waitFor();
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('dialog', { name: 'Settings' }).locator('.update-status').filter({ hasText: 'No connection — could not check for updates.' }).waitFor();
    await page.close();
  });

  it('answers no command of a page opened without the token', async () => {
    const page = await browser.newPage();
    const res = await page.goto(server.origin + '/');
    expect(res?.status()).toBe(200);
    const status = await page.evaluate(async () => (await fetch('/ipc/plugin:app%7Cversion', { method: 'POST', body: '{}' })).status);
    expect(status).toBe(403);
    await page.getByRole('heading', { level: 1 }).waitFor();
    await page.waitForTimeout(500);
    expect(await page.getByTestId('app-version').count()).toBe(0);
  });
});
