// The shared widgets on a page of their own, served on the back end's origin
// under its security policy and talking to the real back end.
import { readFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { artifactsDir, launchBrowser, openServedPage, repoRoot, screenshot, startServer, type Served } from '../../e2e/harness';

const fixtureDir = join(artifactsDir, 'widget-page');
const base = '/e2e-fixture/';
const types: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

describe('shared widgets in Chromium', () => {
  let server: Served;
  let browser: Browser;
  let page: Page;
  const problems: string[] = [];

  beforeAll(async () => {
    await build({
      configFile: false,
      root: join(repoRoot, 'ui', 'tests', 'shared', 'page'),
      base,
      plugins: [react()],
      logLevel: 'warn',
      // One bundle, as the app ships it: the editor's code is inlined and loads lazily.
      build: {
        outDir: fixtureDir,
        emptyOutDir: true,
        modulePreload: { polyfill: false },
        rollupOptions: { output: { inlineDynamicImports: true } },
      },
    });
    server = await startServer();
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    page.on('pageerror', (e) => problems.push(String(e)));
    page.on('console', (m) => {
      // Failed commands answer 422 by design; anything else is a fault.
      if (m.type() === 'error' && !m.text().includes('status of 422')) problems.push(m.text());
    });
    // The app page holds the session token and tells the policy the fixture is served under.
    const res = await openServedPage(page, server);
    const csp = res.headers()['content-security-policy'];
    expect(csp).toContain("script-src 'self'");
    await page.route(`${server.origin}${base}**`, (route) => {
      const rel = new URL(route.request().url()).pathname.slice(base.length) || 'index.html';
      return route.fulfill({
        status: 200,
        contentType: types[extname(rel)] ?? 'application/octet-stream',
        headers: { 'Content-Security-Policy': csp },
        body: readFileSync(join(fixtureDir, rel)),
      });
    });
    await page.goto(`${server.origin}${base}`);
    await page.getByTestId('markdown-editor').waitFor();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('shows toasts of a command that answered and of one that failed, and dismisses them', async () => {
    // The page's time stands still, so that no toast leaves by its own timer on a slow machine.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    const alerts = page.getByRole('alert');
    // One command at a time: two calls in flight may answer in either order.
    await page.getByRole('button', { name: 'Read version' }).click();
    await expect.poll(() => alerts.allTextContents()).toEqual(['Running v0.3.11']);
    await page.getByRole('button', { name: 'Call missing command' }).click();
    await expect.poll(() => alerts.allTextContents()).toEqual([
      'Running v0.3.11',
      "Couldn't run the command — Command no_such_command not found",
    ]);
    expect(await alerts.nth(1).getAttribute('class')).toContain('toast-error');
    await screenshot(page, 'widgets-toasts');
    await alerts.nth(0).getByRole('button', { name: 'Dismiss' }).click();
    await expect.poll(() => alerts.count()).toBe(1);
    await alerts.nth(0).getByRole('button', { name: 'Dismiss' }).click();
    await expect.poll(() => alerts.count()).toBe(0);
    await page.clock.resume();
  });

  it('answers a confirmation by button, Escape and backdrop', async () => {
    const dialog = page.getByRole('alertdialog');
    const answer = page.getByTestId('answer');
    const cases: Array<{ how: () => Promise<void>; answer: string }> = [
      { how: () => page.keyboard.press('Escape'), answer: 'cancelled' },
      { how: () => dialog.getByRole('button', { name: 'Delete' }).click(), answer: 'confirmed' },
      { how: () => page.mouse.click(10, 880), answer: 'cancelled' },
      { how: () => page.keyboard.press('Enter'), answer: 'confirmed' },
    ];
    for (const c of cases) {
      await page.getByRole('button', { name: 'Ask' }).click();
      await dialog.waitFor();
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Delete');
      if (c.answer === 'confirmed' && cases.indexOf(c) === 1) await screenshot(page, 'widgets-confirm');
      await c.how();
      await expect.poll(() => answer.textContent()).toBe(c.answer);
      expect(await dialog.count()).toBe(0);
    }
  });

  it('jumps to a heading from the outline and marks the active one', async () => {
    const outline = page.getByRole('navigation', { name: 'Outline' });
    expect(await outline.locator('.md-outline-item').allTextContents()).toEqual(['Intake', 'History', 'Work', 'Plan', 'Follow-up']);
    await outline.getByRole('button', { name: 'Follow-up' }).click();
    await expect.poll(() => outline.locator('[aria-current="true"]').textContent()).toBe('Follow-up');
    const top = await page.evaluate(() => {
      const scroller = document.querySelector('.cm-scroller')!.getBoundingClientRect();
      const line = [...document.querySelectorAll('.cm-line')].find((l) => l.textContent === '# Follow-up')!;
      return line.getBoundingClientRect().top - scroller.top;
    });
    expect(top).toBeLessThan(30);
    // Only the editor and its panel scroll; the clipped page around them stays put.
    expect(await page.evaluate(() => [document.scrollingElement!.scrollTop, document.querySelector('.app')!.scrollTop])).toEqual([0, 0]);
    await page.getByRole('button', { name: 'Scroll to top' }).click();
    await expect.poll(() => outline.locator('[aria-current="true"]').textContent()).toBe('Intake');
  });

  it('goes fullscreen over the window and leaves it with Escape', async () => {
    const editor = page.getByTestId('markdown-editor');
    await editor.hover();
    await page.getByRole('button', { name: 'Expand to fullscreen' }).click();
    const box = await editor.boundingBox();
    expect(box).toMatchObject({ x: 0, y: 0, width: 1200, height: 900 });
    await screenshot(page, 'widgets-editor-fullscreen');
    await page.locator('.cm-content').click();
    await page.keyboard.press('Escape');
    await expect.poll(async () => (await editor.boundingBox())!.height).toBeLessThan(500);
    expect(await page.getByRole('button', { name: 'Exit fullscreen (Esc)' }).count()).toBe(0);
  });

  it('deletes a section from the delete gutter and edits by typing', async () => {
    const mark = page.locator('.cm-delete-gutter .cm-gutterElement', { has: page.locator('[title="Delete section"]') });
    await page.locator('.cm-line', { hasText: '## History' }).scrollIntoViewIfNeeded();
    // Second section mark: "## History" (the first belongs to "# Intake").
    await mark.nth(1).locator('.cm-delete-mark').click();
    await expect.poll(() => page.getByTestId('deleted').textContent()).toBe('section');
    const text = (await page.getByTestId('text').textContent())!;
    expect(text).not.toContain('History');
    expect(text).not.toContain('Warehouse');
    expect(text.startsWith('# Intake\nSeen today.\n## Plan\n')).toBe(true);
    await page.locator('.cm-line', { hasText: 'Seen today.' }).click();
    await page.keyboard.press('End');
    await page.keyboard.type(' Fit for work.');
    await expect.poll(() => page.getByTestId('text').textContent()).toContain('Seen today. Fit for work.');
    await screenshot(page, 'widgets-editor');
  });

  it('ran without script errors or policy refusals', () => {
    expect(problems).toEqual([]);
  });
});
