// Organisations in Chromium against `orvane serve`: creating a client with its arbodienst and renaming
// it (the persons' links follow), the sidebar's Companies tab, and the department tree's drag and drop.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, BrowserContextOptions, Page } from 'playwright-core';
import { launchBrowser, openOnVault, put, repoRoot, screenshot, startServer, type Served } from '../../e2e/harness';
import type { CompanyMetadata } from '../../src/companies/types';

const bin = process.env.ORVANE_BIN ?? join(repoRoot, 'build', 'backend', 'orvane');
const invoke = <T>(command: string, args: Record<string, unknown>): T =>
  JSON.parse(execFileSync(bin, ['invoke', command, JSON.stringify(args)], { encoding: 'utf8' })) as T;
const saveCompany = (vaultPath: string, metadata: Partial<CompanyMetadata>) => invoke('save_company_metadata', { metadata, vaultPath });
const record = (vaultPath: string, companyName: string) => invoke<CompanyMetadata>('get_company_metadata', { companyName, vaultPath });

const piet = 'Jansen, Piet (1970-01-01)';
const els = 'de Vries, Els (1985-05-05)';
const linkedTo = (company: string) =>
  `---\nname: Piet Jansen\ndate_of_birth: '1970-01-01'\ncompanies:\n  - name: ${company}\n    active: true\n---\n`;

describe('organisations', () => {
  let browser: Browser;
  const servers: Served[] = [];

  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await Promise.all(servers.map((s) => s.stop()));
  });

  /**
   * The app with the sidebar's Companies tab shown, served on this vault: a rename changes only
   * the vault the back end was given or the user chose.
   */
  async function companiesOf(vault: string, options: BrowserContextOptions = {}) {
    const server = await startServer({ vault });
    servers.push(server);
    const opened = await openOnVault(browser, server, vault, options);
    await opened.page.getByRole('button', { name: 'Companies', exact: true }).click();
    return opened;
  }
  const companyRow = (page: Page, name: string) => page.locator('.co-tree-company').filter({ has: page.getByRole('button', { name, exact: true }) });
  const group = (page: Page, name: string) => page.getByRole('region', { name, exact: true });

  it('creates a client with its arbodienst, then renames it and every linked person follows', async () => {
    const vault = mkdtempSync(join(tmpdir(), 'orvane-e2e-orgs-'));
    put(join(vault, piet, 'person.md'), linkedTo('Bakkerij Noord'));
    put(join(vault, els, 'person.json'), JSON.stringify({ name: 'Els de Vries', date_of_birth: '1985-05-05', companies: [{ name: 'Bakkerij Noord' }, { name: 'bakkerij noord' }] }));
    const { context, page, errors } = await companiesOf(vault);

    await page.getByText('No companies yet').waitFor();
    await page.getByRole('button', { name: 'Add Company' }).last().click();
    const dialog = page.getByRole('dialog', { name: 'New Company' });
    await dialog.getByPlaceholder('Enter company name...').fill('Bakkerij Noord');
    await dialog.getByLabel('Via Arbodienst').check();
    await dialog.getByRole('combobox', { name: 'Arbodienst Name' }).fill('ArboNed Test');
    await dialog.getByLabel('Report Deadline (hours)').fill('36');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await expect.poll(() => dialog.count()).toBe(0);

    await companyRow(page, 'Bakkerij Noord').waitFor();
    expect(await group(page, 'Arbodiensten').getByRole('button', { name: 'ArboNed Test' }).count()).toBe(1);
    expect(await companyRow(page, 'Bakkerij Noord').locator('.co-tree-count').textContent()).toBe('2');
    expect(record(vault, 'ArboNed Test').organization_type).toBe('arbodienst');
    expect(record(vault, 'Bakkerij Noord')).toMatchObject({ referral_type: 'arbodienst', referral_agency_name: 'ArboNed Test', deadline_hours: 36 });

    await page.getByRole('button', { name: 'Bakkerij Noord', exact: true }).click();
    const details = page.getByRole('dialog', { name: 'Company Details' });
    await details.getByText('People (2)').waitFor();
    await details.getByRole('button', { name: 'Rename company' }).click();
    await details.getByRole('textbox', { name: 'Company Name' }).fill('Bakkerij Zuid');
    await page.keyboard.press('Enter');
    await details.getByText('Rename Company?').waitFor();
    await details.getByRole('button', { name: 'Rename', exact: true }).click();
    await expect.poll(() => details.count()).toBe(0);

    await companyRow(page, 'Bakkerij Zuid').waitFor();
    expect(await companyRow(page, 'Bakkerij Noord').count()).toBe(0);
    await expect.poll(() => companyRow(page, 'Bakkerij Zuid').locator('.co-tree-count').textContent()).toBe('2');
    const personFile = readFileSync(join(vault, piet, 'person.md'), 'utf8');
    expect(personFile).toContain('Bakkerij Zuid');
    expect(personFile).not.toContain('Bakkerij Noord');
    expect(invoke<string[]>('get_patients_by_company', { companyName: 'Bakkerij Zuid', vaultPath: vault })).toEqual([els, piet]);
    expect(record(vault, 'Bakkerij Zuid').deadline_hours).toBe(36);
    expect(errors).toEqual([]);
    await context.close();
  });

  it.each([
    { scheme: 'light' as const, width: 1280, height: 800 },
    { scheme: 'dark' as const, width: 800, height: 600 },
  ])('groups, searches and opens organisations by keyboard at $width px in $scheme mode, keeping unknown keys', async ({ scheme, width, height }) => {
    const vault = mkdtempSync(join(tmpdir(), 'orvane-e2e-tab-'));
    put(join(vault, piet, 'person.md'), linkedTo('Acme'));
    saveCompany(vault, { name: 'Acme', departments: [{ name: 'Logistiek', children: [{ name: 'Magazijn', children: [] }] }] });
    saveCompany(vault, { name: 'Arbo Een', organization_type: 'arbodienst' });
    saveCompany(vault, { name: 'Zorg Oost', organization_type: 'referral', crm_id: 'k-42', contact: { website: 'https://zorg-oost.example' } });
    // Written by hand, without a kind: it belongs with the clients.
    put(join(vault, '_meta', 'companies', 'zonder-soort.md'), '---\nname: Zonder Soort\n---\n');
    const { context, page, errors } = await companiesOf(vault, { viewport: { width, height }, colorScheme: scheme });

    await companyRow(page, 'Acme').waitFor();
    const heads = await page.locator('.co-group-toggle').allTextContents();
    expect(heads).toEqual(['Clients2', 'Arbodiensten1', 'Healthcare1']);
    expect(await group(page, 'Clients').getByRole('button', { name: 'Zonder Soort' }).count()).toBe(1);
    expect(await companyRow(page, 'Acme').locator('.co-tree-count').textContent()).toBe('1');

    await page.getByRole('button', { name: 'Expand Acme' }).click();
    await page.getByRole('button', { name: 'Expand Logistiek' }).click();
    await page.getByText('Magazijn').waitFor();
    await page.getByRole('button', { name: 'Clients' }).click();
    expect(await companyRow(page, 'Acme').count()).toBe(0);
    await page.getByRole('button', { name: 'Clients' }).click();

    const search = page.getByRole('searchbox', { name: 'Search companies' });
    await search.fill('OOST');
    await expect.poll(() => page.locator('.co-group-toggle').allTextContents()).toEqual(['Healthcare1']);
    await search.fill('nergens');
    await page.getByText('No companies found').waitFor();
    await search.fill('');
    await screenshot(page, `companies-tab-${width}-${scheme}`);

    // By keyboard: to the organisation's name and Enter.
    await page.getByRole('button', { name: 'Zorg Oost', exact: true }).focus();
    await page.keyboard.press('Enter');
    const details = page.getByRole('dialog', { name: 'Company Details' });
    await details.getByText('Caregiver Information').waitFor();
    expect(await details.getByRole('button', { name: 'Open website' }).isEnabled()).toBe(true);
    await details.getByRole('textbox', { name: 'Insurance / Contract Notes' }).fill('CZ en VGZ');
    const panel = await details.boundingBox();
    expect(panel!.x).toBeGreaterThanOrEqual(0);
    expect(panel!.x + panel!.width).toBeLessThanOrEqual(width);
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width);
    await screenshot(page, `company-dialog-${width}-${scheme}`);
    await details.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => details.count()).toBe(0);
    expect(record(vault, 'Zorg Oost')).toMatchObject({ insurance_notes: 'CZ en VGZ', crm_id: 'k-42', organization_type: 'referral' });
    expect(errors).toEqual([]);
    await context.close();
  });

  it('moves departments by drag and drop by each drop rule, and by keyboard', async () => {
    const vault = mkdtempSync(join(tmpdir(), 'orvane-e2e-depts-'));
    const leaf = (name: string) => ({ name, children: [] });
    saveCompany(vault, { name: 'Dept Co', departments: [leaf('A'), leaf('B'), leaf('C')] });
    const { context, page, errors } = await companiesOf(vault);
    await page.getByRole('button', { name: 'Dept Co', exact: true }).click();
    const details = page.getByRole('dialog', { name: 'Company Details' });
    const rowOf = (name: string) => details.locator(`li[data-department="${name}"]`);
    const shown = () => details.locator('li[data-department]').evaluateAll((rows) => rows.map((r) => `${r.getAttribute('data-department')}@${r.getAttribute('data-level')}`));
    await rowOf('A').waitFor();

    // Onto another row: its last sub-department, and that row opens.
    await rowOf('A').dragTo(rowOf('B'));
    await expect.poll(shown).toEqual(['B@1', 'A@2', 'C@1']);
    // Into the gap above a row: right before it, at its level.
    await rowOf('C').dragTo(details.locator('[data-drop-before="B"]'));
    await expect.poll(shown).toEqual(['C@1', 'B@1', 'A@2']);
    // Onto its own sub-department: nothing moves.
    await rowOf('B').dragTo(rowOf('A'));
    await expect.poll(shown).toEqual(['C@1', 'B@1', 'A@2']);
    // After the last top-level row: the last top-level department.
    await rowOf('C').dragTo(details.locator('[data-drop-end]'));
    await expect.poll(shown).toEqual(['B@1', 'A@2', 'C@1']);
    // By keyboard: the move handle's left arrow takes A out of B, right after it.
    await details.getByRole('button', { name: 'Move A' }).focus();
    await page.keyboard.press('ArrowLeft');
    await expect.poll(shown).toEqual(['B@1', 'A@1', 'C@1']);
    await page.keyboard.press('ArrowRight');
    await expect.poll(shown).toEqual(['B@1', 'A@2', 'C@1']);

    await details.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => details.count()).toBe(0);
    expect(record(vault, 'Dept Co').departments).toEqual([{ name: 'B', children: [leaf('A')] }, leaf('C')]);
    expect(errors).toEqual([]);
    await context.close();
  });
});
