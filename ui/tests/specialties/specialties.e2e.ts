// Specialties, consultations, notes, uploads and cases driven in Chromium against
// `orvane serve`, each checked in the vault's files afterwards.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { textContrast } from '../../e2e/a11y';
import { launchBrowser, openServedPage, repoRoot, screenshot, startServer, tempVault, type Served } from '../../e2e/harness';

const patient = 'Doe, Jane (1980-01-01)';
const specialty = 'Occupational Medicine';
const episode = 'Episode_2024-03-01';
const base = '/__views/';

function today(): string {
  const n = new Date();
  const p = (x: number) => String(x).padStart(2, '0');
  return `${n.getFullYear()}-${p(n.getMonth() + 1)}-${p(n.getDate())}`;
}

// The views need these commands in the back end; each probe lacks a required
// argument, so it is refused before any body runs.
const needed = [
  'save_specialties_list', 'create_specialty_folder', 'upload_specialty_file', 'delete_specialty_file',
  'create_consultation', 'upload_consultation_file', 'save_consultation_note', 'read_consultation_note',
  'create_case', 'get_cases', 'update_case', 'delete_case', 'link_episode_to_case',
];
function registered(command: string): boolean {
  const bin = process.env.ORVANE_BIN ?? join(repoRoot, 'build', 'backend', 'orvane');
  try {
    execFileSync(bin, ['invoke', command, '{}'], { stdio: 'pipe' });
    return true;
  } catch (e) {
    return !String((e as { stdout?: Buffer }).stdout ?? '').includes(`Command ${command} not found`);
  }
}
const missing = needed.filter((c) => !registered(c));
if (missing.length > 0) console.warn(`specialty views: skipped, the back end lacks ${missing.join(', ')}`);

describe.skipIf(missing.length > 0)('specialty views', () => {
  let server: Served;
  let browser: Browser;
  let vault: string;
  let pageDir: string;
  let sourceFile: string;

  beforeAll(async () => {
    pageDir = mkdtempSync(join(tmpdir(), 'orvane-e2e-views-'));
    await build({
      configFile: false,
      logLevel: 'warn',
      root: resolve(repoRoot, 'ui', 'tests', 'specialties', 'page'),
      base,
      plugins: [react()],
      build: { outDir: pageDir, emptyOutDir: true, minify: false, chunkSizeWarningLimit: 8000, modulePreload: { polyfill: false } },
    });
    vault = tempVault();
    mkdirSync(join(vault, patient, specialty, episode), { recursive: true });
    writeFileSync(join(vault, patient, 'person.md'), '---\nfirst_name: Jane\nlast_name: Doe\n---\n');
    const sources = mkdtempSync(join(tmpdir(), 'orvane-e2e-src-'));
    sourceFile = join(sources, 'scan.pdf');
    writeFileSync(sourceFile, '%PDF-1.4 test scan\n');
    server = await startServer({ vault });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  const inVault = (...parts: string[]) => join(vault, ...parts);

  async function openViews(
    has: string[] = [specialty],
    who: string = patient,
    storedList?: string,
    options: { viewport?: { width: number; height: number }; colorScheme?: 'light' | 'dark' } = {},
  ): Promise<{ page: Page; errors: string[]; calls: string[] }> {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...options });
    const page = await context.newPage();
    if (storedList !== undefined) await page.addInitScript((raw) => localStorage.setItem('ov_specialties', raw), storedList);
    const errors: string[] = [];
    const calls: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('request', (r) => {
      const u = new URL(r.url());
      if (u.pathname.startsWith('/ipc/')) calls.push(decodeURIComponent(u.pathname.slice(5)));
    });
    // The real page first: it holds the session token that the test page's calls carry,
    // and its security policy is the one the test page runs under.
    const res = await openServedPage(page, server);
    const csp = res.headers()['content-security-policy'];
    await page.route(`${server.origin}${base}**`, async (route) => {
      const path = new URL(route.request().url()).pathname.slice(base.length) || 'index.html';
      const file = join(pageDir, path);
      if (!existsSync(file)) return route.fulfill({ status: 404, body: '' });
      const type = path.endsWith('.js') ? 'text/javascript' : path.endsWith('.css') ? 'text/css' : 'text/html';
      await route.fulfill({ status: 200, contentType: type, headers: { 'Content-Security-Policy': csp }, body: readFileSync(file) });
    });
    const query = new URLSearchParams({ patient: who, specialty, episode, has: has.join(',') });
    await page.goto(`${server.origin}${base}index.html?${query}`);
    return { page, errors, calls };
  }

  it('adds a specialty to the person and sends the library list first', async () => {
    const { page, errors, calls } = await openViews();
    await page.getByRole('button', { name: 'Add Domain' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add Domain' });
    await expect.poll(() => dialog.getByText('already exists').count()).toBe(1);
    await dialog.getByRole('button', { name: 'Cardiology' }).click();
    await screenshot(page, 'add-specialty');
    await dialog.getByRole('button', { name: 'Add Selected' }).click();
    await expect.poll(() => existsSync(inVault(patient, 'Cardiology'))).toBe(true);
    const list = JSON.parse(readFileSync(inVault('_meta', 'specialties.json'), 'utf8'));
    expect(list.specialties).toHaveLength(20);
    expect(list.specialties[0]).toMatchObject({ name: specialty, isPrimary: true });
    expect(calls.filter((c) => c === 'save_specialties_list' || c === 'create_specialty_folder')).toEqual([
      'save_specialties_list',
      'create_specialty_folder',
    ]);
    expect(errors).toEqual([]);
  });

  const openDomains = async (page: Page) => {
    await page.getByRole('button', { name: 'Library' }).click();
    await page.getByRole('tab', { name: 'Domains' }).click();
  };

  it('saves the library specialty list with its stars to the vault, refusing a name no folder can have', async () => {
    const { page, errors } = await openViews();
    await openDomains(page);
    expect(await page.getByRole('radio').count()).toBe(0);
    await page.getByTitle('Star this domain so it shows at the top of domain dropdowns').nth(1).click();
    await page.getByPlaceholder('New domain name...').fill('Sub/Dir');
    await page.keyboard.press('Enter');
    await page.getByRole('alert').filter({ hasText: 'Domain name contains invalid path characters' }).waitFor();
    await page.getByPlaceholder('New domain name...').fill('  Sports Medicine ');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await screenshot(page, 'specialty-section');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await expect
      .poll(() => JSON.parse(readFileSync(inVault('_meta', 'specialties.json'), 'utf8')).specialties.length)
      .toBe(21);
    const list = JSON.parse(readFileSync(inVault('_meta', 'specialties.json'), 'utf8')).specialties;
    expect(list[1]).toMatchObject({ name: 'Lab', starred: true });
    expect(list[20]).toEqual({ name: 'Sports Medicine', icon: 'FileText', hasEpisodes: true, alwaysCreate: false });
    expect(list.some((d: { name: string }) => d.name === 'Sub/Dir')).toBe(false);
    // The starred domain leads the domain choice of "Add Domain", marked.
    await page.getByRole('button', { name: 'Add Domain' }).click();
    const choices = page.getByRole('dialog', { name: 'Add Domain' }).getByRole('button', { name: /^★ |^Occupational Medicine/ });
    await expect.poll(() => choices.allTextContents()).toEqual(['★ Lab', expect.stringMatching(/^Occupational Medicine/)]);
    expect(errors).toEqual([]);
  });

  it('creates a consultation, writes a note and opens it again', async () => {
    const { page, errors, calls } = await openViews();
    await page.getByRole('button', { name: 'New Session' }).click();
    const dialog = page.getByRole('dialog', { name: 'New Session' });
    await dialog.getByLabel('Session date').fill('2024-05-01');
    await dialog.getByRole('button', { name: 'Create Session' }).click();
    const consultation = inVault(patient, specialty, episode, 'Consultation_2024-05-01');
    await expect.poll(() => existsSync(consultation)).toBe(true);
    await expect.poll(() => page.getByRole('heading', { name: `${specialty} › Episode 2024-03-01 › Session 2024-05-01` }).count()).toBe(1);
    await page.getByText('No files yet').waitFor();
    await screenshot(page, 'consultation-files-empty');

    await page.getByRole('button', { name: 'Add Note' }).first().click();
    await page.getByLabel('Title / Subject').fill('   ');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByText('Please enter a title for the note.').waitFor();
    expect(calls).not.toContain('save_consultation_note');

    await page.getByLabel('Title / Subject').fill("Patient's knee: left");
    await page.locator('.cm-content').click();
    await page.keyboard.type('Pain on stairs.');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByRole('heading', { name: 'Edit Note' }).waitFor();
    await screenshot(page, 'note-editor');
    // A second save, from the fullscreen editor, replaces the same file.
    await page.getByRole('button', { name: 'Expand to fullscreen' }).click();
    const full = page.getByRole('dialog', { name: 'Fullscreen note' });
    await full.getByRole('heading', { name: "Patient's knee: left (Fullscreen)" }).waitFor();
    await full.locator('.cm-content').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' Better.');
    await full.getByRole('button', { name: 'Save', exact: true }).click();
    await full.getByRole('button', { name: 'Close fullscreen' }).click();
    await expect.poll(() => full.count()).toBe(0);
    await expect.poll(() => calls.filter((c) => c === 'save_consultation_note').length).toBe(2);
    await expect.poll(() => readdirSync(consultation).filter((f) => f.endsWith('.md')).length).toBe(1);
    const [noteFile] = readdirSync(consultation).filter((f) => f.endsWith('.md'));
    await expect.poll(() => readFileSync(join(consultation, noteFile), 'utf8')).toContain('Pain on stairs. Better.');
    expect(noteFile).toMatch(/^\d{4}-\d{2}-\d{2}_\d{4}_patient-s-knee-left\.md$/);

    await page.getByRole('button', { name: 'Back to file list' }).click();
    await page.getByTitle(`Edit note: ${noteFile}`).click();
    await expect.poll(() => page.getByLabel('Title / Subject').inputValue()).toBe("Patient's knee: left");
    await expect.poll(() => page.locator('.cm-content').textContent()).toBe('Pain on stairs. Better.');

    // The same date sends nothing; a new one renames the folder and the view follows it.
    await page.getByRole('button', { name: 'Back to file list' }).click();
    await page.getByRole('button', { name: 'Change session date' }).click();
    let change = page.getByRole('dialog', { name: 'Change Session Date' });
    expect(await change.getByLabel('Session date').inputValue()).toBe('2024-05-01');
    await change.getByRole('button', { name: 'Save' }).click();
    await page.getByRole('button', { name: 'Change session date' }).click();
    change = page.getByRole('dialog', { name: 'Change Session Date' });
    await change.getByLabel('Session date').fill('2024-05-03');
    await change.getByRole('button', { name: 'Save' }).click();
    await page.getByRole('heading', { name: `${specialty} › Episode 2024-03-01 › Session 2024-05-03` }).waitFor();
    expect(calls.filter((c) => c === 'rename_consultation')).toHaveLength(1);
    expect(existsSync(consultation)).toBe(false);
    expect(readdirSync(inVault(patient, specialty, episode, 'Consultation_2024-05-03'))).toEqual([noteFile]);
    await page.getByTitle(`Edit note: ${noteFile}`).waitFor();
    expect(errors).toEqual([]);
  });

  it('lists a note by its title and names the file on its row buttons, and clears a refusal once a title is typed', async () => {
    const { page, errors } = await openViews();
    await page.getByRole('button', { name: 'New Session' }).click();
    await page.getByLabel('Session date').fill('2024-07-09');
    await page.getByRole('button', { name: 'Create Session' }).click();
    await page.getByText('No files yet').waitFor();
    await page.getByRole('button', { name: 'Add Note' }).first().click();
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByText('Please enter a title for the note.').waitFor();
    await page.getByLabel('Title / Subject').fill('Knee: follow-up');
    await expect.poll(() => page.getByText('Please enter a title for the note.').count()).toBe(0);
    await page.getByRole('button', { name: 'Expand to fullscreen' }).click();
    const full = page.getByRole('dialog', { name: 'Fullscreen note' });
    await full.getByRole('heading', { name: 'Knee: follow-up (Fullscreen)' }).waitFor();
    expect(await full.getByRole('alert').count()).toBe(0);
    await full.getByRole('button', { name: 'Save', exact: true }).click();
    await full.getByRole('button', { name: 'Close fullscreen' }).click();
    await page.getByRole('heading', { name: 'Edit Note' }).waitFor();
    await page.getByRole('button', { name: 'Back to file list' }).click();
    const name = page.locator('.sv-file-name');
    await expect.poll(() => name.textContent()).toBe(' Knee: follow-up');
    const [noteFile] = readdirSync(inVault(patient, specialty, episode, 'Consultation_2024-07-09'));
    expect(await name.getAttribute('title')).toBe(`Edit note: ${noteFile}`);
    const row = page.getByRole('row', { name: /Knee: follow-up/ });
    expect(await row.getByRole('button', { name: 'Open Knee: follow-up in default app' }).getAttribute('title')).toBe('Open in default app');
    expect(await row.getByRole('button', { name: 'Delete file Knee: follow-up' }).getAttribute('title')).toBe('Delete file');
    expect(errors).toEqual([]);
  });

  it('shows a failed listing without the empty state, and a specialty\'s empty state offers only what it has', async () => {
    const { page } = await openViews([specialty], 'Nobody (1900-01-01)');
    await page.getByRole('button', { name: specialty, exact: true }).click();
    await page.getByRole('alert').waitFor();
    expect(await page.getByText('No files yet').count()).toBe(0);

    const { page: other } = await openViews();
    await other.getByRole('button', { name: specialty, exact: true }).click();
    await other.getByText('No files yet').waitFor();
    expect(await other.getByText('Upload documents to get started.').count()).toBe(1);
    expect(await other.getByRole('button', { name: 'Add Note' }).count()).toBe(0);
  });

  it.each(['light', 'dark'] as const)('keeps the session header and the domain rows usable at 800 by 600 (%s)', async (colorScheme) => {
    const { page, errors } = await openViews(undefined, undefined, undefined, { viewport: { width: 800, height: 600 }, colorScheme });
    await page.getByRole('button', { name: 'New Session' }).click();
    await page.getByLabel('Session date').fill(colorScheme === 'light' ? '2024-08-01' : '2024-08-02');
    await page.getByRole('button', { name: 'Create Session' }).click();
    await page.getByText('No files yet').waitFor();
    // Each header button on one line, none over another.
    const boxes = await page.locator('.sv-view > .sv-head .btn').evaluateAll((els) =>
      els.map((e) => {
        const r = e.getBoundingClientRect();
        return { x: r.x, y: r.y, w: r.width, h: r.height, line: parseFloat(getComputedStyle(e).lineHeight) || 20 };
      }),
    );
    expect(boxes.length).toBeGreaterThanOrEqual(3);
    for (const b of boxes) expect(b.h).toBeLessThan(b.line * 2 + 8);
    for (const [i, a] of boxes.entries())
      for (const b of boxes.slice(i + 1)) expect(a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y).toBe(true);
    await screenshot(page, `session-header-800-${colorScheme}`);

    await openDomains(page);
    const field = page.getByRole('textbox', { name: 'Name of domain 1', exact: true });
    await field.waitFor();
    expect((await field.boundingBox())!.width).toBeGreaterThanOrEqual(150);
    await screenshot(page, `domain-rows-800-${colorScheme}`);
    expect(errors).toEqual([]);
  });

  it('draws the editor\'s marks, the outline\'s current heading and the notices readably in the dark', async () => {
    const { page, errors } = await openViews(undefined, undefined, undefined, { colorScheme: 'dark' });
    await page.getByRole('button', { name: 'New Session' }).click();
    await page.getByLabel('Session date').fill('2024-09-01');
    await page.getByRole('button', { name: 'Create Session' }).click();
    await page.getByText('No files yet').waitFor();
    await page.getByRole('button', { name: 'Add Note' }).first().click();
    await page.locator('.cm-content').click();
    await page.keyboard.type('# First\n\ntext\n\n## Second\n');
    const mark = page.locator('.cm-line span', { hasText: /^#$/ });
    await mark.first().waitFor();
    expect(await textContrast(page, '.cm-line span:text-is("#")')).toBeGreaterThanOrEqual(3);
    await page.locator('.md-outline-item.is-active').waitFor();
    expect(await textContrast(page, '.md-outline-item.is-active')).toBeGreaterThanOrEqual(4.5);
    // The notices, as the toast stack draws them.
    await page.evaluate(() => {
      for (const kind of ['error', 'warning', 'success', 'info']) {
        const t = document.createElement('div');
        t.className = `toast toast-${kind}`;
        t.innerHTML = `<span class="toast-message">${kind}</span>`;
        document.body.append(t);
      }
    });
    for (const kind of ['error', 'warning', 'success', 'info']) {
      const bg = await page.locator(`.toast-${kind}`).evaluate((e) => getComputedStyle(e).backgroundColor);
      const [r, g, b] = (bg.match(/\d+/g) ?? []).map(Number);
      expect(0.2126 * r + 0.7152 * g + 0.0722 * b, kind).toBeLessThan(80);
      expect(await textContrast(page, `.toast-${kind} .toast-message`), kind).toBeGreaterThanOrEqual(4.5);
    }
    await screenshot(page, 'dark-editor-and-notice');
    expect(errors).toEqual([]);
  });

  it('uploads a file into a consultation and a specialty, and deletes it again', async () => {
    const { page, errors } = await openViews();
    // Over `serve` the browser's own chooser picks the file, and the page uploads it.
    page.on('filechooser', (chooser) => void chooser.setFiles(sourceFile));
    await page.getByRole('button', { name: 'New Session' }).click();
    await page.getByLabel('Session date').fill('2024-06-02');
    await page.getByRole('button', { name: 'Create Session' }).click();
    await page.getByText('No files yet').waitFor({ timeout: 60_000 });
    await page.getByRole('button', { name: 'Upload File' }).first().click();
    const stored = `${today()}_scan.pdf`;
    const consultation = inVault(patient, specialty, episode, 'Consultation_2024-06-02');
    await expect.poll(() => existsSync(join(consultation, stored))).toBe(true);
    expect(readFileSync(join(consultation, stored), 'utf8')).toBe('%PDF-1.4 test scan\n');
    await page.getByTitle(`Open ${stored}`).waitFor();
    expect(await page.getByRole('row', { name: /scan\.pdf/ }).getByRole('cell').nth(1).textContent()).toBe(today());
    await page.getByText('1 file', { exact: true }).waitFor();
    await screenshot(page, 'consultation-files');

    await page.getByRole('button', { name: specialty, exact: true }).click();
    await page.getByRole('heading', { name: specialty, exact: true }).waitFor();
    await page.getByRole('button', { name: 'Upload File' }).first().click();
    await expect.poll(() => existsSync(inVault(patient, specialty, stored))).toBe(true);
    await page.getByTitle(`Open ${stored}`).waitFor();
    expect(await page.getByRole('button', { name: 'Add Note' }).count()).toBe(0);
    await screenshot(page, 'specialty-files');

    let asked = '';
    page.once('dialog', (d) => {
      asked = d.message();
      void d.accept();
    });
    await page.getByRole('button', { name: 'Delete file' }).click();
    await expect.poll(() => existsSync(inVault(patient, specialty, stored))).toBe(false);
    expect(asked).toBe(`Delete "${stored}"?\n\nThis cannot be undone.`);
    await page.getByText('No files yet').waitFor();
    expect(existsSync(sourceFile)).toBe(true);
    expect(errors).toEqual([]);
  });

  it('creates a case, links an episode to it, edits and deletes it', async () => {
    const { page, errors } = await openViews();
    await page.getByRole('button', { name: 'New Case' }).click();
    const dialog = page.getByRole('dialog', { name: 'New Case' });
    await dialog.getByLabel('Case name').fill('  Knee  ');
    await dialog.getByRole('button', { name: 'Orthopaedics' }).click();
    await dialog.getByRole('button', { name: 'Physiotherapy' }).click();
    await screenshot(page, 'new-case');
    await dialog.getByRole('button', { name: 'Create Case' }).click();
    const casesDir = inVault(patient, '_cases');
    // Case files only, not the atomic writer's temporary siblings.
    const caseFiles = () => (existsSync(casesDir) ? readdirSync(casesDir).filter((f) => /^case_[0-9a-f]{8}\.md$/.test(f)) : []);
    await expect.poll(() => caseFiles().length).toBe(1);
    const [caseFile] = caseFiles();
    const caseId = caseFile.replace(/\.md$/, '');
    const text = readFileSync(join(casesDir, caseFile), 'utf8');
    expect(text).toMatch(/label: Knee\n/);
    expect(text.endsWith('---\n\nInvolved specialties: Orthopaedics, Physiotherapy\n')).toBe(true);
    await expect.poll(() => existsSync(inVault(patient, 'Physiotherapy'))).toBe(true);
    expect(existsSync(inVault(patient, 'Orthopaedics'))).toBe(true);
    await page.getByRole('treeitem', { name: 'Knee' }).waitFor();

    await page.getByRole('button', { name: 'Link to Case' }).click();
    const link = page.getByRole('dialog', { name: 'Link Episode to Case' });
    await link.getByRole('button', { name: 'Knee' }).click();
    await screenshot(page, 'link-to-case');
    await link.getByRole('button', { name: 'Link', exact: true }).click();
    const episodeMd = inVault(patient, specialty, episode, 'episode.md');
    await expect.poll(() => (existsSync(episodeMd) ? readFileSync(episodeMd, 'utf8') : '')).toContain(`case_id: ${caseId}`);

    await page.getByRole('treeitem', { name: 'Knee' }).click();
    await page.getByText('Involved specialties: Orthopaedics, Physiotherapy').waitFor();
    await page.locator(`[data-case-id="${caseId}"]`).hover();
    await page.locator(`[data-case-id="${caseId}"]`).getByRole('button', { name: 'Actions' }).click();
    await page.getByRole('menuitem', { name: 'Edit' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit Case' });
    await expect.poll(() => edit.getByLabel('Case name').inputValue()).toBe('Knee');
    await screenshot(page, 'edit-case');
    await edit.getByLabel('Case name').fill('Knee, left');
    await edit.locator('.cm-content').click();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Delete');
    await edit.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => edit.count()).toBe(0);
    const edited = readFileSync(join(casesDir, caseFile), 'utf8');
    expect(edited).toContain('label: Knee, left');
    expect(edited.endsWith('---\n\n')).toBe(true);

    await page.locator(`[data-case-id="${caseId}"]`).hover();
    await page.locator(`[data-case-id="${caseId}"]`).getByRole('button', { name: 'Actions' }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    const ask = page.getByRole('alertdialog');
    expect(await ask.getByText('Episodes stay in the vault — they are only unlinked from this case.').count()).toBe(1);
    await ask.getByRole('button', { name: 'Delete case' }).click();
    await expect.poll(() => existsSync(join(casesDir, caseFile))).toBe(false);
    expect(readFileSync(episodeMd, 'utf8')).not.toContain('case_id');
    expect(existsSync(inVault(patient, specialty, episode))).toBe(true);
    await expect.poll(() => page.locator('[data-case-id]').count()).toBe(0);

    // Without cases the dialog links to a case made from the typed name.
    await page.getByRole('button', { name: 'Link to Case' }).click();
    const again = page.getByRole('dialog', { name: 'Link Episode to Case' });
    await again.getByLabel('Or create new case').fill(' Back pain ');
    await again.getByRole('button', { name: 'Link', exact: true }).click();
    await expect.poll(() => caseFiles().length).toBe(1);
    const [second] = caseFiles();
    expect(readFileSync(join(casesDir, second), 'utf8')).toMatch(/label: Back pain\n[\s\S]*---\n\n$/);
    await expect.poll(() => readFileSync(episodeMd, 'utf8')).toContain(`case_id: ${second.replace(/\.md$/, '')}`);

    // A case removed behind the view's back cannot be edited.
    await page.locator('[data-case-id]').waitFor();
    rmSync(join(casesDir, second));
    await page.locator('[data-case-id]').hover();
    await page.locator('[data-case-id]').getByRole('button', { name: 'Actions' }).click();
    await page.getByRole('menuitem', { name: 'Edit' }).click();
    await page.getByRole('dialog', { name: 'Edit Case' }).getByText('Case not found — it may have been deleted.').waitFor();
    expect(errors).toEqual([]);
  });

  it('reports refusals of the back end in toasts and inline', async () => {
    const nobody = 'Nobody (1900-01-01)';
    const { page, errors } = await openViews([], nobody);
    const toast = (text: string) => page.getByRole('alert').filter({ hasText: text }).waitFor();
    const gone = `Patient folder '${nobody}' not found`;

    await page.getByRole('button', { name: 'Add Domain' }).click();
    await page.getByRole('dialog', { name: 'Add Domain' }).getByRole('button', { name: 'Lab' }).click();
    await page.getByRole('button', { name: 'Add Selected' }).click();
    await toast(`Couldn't add the domain — ${gone}`);

    await page.getByRole('button', { name: 'New Case' }).click();
    await page.getByLabel('Case name').fill('Knee');
    await page.getByRole('button', { name: 'Create Case' }).click();
    await toast(`Couldn't create the case — ${gone}`);

    await page.getByRole('button', { name: 'Link to Case' }).click();
    await toast(`Couldn't load cases — ${gone}`);
    expect(await page.getByRole('dialog', { name: 'Link Episode to Case' }).count()).toBe(0);

    // Back-end errors are objects: the file view shows its own fallback line.
    await page.getByRole('button', { name: specialty, exact: true }).click();
    await page.getByText('Failed to load files').waitFor();
    await screenshot(page, 'refusals');
    expect(existsSync(inVault(nobody))).toBe(false);
    expect(errors).toEqual([]);
  });

  describe('the library list at start and on reset', () => {
    const listFile = () => inVault('_meta', 'specialties.json');
    const rows = async (page: Page) => {
      await openDomains(page);
      const names = page.getByRole('textbox', { name: /^Name of domain / });
      return {
        names: () => names.evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value)),
        autoCreate: () =>
          page.getByRole('checkbox', { name: 'Auto-create' }).evaluateAll((els) => els.map((e) => [(e as HTMLInputElement).checked, (e as HTMLInputElement).disabled])),
      };
    };

    it.each([
      { name: 'no stored copy', stored: undefined },
      { name: 'a broken stored copy', stored: '{' },
      { name: 'a stored copy that is not a list', stored: '{"name":"x"}' },
    ])('takes the default list with $name', async ({ stored }) => {
      rmSync(listFile(), { force: true });
      const { page, errors, calls } = await openViews(undefined, undefined, stored);
      const list = await rows(page);
      await expect.poll(() => list.names().then((n) => n.length)).toBe(20);
      expect((await list.names()).slice(0, 3)).toEqual(['Occupational Medicine', 'Lab', 'Radiology']);
      expect(await page.getByRole('button', { name: 'Icon of Occupational Medicine: Stethoscope' }).count()).toBe(1);
      // The first is primary (its auto-create locked), and only the first two are auto-created.
      expect((await list.autoCreate()).slice(0, 3)).toEqual([
        [true, true],
        [true, false],
        [false, false],
      ]);
      expect((await list.autoCreate()).filter(([on]) => on)).toHaveLength(2);
      expect(calls).not.toContain('get_specialties_list');
      expect(existsSync(listFile())).toBe(false);
      expect(errors).toEqual([]);
    });

    it('keeps a stored copy without asking the back end', async () => {
      const { page, errors, calls } = await openViews(undefined, undefined, JSON.stringify([{ name: 'Only', hasEpisodes: true, alwaysCreate: false }]));
      const list = await rows(page);
      await expect.poll(() => list.names()).toEqual(['Only']);
      expect(calls).not.toContain('get_specialties_list');
      expect(errors).toEqual([]);
    });

    it("never takes the vault's own list, and Reset restores the default list", async () => {
      mkdirSync(inVault('_meta'), { recursive: true });
      writeFileSync(
        listFile(),
        JSON.stringify({
          specialties: [
            { name: 'General', icon: 'FileText', hasEpisodes: true, alwaysCreate: true },
            { name: 'Admin', icon: 'Briefcase', hasEpisodes: true, alwaysCreate: false },
          ],
        }),
      );
      const { page, errors, calls } = await openViews();
      const list = await rows(page);
      await expect.poll(() => list.names().then((n) => n.length)).toBe(20);
      await page.getByTitle('Delete domain', { exact: true }).last().click();
      await expect.poll(() => list.names().then((n) => n.length)).toBe(19);
      await page.getByRole('button', { name: 'Reset to Defaults' }).click();
      const ask = page.getByRole('alertdialog');
      await ask.getByText('Reset domains to defaults? This will replace your current list.').waitFor();
      await ask.getByRole('button', { name: 'Reset', exact: true }).click();
      await expect.poll(() => list.names().then((n) => n.length)).toBe(20);
      expect((await list.names())[0]).toBe('Occupational Medicine');
      expect(calls).not.toContain('get_specialties_list');
      expect(errors).toEqual([]);
    });
  });
});
