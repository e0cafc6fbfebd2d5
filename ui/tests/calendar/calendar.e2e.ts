// The appointment calendar in Chromium against `orvane serve`: its views over a
// real vault, and a reschedule read back from the report's front matter.
// The page runs in Amsterdam; the dates expected here are counted there too, also late in a UTC evening.
process.env.TZ = 'Europe/Amsterdam';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { seriousViolations } from '../../e2e/a11y';
import { launchBrowser, put, screenshot, startServer, type Served, openApp } from '../../e2e/harness';
import { dayInZone } from '../../e2e/zoneDate';

const om = 'Occupational Medicine';
const anna = 'Anna Bakker (1970-02-03)';
const episode = 'Episode_2024-03-01';

const zone = 'Europe/Amsterdam';
const dayIn = (days: number) => dayInZone(zone, days);

describe('appointment calendar', () => {
  let server: Served;
  let browser: Browser;
  let vault: string;
  const report = () => join(vault, anna, om, episode, 'Reports', '202405011000 Follow-up.md');

  beforeAll(async () => {
    vault = mkdtempSync(join(tmpdir(), 'orvane-e2e-calendar-'));
    mkdirSync(join(vault, '_meta'));
    put(join(vault, anna, 'person.md'), '---\nname: Anna Bakker\ndate_of_birth: 1970-02-03\n---\n');
    put(
      report(),
      `---\ntype: follow_up\ntitle: Follow-up\npatient: ${anna}\nspecialty: ${om}\nepisode: ${episode}\nappointment_datetime: ${dayIn(1)}T10:30\ncustom_key: kept\n---\n\nBody.\n`,
    );
    for (let i = 0; i < 5; i++)
      put(join(vault, `Piet ${i} (1960-01-0${i + 1})`, om, episode, 'Reports', `20240501100${i} Visit.md`), `---\ntype: visit\ntitle: Visit\nappointment_datetime: ${dayIn(0)}T0${i + 1}:00\n---\n`);
    server = await startServer({ vault });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  async function openCalendar(width = 1280, colorScheme: 'light' | 'dark' = 'light') {
    const { context, page, errors } = await openApp(browser, server.url, { ov_vault_path: vault }, { viewport: { width, height: 800 }, timezoneId: zone, colorScheme });
    await page.getByRole('button', { name: 'Calendar — all appointments' }).focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Calendar' });
    await dialog.waitFor();
    return { context, page, errors, dialog };
  }
  const day = (page: Page, key: string) => page.locator(`[data-day="${key}"]`);

  it('shows the month, week and agenda of the vault, and opens nothing by Escape', async () => {
    const { context, page, errors, dialog } = await openCalendar();
    const today = day(page, dayIn(0));
    await expect.poll(() => today.getByText('+2 more').isVisible()).toBe(true);
    expect(await today.getByRole('button').allTextContents()).toEqual(['01:00 Piet 0', '02:00 Piet 1', '03:00 Piet 2']);
    expect(await page.locator('.cal-cell').count()).toBe(42);

    await dialog.getByRole('button', { name: 'Week' }).click();
    expect(await dialog.getByRole('region').count()).toBe(7);
    expect(await day(page, dayIn(0)).getByRole('button', { name: /^Reschedule/ }).count()).toBe(5);
    await dialog.getByRole('button', { name: 'Agenda' }).click();
    await dialog.getByText('5 appointments').waitFor();
    expect(await dialog.getByText('Tomorrow').count()).toBe(1);
    expect(await dialog.getByText('1 appointment', { exact: true }).count()).toBe(1);
    expect(await seriousViolations(page)).toEqual([]);
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it.each(['light', 'dark'] as const)('only dims the days outside the month (%s)', async (scheme) => {
    const { context, page, errors } = await openCalendar(1280, scheme);
    const look = (selector: string) =>
      page.locator(selector).first().evaluate((cell) => {
        const box = getComputedStyle(cell);
        const num = getComputedStyle(cell.querySelector('.cal-daynum')!);
        return { border: [box.borderRightStyle, box.borderBottomStyle, box.borderRightWidth], number: num.color };
      });
    // Six weeks of seven days always take in days of the months around it.
    const outside = await look('.cal-cell.is-outside');
    const inside = await look('.cal-cell:not(.is-outside):not(.is-today)');
    const muted = await page.evaluate(() => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--muted)';
      document.body.append(probe);
      const colour = getComputedStyle(probe).color;
      probe.remove();
      return colour;
    });
    expect(outside.border).toEqual(inside.border);
    expect(outside.number).toBe(muted);
    expect(inside.number).not.toBe(muted);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('reschedules an appointment and the report front matter changes', async () => {
    const { context, page, errors, dialog } = await openCalendar(800, 'dark');
    await dialog.getByRole('button', { name: 'Agenda' }).click();
    await dialog.getByRole('button', { name: 'Reschedule Anna Bakker' }).click();
    const resched = page.getByRole('dialog', { name: 'Reschedule' });
    const input = resched.getByLabel('New date & time');
    expect(await input.inputValue()).toBe(`${dayIn(1)}T10:30`);
    expect(await input.evaluate((e) => e === document.activeElement)).toBe(true);
    await input.fill('');
    await resched.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => resched.getByRole('alert').textContent()).toBe('Please pick a date and time.');
    await input.fill(`${dayIn(3)}T14:15`);
    expect(await seriousViolations(page)).toEqual([]);
    await screenshot(page, 'reschedule-800-dark');
    await resched.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => resched.count()).toBe(0);
    await expect.poll(() => readFileSync(report(), 'utf8')).toContain(`appointment_datetime: ${dayIn(3)}T14:15`);
    expect(readFileSync(report(), 'utf8')).toContain('custom_key: kept');
    // The calendar reloaded: the appointment moved to its new day.
    await dialog.getByRole('region', { name: dayIn(3) }).getByText('14:15').waitFor();
    expect(await dialog.getByRole('region', { name: dayIn(1) }).count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});
