import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchBrowser, screenshot, startServer, type Served } from './harness';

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

  it('refuses a page without the token', async () => {
    const page = await browser.newPage();
    const res = await page.goto(server.origin + '/');
    expect(res?.status()).toBe(403);
  });
});
