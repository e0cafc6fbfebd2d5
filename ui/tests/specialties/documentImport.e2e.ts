// Documents dropped onto the page in Chromium against `orvane serve`: the
// browser's own drop of file contents, stored in the app's temporary folder,
// filed into an episode and, on request, read by a stand-in of the cloud's
// model service; in a vault that protects names and in one that does not.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { cloudModelSettings, startFakeModel, type FakeModel } from '../../e2e/fakeModel';
import { launchBrowser, openApp, put, screenshot, smallTempPossible, startServer, tempVault, type Served } from '../../e2e/harness';
import { startKeyring, storeSecret, type Keyring } from '../../e2e/keyring';

const piet = 'Jansen, Piet (1970-02-03)';
const om = 'Occupational Medicine';
const episode = 'Episode_2025-01-10';
const READ = '## Lab results\n\nHb 8.9 mmol/l.';

const PDF = Buffer.from('%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n');
const LETTER = Buffer.from('%PDF-1.4\n% a letter from the GP\n%%EOF\n');
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

function vaultOf(privacy: 'protected' | 'open'): string {
  const v = tempVault();
  mkdirSync(join(v, '_meta'), { recursive: true });
  writeFileSync(join(v, '_meta', 'settings.json'), JSON.stringify({ version: '2.0', privacyMode: privacy }));
  put(join(v, piet, 'person.md'), '---\nperson_id: p1\nname: Piet Jansen\nfirst_name: Piet\nlast_name: Jansen\ndate_of_birth: 1970-02-03\n---\n');
  put(join(v, piet, om, episode, 'episode.md'), '---\nfirst_sick_day_date: ""\nis_preventative: false\npatient_info: ""\ncompany_name: Acme BV\ncreated_at: 1\nupdated_at: 1\n---\n\n');
  return v;
}

const listed = (dir: string) => {
  try {
    return readdirSync(dir).sort();
  } catch {
    return [];
  }
};

/** Files dropped as the browser drops them: their contents, where the pointer lets go. */
async function dropFiles(page: Page, files: { name: string; type: string; bytes: Buffer }[]) {
  const box = (await page.locator('main').boundingBox())!;
  const at = { x: box.x + box.width / 2, y: box.y + 60 };
  await page.evaluate(
    ({ files, at }) => {
      const data = new DataTransfer();
      for (const f of files) data.items.add(new File([Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0))], f.name, { type: f.type }));
      const target = document.elementFromPoint(at.x, at.y) ?? document.body;
      for (const type of ['dragenter', 'dragover', 'drop'])
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: at.x, clientY: at.y, dataTransfer: data }));
    },
    { files: files.map((f) => ({ name: f.name, type: f.type, base64: f.bytes.toString('base64') })), at },
  );
}

describe('documents dropped onto the page', () => {
  const servers: Served[] = [];
  let browser: Browser;
  let ocr: FakeModel;
  let keyring: Keyring;

  beforeAll(async () => {
    ocr = await startFakeModel(() => READ);
    // The page keeps the service's key in the keyring; the key goes only to the proxy registration named.
    keyring = await startKeyring();
    storeSecret(keyring, 'com.orvane.vault.cloud', 'proxy_base_url', ocr.base);
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await Promise.all(servers.map((s) => s.stop()));
    await ocr?.stop();
    keyring?.stop();
  });

  it.each(['protected', 'open'] as const)('are filed into the episode, read when asked, in a vault that is %s', async (privacy) => {
    const vault = vaultOf(privacy);
    const before = ocr.requests.length;
    // The stand-in of the cloud's own service may be spoken to over plain HTTP on this machine.
    const server = await startServer({ vault, env: { ...keyring.env, ORVANE_SIDECAR_BASE: ocr.base } });
    servers.push(server);
    const { context, page, errors } = await openApp(browser, server.url, {
      ov_vault_path: vault,
      ov_show_vault: 'true',
      ov_llm_settings: JSON.stringify(cloudModelSettings(ocr.base)),
    });
    // The episode opened into the form is where the files go unless the doctor picks another.
    await page.getByRole('treeitem', { name: 'Jansen, Piet', exact: true }).click();
    await page.getByRole('treeitem', { name: om, exact: true }).click();
    await page.getByRole('treeitem', { name: 'Episode 2025-01-10' }).getByRole('button', { name: 'Fill form with episode data' }).click();
    await expect.poll(() => page.locator('.cm-content[aria-label="Session header"]').textContent()).toContain('first: Piet');

    await dropFiles(page, [
      { name: 'blood_test--results.pdf', type: 'application/pdf', bytes: PDF },
      { name: 'photo.png', type: 'image/png', bytes: PNG },
    ]);
    const dialog = page.getByRole('dialog', { name: 'Save 2 files?' });
    await dialog.waitFor();
    expect(await dialog.getByRole('listitem').allTextContents()).toEqual(['blood_test--results.pdf', 'photo.png']);
    expect(await dialog.locator('select').evaluateAll((s) => s.map((e) => (e as HTMLSelectElement).value))).toEqual([piet, om, episode]);
    const read = dialog.getByRole('checkbox', { name: /^Also read the text out of it/ });
    expect(await read.isChecked()).toBe(privacy === 'open');
    await read.check();
    const warning = dialog.getByRole('alert');
    expect(await warning.count()).toBe(privacy === 'protected' ? 1 : 0);
    if (privacy === 'protected') expect(await warning.textContent()).toContain('This vault protects names — these files would leave your computer');
    await screenshot(page, `document-import-${privacy}`);
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await page.locator('.toast').filter({ hasText: 'Saved 2 files, read text from 2' }).waitFor({ timeout: 30_000 });
    await dialog.waitFor({ state: 'detached' });

    // A letter stored without reading its text.
    await dropFiles(page, [{ name: 'letter.pdf', type: 'application/pdf', bytes: LETTER }]);
    const second = page.getByRole('dialog', { name: 'Save this file?' });
    await second.getByRole('checkbox', { name: /^Also read the text out of it/ }).uncheck();
    await second.getByRole('button', { name: 'Save', exact: true }).click();
    await second.waitFor({ state: 'detached' });

    const ep = join(vault, piet, om, episode);
    await expect.poll(() => listed(join(ep, 'Attachments')).length).toBe(3);
    const attached = listed(join(ep, 'Attachments'));
    expect(attached.map((f) => f.replace(/^\d{4}-\d{2}-\d{2}_/, ''))).toEqual(['blood_test--results.pdf', 'letter.pdf', 'photo.png']);
    expect(readFileSync(join(ep, 'Attachments', attached[1]))).toEqual(LETTER);
    expect(readFileSync(join(ep, 'Attachments', attached[2]))).toEqual(PNG);
    const imported = listed(join(ep, 'Reports'))
      .map((f) => readFileSync(join(ep, 'Reports', f), 'utf8'))
      .filter((t) => /^type: Imported document$/m.test(t));
    expect(imported).toHaveLength(2);
    expect(imported.some((t) => /^title: blood test results$/m.test(t))).toBe(true);
    for (const t of imported) {
      expect(t).toMatch(/^attachment: .+$/m);
      expect(t).toContain(READ);
    }
    const sent = ocr.requests.slice(before);
    expect(sent.map((r) => [r.document?.mediaType, Buffer.from(r.document?.data ?? '', 'base64').equals(r.document?.mediaType === 'image/png' ? PNG : PDF)]).sort()).toEqual([
      ['application/pdf', true],
      ['image/png', true],
    ]);
    expect(errors).toEqual([]);
    await context.close();
  });

  // The server's temporary folder holds 4 MB: a larger scan does not fit.
  it.skipIf(!smallTempPossible())('names a dropped file the server could not take, alone and beside another', async () => {
    const vault = vaultOf('open');
    const server = await startServer({ vault, smallTemp: '4m' });
    servers.push(server);
    const { context, page, errors } = await openApp(browser, server.url, { ov_vault_path: vault, ov_show_vault: 'true' });
    const scan = { name: 'big-scan.pdf', type: 'application/pdf', bytes: Buffer.concat([PDF, Buffer.alloc(5 << 20, 0x20)]) };
    const toast = page.locator('.toast');

    // Alone: nothing to file, so the outcome comes at once.
    await dropFiles(page, [scan]);
    await toast.filter({ hasText: 'Saved 0 of 1. Problems: big-scan.pdf: Not enough free disk space: the file needs 5.2 MB' }).waitFor();
    expect(await page.getByRole('dialog').count()).toBe(0);

    // Beside a letter: the dialog names it, and the outcome counts it.
    await dropFiles(page, [scan, { name: 'letter.pdf', type: 'application/pdf', bytes: LETTER }]);
    const dialog = page.getByRole('dialog', { name: 'Save this file?' });
    await dialog.waitFor();
    expect(await dialog.getByRole('listitem').allTextContents()).toEqual(['letter.pdf']);
    expect(await dialog.getByRole('alert').textContent()).toMatch(/^Could not take big-scan\.pdf: Not enough free disk space: the file needs 5\.2 MB, and the temporary folder has [\d.]+ MB free\./);
    for (const [label, value] of [['Person', piet], ['Domain', om], ['Episode', episode]]) await dialog.getByLabel(label).selectOption(value);
    await dialog.getByRole('checkbox', { name: /^Also read the text out of it/ }).uncheck();
    await screenshot(page, 'document-import-refused');
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await toast.filter({ hasText: 'Saved 1 of 2. Problems: big-scan.pdf: Not enough free disk space' }).waitFor();
    expect(listed(join(vault, piet, om, episode, 'Attachments')).map((f) => f.replace(/^\d{4}-\d{2}-\d{2}_/, ''))).toEqual(['letter.pdf']);
    expect(errors).toEqual([]);
    await context.close();
  });
});
