// The library's domain list in Chromium against `orvane serve`: a rename that
// no folder can carry is marked beside its row and never reaches the vault.
import { describe, expect, it } from 'vitest';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openOnVault, servedApp, tempVault } from '../../e2e/harness';

describe('library domains', () => {
  const vault = tempVault();
  mkdirSync(join(vault, '_meta'));
  const app = servedApp({ vault });
  const listFile = join(vault, '_meta', 'specialties.json');
  const names = () => (existsSync(listFile) ? (JSON.parse(readFileSync(listFile, 'utf8')).specialties as { name: string }[]).map((d) => d.name) : []);

  it.each([
    { typed: 'Sub/Dir', message: 'Domain name contains invalid path characters' },
    { typed: '  ', message: 'Domain name cannot be empty' },
    { typed: 'occupational medicine', message: 'A domain named "Occupational Medicine" already exists' },
  ])('marks a rename to $typed beside its row and saves nothing until it is mended', async ({ typed, message }) => {
    const { context, page, errors } = await openOnVault(app.browser, app.server, vault, { viewport: { width: 800, height: 700 } });
    await page.getByRole('button', { name: 'Library — templates, snippets, prompts' }).click();
    const library = page.getByRole('dialog', { name: 'Library' });
    await library.getByRole('tab', { name: 'Domains' }).click();
    const field = library.getByRole('textbox', { name: 'Name of domain 2', exact: true });
    const before = await field.inputValue();
    await field.click();
    await page.keyboard.press('Control+A');
    await page.keyboard.type(typed);
    expect(await field.inputValue()).toBe(typed);
    const row = library.getByRole('listitem').filter({ has: page.getByRole('textbox', { name: 'Name of domain 2', exact: true }) });
    await expect.poll(() => row.getByRole('alert').textContent()).toBe(message);
    expect(await field.getAttribute('aria-invalid')).toBe('true');

    await library.getByRole('button', { name: 'Save', exact: true }).click();
    await library.getByText('A domain name needs fixing in Domains before the library can be saved.').waitFor();
    expect(await library.count()).toBe(1);
    expect(names()).not.toContain(typed);

    await field.fill(`${before} (2)`);
    await expect.poll(() => row.getByRole('alert').count()).toBe(0);
    await library.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(() => library.count()).toBe(0);
    await expect.poll(names).toContain(`${before} (2)`);
    // Put back for the next case.
    await page.getByRole('button', { name: 'Library — templates, snippets, prompts' }).click();
    await library.getByRole('tab', { name: 'Domains' }).click();
    await field.fill(before);
    await library.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(names).toContain(before);
    expect(errors).toEqual([]);
    await context.close();
  });
});
