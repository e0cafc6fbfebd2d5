import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { basename } from 'node:path';
import type { Browser } from 'playwright-core';
import { launchBrowser, screenshot, startServer, type Served } from '../../e2e/harness';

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
