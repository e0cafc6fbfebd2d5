// The question Settings asks of a folder chosen for a vault that holds no
// settings yet, in Chromium against `orvane serve`, at the window's narrowest.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdtempSync, realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { launchBrowser, openApp, put, screenshot, startServer, tempVault, type Served } from '../../e2e/harness';

describe('"Who is this vault for?"', () => {
  let server: Served;
  let browser: Browser;
  let fresh: string;

  beforeAll(async () => {
    // Over `serve` the folder dialog is the test's own answer; the back end knows the folder as one chosen earlier.
    fresh = realpathSync(tempVault());
    const dataHome = mkdtempSync(join(tmpdir(), 'orvane-e2e-data-'));
    put(join(dataHome, 'com.orvane.vault', 'chosen_vaults.json'), JSON.stringify([fresh]));
    server = await startServer({ env: { XDG_DATA_HOME: dataHome } });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  it.each([800, 1200])('keeps both answers inside the dialog at %i px', async (width) => {
    const { context, page, errors } = await openApp(browser, server.url, {}, { viewport: { width, height: 700 } });
    await page.route(`${server.origin}/ipc/${encodeURIComponent('plugin:dialog|open')}`, (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(fresh) }),
    );
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('dialog', { name: 'Settings' }).getByRole('button', { name: 'Choose Folder' }).click();
    const question = page.getByRole('alertdialog', { name: 'Who is this vault for?' }).or(page.getByRole('dialog', { name: 'Who is this vault for?' }));
    await question.waitFor();
    const boxes = await question.evaluate((panel) => {
      const box = (e: Element) => {
        const r = e.getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      };
      return { panel: box(panel), buttons: [...panel.querySelectorAll('button')].map((b) => ({ text: b.textContent!.trim(), ...box(b) })) };
    });
    expect(boxes.buttons.map((b) => b.text).sort()).toEqual(['Just for me — send as is', 'Protect names (recommended)']);
    for (const b of boxes.buttons) {
      expect(b.left).toBeGreaterThanOrEqual(boxes.panel.left);
      expect(b.right).toBeLessThanOrEqual(boxes.panel.right);
      expect(b.bottom).toBeLessThanOrEqual(boxes.panel.bottom);
    }
    await screenshot(page, `vault-question-${width}`);
    await question.getByRole('button', { name: 'Protect names (recommended)' }).click();
    await expect.poll(() => question.count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});
