// The health record and the time log in Chromium against `orvane serve` on a
// small real vault, read back from the files the back end writes.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, BrowserContextOptions, Page } from 'playwright-core';
import { launchBrowser, put, screenshot, startServer, type Served, openOnVault } from '../../e2e/harness';

const jose = 'José García (1975-04-12)';
const om = 'Occupational Medicine';
const episode = 'Episode_2024-03-01';

describe('practice tracking', () => {
  let server: Served;
  let browser: Browser;
  let vault: string;
  const episodeDir = () => join(vault, jose, om, episode);
  const trackingFile = () => JSON.parse(readFileSync(join(episodeDir(), 'tracking.json'), 'utf8'));
  const timeLog = () => JSON.parse(readFileSync(join(vault, '_meta', 'time_tracking.json'), 'utf8'));

  beforeAll(async () => {
    vault = mkdtempSync(join(tmpdir(), 'orvane-e2e-tracking-'));
    mkdirSync(join(vault, '_meta'));
    put(join(vault, jose, 'person.md'), '---\nperson_id: p1\nname: José García\ndate_of_birth: 1975-04-12\nfirst_name: José\nlast_name: García\n---\n');
    put(join(episodeDir(), 'Consultation_2024-05-01', '2024-05-01_note.txt'), 'note\n');
    server = await startServer({ vault });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  const openApp = (options: BrowserContextOptions = {}) =>
    openOnVault(browser, server, vault, { timezoneId: 'Europe/Amsterdam', ...options });

  const row = (page: Page, name: string) => page.getByRole('treeitem', { name, exact: true });
  const toast = (page: Page, text: string) => page.getByRole('alert').filter({ hasText: text });
  const health = (page: Page) => page.getByRole('dialog', { name: 'Health tracking' });

  /** The session view of the episode makes it the one the health record is kept for. */
  async function openHealthRecord(page: Page) {
    await row(page, 'José García').click();
    await row(page, om).click();
    await row(page, 'Episode 2024-03-01').click();
    await row(page, 'Session 2024-05-01').click();
    await page.getByRole('button', { name: 'Health tracking — timeline and questions' }).click();
    await expect.poll(() => health(page).getByText(`${jose} · ${om} · ${episode}`).isVisible()).toBe(true);
  }

  it('says no episode is chosen before one is opened, and closes on Escape', async () => {
    const { context, page, errors } = await openApp();
    await page.getByRole('button', { name: 'Health tracking — timeline and questions' }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => health(page).getByText('No episode selected.').isVisible()).toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(() => health(page).count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('adds, edits and deletes a timeline entry, and drops on screen what the file lost', async () => {
    const { context, page, errors } = await openApp();
    await openHealthRecord(page);
    const dialog = health(page);
    await expect.poll(() => dialog.getByText('Nothing on the timeline yet.').isVisible()).toBe(true);

    await dialog.getByRole('button', { name: 'Add to the timeline' }).click();
    const today = await dialog.getByLabel('Date').inputValue();
    expect(today).toBe(await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    }));
    await dialog.getByRole('button', { name: 'Scan / imaging' }).click();
    await dialog.getByLabel('Date').fill('2099-06-01');
    await dialog.getByLabel('Time (optional)').fill('09:30');
    await dialog.getByLabel('What is it?').fill('MRI knee');
    await dialog.getByLabel('Notes (optional)').fill('Bring the referral');
    await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    await expect.poll(() => toast(page, 'Added to the timeline').isVisible()).toBe(true);
    await expect.poll(() => dialog.getByText('Next up').isVisible()).toBe(true);
    let file = trackingFile();
    expect(file.entries).toHaveLength(1);
    expect(file.entries[0]).toMatchObject({ date: '2099-06-01', time: '09:30', kind: 'scan', title: 'MRI knee', detail: 'Bring the referral' });
    const id = file.entries[0].id;
    expect(await dialog.locator(`[data-tracking-entry="${id}"]`).count()).toBe(1);
    await screenshot(page, 'tracking-timeline-1280');

    await dialog.getByRole('button', { name: 'Edit this entry' }).click();
    await expect.poll(() => dialog.getByText('Kind: scan').isVisible()).toBe(true);
    await dialog.getByLabel('What is it?').fill('MRI left knee');
    await dialog.getByLabel('Time (optional)').fill('');
    await dialog.getByRole('button', { name: 'Save changes' }).click();
    await expect.poll(() => toast(page, 'Entry updated').isVisible()).toBe(true);
    file = trackingFile();
    expect(file.entries[0]).toMatchObject({ id, kind: 'scan', title: 'MRI left knee', time: null });
    await expect.poll(() => dialog.getByText('MRI left knee', { exact: true }).isVisible()).toBe(true);

    await dialog.getByRole('button', { name: 'Delete this entry' }).click();
    await expect.poll(() => trackingFile().entries.length).toBe(0);
    await expect.poll(() => dialog.getByText('Nothing on the timeline yet.').isVisible()).toBe(true);

    // The file loses an entry behind the dialog's back: the failed edit is
    // announced and the screen reads the file again instead of keeping it.
    // By keyboard: the editor takes the focus, Enter adds.
    await dialog.getByRole('button', { name: 'Add to the timeline' }).press('Enter');
    await page.keyboard.type('Call the GP');
    await page.keyboard.press('Enter');
    await expect.poll(() => trackingFile().entries.length).toBe(1);
    writeFileSync(join(episodeDir(), 'tracking.json'), JSON.stringify({ ...trackingFile(), entries: [] }, null, 2));
    await dialog.getByRole('button', { name: 'Edit this entry' }).click();
    await dialog.getByLabel('What is it?').fill('Call the GP back');
    await dialog.getByRole('button', { name: 'Save changes' }).click();
    await expect.poll(() => page.locator('.toast-error').count()).toBe(1);
    await expect.poll(() => dialog.getByText('Call the GP', { exact: true }).count()).toBe(0);
    expect(trackingFile().entries).toEqual([]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('keeps questions, a symptom check-in and the medication list in the file', async () => {
    const { context, page, errors } = await openApp();
    await openHealthRecord(page);
    const dialog = health(page);
    await dialog.getByRole('tab', { name: 'Timeline' }).focus();
    await page.keyboard.press('ArrowRight');
    expect(await dialog.getByRole('tab', { name: 'Questions' }).getAttribute('aria-selected')).toBe('true');

    await dialog.getByRole('button', { name: '+ Can I have a copy of the report?' }).click();
    await expect.poll(() => dialog.getByText('To ask (1)').isVisible()).toBe(true);
    expect(await dialog.getByRole('button', { name: '+ Can I have a copy of the report?' }).count()).toBe(0);
    await dialog.getByLabel('Answer to Can I have a copy of the report?').fill('  Yes, by post ');
    await page.keyboard.press('Enter');
    await expect.poll(() => dialog.getByText('Answered (1)').isVisible()).toBe(true);
    const question = trackingFile().entries.find((e: { kind: string }) => e.kind === 'question');
    expect(question.data).toEqual({ answer: 'Yes, by post', answered: true, category: 'The diagnosis' });

    await dialog.getByRole('tab', { name: 'Symptoms' }).click();
    await dialog.getByRole('button', { name: 'How has this week been?' }).click();
    await dialog.getByRole('button', { name: 'Pain: Severe' }).click();
    await dialog.getByLabel('Another symptom').fill('Night sweats!');
    await dialog.getByLabel('Another symptom').press('Enter');
    await dialog.getByRole('button', { name: 'Night sweats: Mild' }).click();
    await dialog.getByRole('button', { name: 'Save check-in' }).click();
    await expect.poll(() => toast(page, 'Check-in saved').isVisible()).toBe(true);
    const checkIn = trackingFile().entries.find((e: { kind: string }) => e.kind === 'symptoms');
    expect(checkIn.data.scores).toMatchObject({ pain: 3, night_sweats: 1, cough: 0 });
    expect(Object.keys(checkIn.data.scores)).toHaveLength(13);
    await expect.poll(() => dialog.getByText('Pain 3, Night sweats 1').isVisible()).toBe(true);

    await dialog.getByRole('tab', { name: 'Medications' }).click();
    await expect.poll(() => dialog.getByText('This list has never been confirmed.').isVisible()).toBe(true);
    await dialog.getByRole('button', { name: 'Edit the list' }).click();
    await dialog.getByRole('button', { name: 'Add a medicine' }).click();
    await dialog.getByLabel('Medicine').fill('Metformin');
    await dialog.getByLabel('Dose').fill('500 mg');
    await dialog.getByRole('button', { name: 'Add a medicine' }).click(); // left blank: dropped
    await dialog.getByRole('button', { name: "Save as today's list" }).click();
    await expect.poll(() => dialog.getByText('Confirmed today.').isVisible()).toBe(true);
    const file = trackingFile();
    expect(file.medications).toMatchObject([{ name: 'Metformin', dose: '500 mg' }]);
    expect(file.medications[0].id).toMatch(/^med_[0-9a-f]{8}$/);

    await dialog.getByRole('button', { name: 'Started, stopped or changed something' }).click();
    await dialog.getByRole('button', { name: 'Stopped', exact: true }).click();
    await dialog.getByLabel('Medicine').fill(' METFORMIN ');
    await dialog.getByRole('button', { name: 'Record it' }).click();
    await expect.poll(() => dialog.getByText('recorded as stopped, but still on the current list').isVisible()).toBe(true);
    const change = trackingFile().entries.find((e: { kind: string }) => e.kind === 'medication');
    expect(change).toMatchObject({ title: 'Stopped METFORMIN', data: { action: 'stopped', drug: 'METFORMIN', dose: '' } });
    expect(errors).toEqual([]);
    await context.close();
  });

  it('logs time, shows the totals and deletes an entry', async () => {
    const { context, page, errors } = await openApp();
    await page.getByRole('button', { name: 'Time tracking' }).click();
    const dialog = page.getByRole('dialog', { name: 'Time tracking' });
    await expect.poll(() => dialog.getByText('Nothing tracked yet — add your first entry above.').isVisible()).toBe(true);
    await dialog.getByRole('button', { name: '30 min' }).click();
    await dialog.getByRole('button', { name: 'Add time' }).click();
    await expect.poll(() => toast(page, 'Added 30 min').isVisible()).toBe(true);
    await dialog.getByLabel('Minutes').fill('90');
    expect(await dialog.locator('[aria-pressed="true"]').allTextContents()).toEqual(['Just for me']);
    await dialog.getByRole('button', { name: 'A person' }).click();
    await dialog.getByRole('button', { name: 'Choose a person' }).click();
    await page.getByRole('option', { name: jose }).click();
    await dialog.getByPlaceholder('What did you do?').fill('  Phone call ');
    await dialog.getByPlaceholder('What did you do?').press('Enter');
    await expect.poll(() => toast(page, 'Added 1 h 30 min').isVisible()).toBe(true);
    await expect.poll(() => dialog.getByTestId('total-today').textContent()).toContain('2 h');
    expect(await dialog.getByTestId('total-week').textContent()).toContain('2 h');
    await expect.poll(() => dialog.getByText('1 h 30 min — José García').isVisible()).toBe(true);
    const log = timeLog();
    expect(log.entries).toHaveLength(2);
    expect(log.entries[1]).toMatchObject({ minutes: 90, scope: 'person', personName: jose, companyName: null, note: 'Phone call' });

    const date = log.entries[0].date;
    await dialog.getByRole('button', { name: `Delete 30 min on ${date}` }).click();
    await expect.poll(() => toast(page, 'Time entry deleted').isVisible()).toBe(true);
    expect(timeLog().entries.map((e: { minutes: number }) => e.minutes)).toEqual([90]);
    await expect.poll(() => dialog.getByTestId('total-today').textContent()).toContain('1 h 30 min');
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('holds up at 800 px in dark mode', async () => {
    const { context, page, errors } = await openApp({ viewport: { width: 800, height: 700 }, colorScheme: 'dark' });
    await openHealthRecord(page);
    const dialog = health(page);
    for (const tab of ['Timeline', 'Questions', 'Symptoms', 'Medications']) {
      await dialog.getByRole('tab', { name: tab }).click();
      const fits = await dialog.evaluate((d) => {
        const box = d.getBoundingClientRect();
        const overflowing = [...d.querySelectorAll('*')].some((e) => e.getBoundingClientRect().right > box.right + 1 && !e.closest('.trk-table-wrap, .trk-tabs'));
        return box.left >= 0 && box.right <= window.innerWidth && !overflowing;
      });
      expect(fits, tab).toBe(true);
    }
    const colours = await dialog.evaluate((d) => [getComputedStyle(d).backgroundColor, getComputedStyle(d).color]);
    expect(colours[0]).not.toBe('rgb(255, 255, 255)');
    await screenshot(page, 'tracking-medications-800-dark');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Time tracking' }).click();
    const time = page.getByRole('dialog', { name: 'Time tracking' });
    await time.getByRole('button', { name: 'A person' }).click();
    const box = await time.boundingBox();
    expect(box && box.x >= 0 && box.x + box.width <= 800).toBe(true);
    expect(await time.evaluate((d) => d.scrollWidth <= d.clientWidth)).toBe(true);
    await screenshot(page, 'time-tracking-800-dark');
    expect(errors).toEqual([]);
    await context.close();
  });
});
