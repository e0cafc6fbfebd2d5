// The website import in Chromium against `orvane serve`: a caregiver's page
// served on 127.0.0.1 is read by a local model server and fills a new
// healthcare organisation, which is then saved into the vault.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { createServer, type Server } from 'node:http';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { launchBrowser, repoRoot, screenshot, tempVault, type Served } from '../../e2e/harness';
import { startFakeModel, type FakeModel } from '../../e2e/fakeModel';
import { openWithModel } from '../../e2e/modelApp';
import type { CompanyMetadata } from '../../src/companies/types';

const bin = process.env.ORVANE_BIN ?? join(repoRoot, 'build', 'backend', 'orvane');
const record = (vaultPath: string, companyName: string) =>
  JSON.parse(execFileSync(bin, ['invoke', 'get_company_metadata', JSON.stringify({ companyName, vaultPath })], { encoding: 'utf8' })) as CompanyMetadata;

const PAGE = `<!doctype html><html><head><title>Praktijk Zonlicht</title><style>body{color:red}</style></head>
<body><h1>Praktijk Zonlicht</h1><p>Psychologenpraktijk in Utrecht. Bel 030-1234567 of mail info@zonlicht.example.</p>
<script>var tracking = 1;</script><p>Wachttijd circa 3 weken.</p></body></html>`;

const ANSWER = `<think>De pagina noemt naam, telefoon en e-mail.</think>
Hier is het resultaat:
{"name": "Praktijk Zonlicht", "contact": {"phone": "030-1234567", "email": "info@zonlicht.example", "city": "Utrecht"},
 "careTypes": ["Psycholoog", " Psycholoog "], "averageWaitTimeDays": 21,
 "professionals": [{"name": "Drs. E. Zon", "title": "GZ-psycholoog"}], "notesSummary": "Psychologenpraktijk in **Utrecht**."}`;

describe('website import', () => {
  let browser: Browser;
  let site: Server;
  let siteBase: string;
  let model: FakeModel;
  const servers: Served[] = [];
  const fetched: string[] = [];

  beforeAll(async () => {
    site = createServer((req, res) => {
      fetched.push(req.url ?? '');
      res.setHeader('Content-Type', 'text/html; charset=utf-8');
      res.end(PAGE);
    });
    await new Promise<void>((ok) => site.listen(0, '127.0.0.1', ok));
    siteBase = `http://127.0.0.1:${(site.address() as { port: number }).port}`;
    model = await startFakeModel(() => ANSWER);
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await Promise.all(servers.map((s) => s.stop()));
    await model?.stop();
    await new Promise<void>((done) => (site ? site.close(() => done()) : done()));
  });

  /** A new organisation's dialog, set to healthcare, in the app on a fresh vault. */
  async function newHealthcare() {
    const vault = tempVault();
    const opened = await openWithModel(browser, vault, model, servers);
    const { page } = opened;
    await page.getByRole('button', { name: 'Companies', exact: true }).click();
    await page.getByRole('button', { name: 'Add Company' }).last().click();
    const dialog = page.getByRole('dialog', { name: 'New Company' });
    await dialog.getByLabel('Healthcare').check();
    return { ...opened, vault, dialog };
  }

  it('creates a healthcare organisation from its web page', async () => {
    const { context, page, errors, vault, dialog } = await newHealthcare();
    const address = dialog.getByRole('textbox', { name: 'Website-URL' });
    await address.fill(`  ${siteBase}/praktijk  `);
    await dialog.getByRole('button', { name: 'Importeer gegevens' }).click();
    await dialog.getByText('Ingevuld: naam, phone, email, city, zorgtypes, wachttijd, 1 professional(s), notities.').waitFor();

    expect(fetched).toEqual(['/praktijk']);
    expect(model.requests).toHaveLength(1);
    expect(model.requests[0].system.split('\n')[0]).toMatch(/^You extract structured contact details for a Dutch healthcare practice/);
    expect(model.requests[0].user).toContain('Bel 030-1234567 of mail info@zonlicht.example.');
    expect(model.requests[0].user).not.toContain('tracking');
    expect(await dialog.getByPlaceholder('Enter company name...').inputValue()).toBe('Praktijk Zonlicht');
    await screenshot(page, 'website-import');

    await dialog.getByRole('button', { name: 'Create' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(record(vault, 'Praktijk Zonlicht')).toMatchObject({
      organization_type: 'referral',
      care_types: ['Psycholoog'],
      average_wait_time_days: 21,
      notes: 'Psychologenpraktijk in **Utrecht**.',
      contact: { phone: '030-1234567', email: 'info@zonlicht.example', city: 'Utrecht', postal_code: null },
      professionals: [expect.objectContaining({ name: 'Drs. E. Zon', title: 'GZ-psycholoog', accepting_new_patients: true })],
    });
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows the fetch failure and sends nothing to the model', async () => {
    const asked = model.requests.length;
    const { context, dialog } = await newHealthcare();
    // A port nothing listens on.
    await dialog.getByRole('textbox', { name: 'Website-URL' }).fill('http://127.0.0.1:9/');
    await dialog.getByRole('button', { name: 'Importeer gegevens' }).click();
    await dialog.getByRole('alert').waitFor();
    expect((await dialog.getByRole('alert').textContent())?.length).toBeGreaterThan(0);
    expect(model.requests.length).toBe(asked);
    await context.close();
  });
});
