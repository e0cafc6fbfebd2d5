// Every view the header and the sidebar reach, in the light and the dark scheme, checked with
// axe-core in Chromium against `orvane serve`: no serious or critical violation.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import type { Browser, Locator, Page } from 'playwright-core';
import { seriousViolations } from '../../e2e/a11y';
import { launchBrowser, repoRoot, screenshot, startServer, type Served } from '../../e2e/harness';

const person = 'García, José (1975-04-12)';
const om = 'Occupational Medicine';
const episode = 'Episode_2024-03-01';

function put(path: string, text: string): void {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

function vaultWithEverything(): string {
  const v = mkdtempSync(join(tmpdir(), 'orvane-e2e-a11y-'));
  put(join(v, person, 'person.md'), '---\nname: José García\ndate_of_birth: 1975-04-12\nfirst_name: José\nlast_name: García\ncompanies:\n  - name: Acme Logistics\n    active: true\n---\n');
  const ep = join(v, person, om, episode);
  put(
    join(ep, 'Reports', '202403011430 Intake.md'),
    `---\nid: r1\ntype: consultation\ntitle: Intake\npatient: ${person}\nspecialty: ${om}\nepisode: ${episode}\ncreated_at: 1709303400\nupdated_at: 1709303400\n---\n\n# Intake\n`,
  );
  put(join(ep, 'Consultation_2024-05-01', '2024-05-01_scan.pdf'), '%PDF-1.4\n');
  put(join(v, person, om, '2024-02-01_letter.pdf'), '%PDF-1.4\n');
  put(join(v, 'Anonymous 2024-05-01 10-00', 'person.md'), '---\nis_private: true\n---\n');
  // A case through the real command, as the app would make it.
  const bin = process.env.ORVANE_BIN ?? join(repoRoot, 'build', 'backend', 'orvane');
  execFileSync(bin, ['invoke', 'create_case', JSON.stringify({ patient: person, label: 'Knee', notes: 'Left knee', vaultPath: v })], { stdio: 'pipe' });
  const company = (metadata: Record<string, unknown>) =>
    execFileSync(bin, ['invoke', 'save_company_metadata', JSON.stringify({ metadata, vaultPath: v })], { stdio: 'pipe' });
  company({ name: 'Acme Logistics', departments: [{ name: 'Warehouse', children: [{ name: 'Night shift', children: [] }] }] });
  company({ name: 'Zorg Oost', organization_type: 'referral', care_types: ['Psycholoog'], contact: { website: 'https://zorg-oost.example' } });
  return v;
}

type Step = { view: string; go: (page: Page) => Promise<void> };

const libraryTabs = ['Snippets', 'Templates', 'Pipelines', 'Input Templates', 'Categories', 'Domains', 'System Prompt', 'Server Prompts'];

const row = (page: Page, name: string) => page.getByRole('treeitem', { name, exact: true });
async function rowMenu(page: Page, name: string, item: string) {
  await row(page, name).hover();
  await row(page, name).getByRole('button', { name: 'Actions' }).click();
  await page.getByRole('menuitem', { name: item }).click();
}
async function closeDialog(page: Page) {
  await page.getByRole('dialog').getByRole('button', { name: 'Cancel', exact: true }).click();
  await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
}

// Each step leaves the page on one view; they run in order on one page.
const steps: Step[] = [
  { view: 'shell, sidebar closed', go: async () => {} },
  {
    view: 'Settings dialog with a profile open',
    go: async (page) => {
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.getByRole('dialog', { name: 'Settings' }).waitFor();
      await page.getByRole('button', { name: 'Edit Orvane Cloud (Opus 5)' }).click();
      await page.getByRole('switch', { name: /Adaptive Thinking/ }).click();
    },
  },
  {
    view: 'open-mode confirmation',
    go: async (page) => {
      await page.getByRole('radio', { name: /Send my text as it is/ }).click();
      await page.getByRole('alertdialog', { name: 'Send text without protecting names?' }).waitFor();
    },
  },
  ...libraryTabs.map((tab, i) => ({
    view: `Library dialog, ${tab} tab`,
    go: async (page: Page) => {
      if (i === 0) {
        await page.keyboard.press('Escape');
        await page.getByRole('dialog', { name: 'Settings' }).getByRole('button', { name: 'Cancel', exact: true }).click();
        await page.getByRole('button', { name: 'Library — templates, snippets, prompts', exact: true }).click();
      }
      await page.getByRole('tab', { name: tab, exact: true }).click();
      if (tab === 'Snippets') await page.getByRole('button', { name: 'Edit snippet medical_jargon' }).click();
      if (tab === 'Templates') await page.getByRole('button', { name: /^Edit template / }).first().click();
      if (tab === 'Pipelines') await page.getByRole('button', { name: /^Report \+ Beleid Term Check/ }).click();
      if (tab === 'Categories') await page.getByRole('button', { name: 'Edit category report' }).click();
      if (tab === 'Server Prompts') await page.getByRole('button', { name: 'Refresh' }).waitFor();
      await page.locator('.md-editor-loading').waitFor({ state: 'detached' }).catch(() => {});
    },
  })),
  {
    view: 'sidebar tree',
    go: async (page) => {
      await page.getByRole('dialog', { name: 'Library' }).getByRole('button', { name: 'Cancel', exact: true }).click();
      await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
      await page.getByRole('button', { name: 'Toggle vault index' }).click();
      await row(page, 'García, José').click();
      await row(page, om).waitFor();
    },
  },
  {
    view: 'Add Domain dialog',
    go: async (page) => {
      await rowMenu(page, 'García, José', 'Add Domain');
      await page.getByRole('dialog', { name: 'Add Domain' }).waitFor();
    },
  },
  {
    view: 'New Case dialog',
    go: async (page) => {
      await closeDialog(page);
      await rowMenu(page, 'García, José', 'New Case');
      await page.getByRole('dialog', { name: 'New Case' }).waitFor();
    },
  },
  {
    view: 'Edit Case dialog',
    go: async (page) => {
      await closeDialog(page);
      const caseRow = page.locator('[data-case-id]').first();
      await caseRow.hover();
      await caseRow.getByRole('button', { name: 'Actions' }).click();
      await page.getByRole('menuitem', { name: 'Edit' }).click();
      await page.getByRole('dialog').waitFor();
    },
  },
  {
    view: 'Companies tab',
    go: async (page) => {
      await closeDialog(page);
      await page.getByRole('button', { name: 'Companies', exact: true }).click();
      await page.getByRole('button', { name: 'Expand Acme Logistics' }).click();
      await page.getByText('Warehouse').waitFor();
    },
  },
  {
    view: 'organisation dialog of a client',
    go: async (page) => {
      await page.getByRole('button', { name: 'Acme Logistics', exact: true }).click();
      await page.getByRole('dialog', { name: 'Company Details' }).getByText('Warehouse').waitFor();
    },
  },
  {
    view: 'organisation dialog of a healthcare organisation',
    go: async (page) => {
      await closeDialog(page);
      await page.getByRole('button', { name: 'Zorg Oost', exact: true }).click();
      await page.getByRole('dialog', { name: 'Company Details' }).getByText('Caregiver Information').waitFor();
    },
  },
  {
    view: 'organisation dialog, creating',
    go: async (page) => {
      await closeDialog(page);
      await page.getByRole('button', { name: 'Add Company' }).click();
      await page.getByRole('dialog', { name: 'New Company' }).waitFor();
    },
  },
  {
    view: 'specialty files',
    go: async (page) => {
      await closeDialog(page);
      await page.getByRole('button', { name: 'People', exact: true }).click();
      await row(page, om).click();
      await page.getByRole('heading', { name: om, exact: true }).waitFor();
      await page.getByText('letter.pdf').waitFor();
    },
  },
  {
    view: 'New Session dialog',
    go: async (page) => {
      await row(page, 'Episode 2024-03-01').click();
      await rowMenu(page, 'Episode 2024-03-01', 'New Session');
      await page.getByRole('dialog', { name: 'New Session' }).waitFor();
    },
  },
  {
    view: 'Link to Case dialog',
    go: async (page) => {
      await closeDialog(page);
      await rowMenu(page, 'Episode 2024-03-01', 'Link to Case');
      await page.getByRole('dialog').waitFor();
    },
  },
  {
    view: 'Edit Episode dialog',
    go: async (page) => {
      await closeDialog(page);
      await rowMenu(page, 'Episode 2024-03-01', 'Edit');
      await page.getByRole('dialog', { name: 'Edit Episode' }).locator('.cm-content').waitFor();
    },
  },
  {
    view: 'Linked Episodes dialog',
    go: async (page) => {
      await closeDialog(page);
      await rowMenu(page, 'Episode 2024-03-01', 'Linked Episodes');
      await page.getByRole('dialog', { name: 'Linked Episodes' }).getByText('No linked episodes yet.').waitFor();
    },
  },
  {
    view: 'Add Clinical Correspondence dialog',
    go: async (page) => {
      await page.getByRole('dialog').getByRole('button', { name: 'Done' }).click();
      await rowMenu(page, 'Episode 2024-03-01', 'Add Clinical Correspondence');
      await page.getByRole('dialog', { name: 'Add Clinical Correspondence' }).locator('.cm-content').waitFor();
    },
  },
  {
    view: 'Add History dialog',
    go: async (page) => {
      await closeDialog(page);
      await rowMenu(page, 'Episode 2024-03-01', 'Add Medical History');
      await page.getByRole('dialog', { name: 'Add History' }).locator('.cm-content').waitFor();
    },
  },
  {
    view: 'Move Episode dialog',
    go: async (page) => {
      await closeDialog(page);
      await rowMenu(page, 'Episode 2024-03-01', 'Move to…');
      await page.getByRole('dialog', { name: 'Move Episode' }).waitFor();
    },
  },
  {
    view: 'report panel',
    go: async (page) => {
      await closeDialog(page);
      await row(page, '2024-03-01 14:30 Intake').click();
      await page.getByRole('button', { name: 'Update Report' }).waitFor();
      await page.locator('.rp-editor .cm-content').waitFor();
    },
  },
  {
    view: 'Delete report confirmation',
    go: async (page) => {
      await rowMenu(page, '2024-03-01 14:30 Intake', 'Delete');
      await page.getByRole('alertdialog', { name: 'Delete report?' }).waitFor();
    },
  },
  {
    view: 'Rename Report dialog',
    go: async (page) => {
      await page.getByRole('alertdialog').getByRole('button', { name: 'Cancel' }).click();
      await rowMenu(page, '2024-03-01 14:30 Intake', 'Rename');
      await page.getByRole('dialog', { name: 'Rename Report' }).waitFor();
    },
  },
  {
    view: 'session files',
    go: async (page) => {
      await closeDialog(page);
      await row(page, 'Session 2024-05-01').click();
      await page.getByText('scan.pdf').waitFor();
    },
  },
  {
    view: 'note editor',
    go: async (page) => {
      await page.getByRole('button', { name: 'Add Note' }).first().click();
      await page.locator('.cm-content').click();
      await page.keyboard.type('# Findings\n\nStiff.\n\n## Plan\n\n*Rest* and `ice`.');
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await page.getByText('Please enter a title for the note.').waitFor();
    },
  },
  {
    view: 'fullscreen note',
    go: async (page) => {
      await page.getByRole('button', { name: 'Expand to fullscreen' }).click();
      await page.getByRole('dialog', { name: 'Fullscreen note' }).locator('.cm-content').waitFor();
    },
  },
  {
    view: 'Add Person dialog',
    go: async (page) => {
      await page.getByRole('dialog', { name: 'Fullscreen note' }).getByRole('button', { name: 'Close fullscreen' }).click();
      await page.getByRole('button', { name: 'Add Person' }).click();
      await page.getByRole('dialog', { name: 'Add Person' }).waitFor();
    },
  },
  {
    view: 'Person Details dialog',
    go: async (page) => {
      await closeDialog(page);
      await rowMenu(page, 'García, José', 'Edit');
      await expect.poll(() => page.getByRole('dialog', { name: 'Person Details' }).getByLabel(/^First Name/).inputValue()).toBe('José');
    },
  },
  {
    view: 'person overview',
    go: async (page) => {
      await page.keyboard.press('Escape');
      await row(page, 'García, José').hover();
      await row(page, 'García, José').getByRole('button', { name: 'Person overview' }).click();
      await page.getByRole('dialog').getByText('Recent sessions').waitFor();
    },
  },
  ...(['Month', 'Week', 'Agenda'] as const).map((v) => ({
    view: `calendar ${v}`,
    go: async (page: Page) => {
      if (v === 'Month') {
        await page.keyboard.press('Escape');
        await page.getByRole('button', { name: 'Calendar — all appointments' }).click();
      }
      await page.getByRole('dialog', { name: 'Calendar' }).getByRole('button', { name: v }).click();
    },
  })),
  {
    view: 'Reschedule dialog',
    go: async (page) => {
      await page.getByRole('button', { name: 'Reschedule García, José' }).click();
      await page.getByRole('dialog', { name: 'Reschedule' }).waitFor();
    },
  },
];

describe('accessibility of the views the sidebar reaches', () => {
  let server: Served;
  let browser: Browser;

  beforeAll(async () => {
    const vault = vaultWithEverything();
    server = await startServer({ vault });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  // The two schemes walk side by side: each in a page of its own, and the walk changes nothing stored.
  it.concurrent.each(['light', 'dark'] as const)('has no serious violation in the %s scheme', async (colorScheme) => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme });
    const page = await context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(server.url);
    await page.getByTestId('app-version').waitFor();
    await page.getByRole('button', { name: 'Settings' }).waitFor();
    const found: Record<string, unknown> = {};
    for (const step of steps) {
      await step.go(page);
      // Transitions and the lazily loaded editor settle before the check.
      await page.waitForTimeout(150);
      const v = await seriousViolations(page);
      if (v.length > 0) {
        found[step.view] = v;
        await screenshot(page, `a11y-${colorScheme}-${step.view.replace(/\W+/g, '-')}`);
      }
    }
    expect(found).toEqual({});
    expect(errors).toEqual([]);
    await context.close();
    // A long walk of views on a shared machine.
  }, 480_000);
});

// The keyboard alone through every dialog, panel and menu: the focus enters it, Tab keeps it inside,
// Escape closes the innermost one (doing what its Cancel does) and the focus goes back to the opener.
interface Walk {
  name: string;
  /** Opens the layer by keyboard; gives the control the focus must come back to. */
  open: (page: Page) => Promise<Locator>;
  /** The layer it opens. */
  layer: (page: Page) => Locator;
  /** Between opening and Escape, for a layer that holds another one. */
  inner?: (page: Page, outer: Locator) => Promise<void>;
}

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';
const holdsFocus = (layer: Locator) => layer.evaluate((el) => el.contains(document.activeElement));
const isFocused = (el: Locator) => el.evaluate((e) => e === document.activeElement);

/** Tab round the layer and past its end, then back past its start, the focus never leaving it. */
async function tabAround(page: Page, layer: Locator) {
  await expect.poll(() => holdsFocus(layer)).toBe(true);
  const n = await layer.evaluate((el, sel) => el.querySelectorAll(sel).length, FOCUSABLE);
  for (let i = 0; i <= n; i++) {
    await page.keyboard.press('Tab');
    expect(await holdsFocus(layer)).toBe(true);
  }
  for (let i = 0; i < 2; i++) {
    await page.keyboard.press('Shift+Tab');
    expect(await holdsFocus(layer)).toBe(true);
  }
}

async function walk(page: Page, w: Walk) {
  const opener = await w.open(page);
  const layer = w.layer(page);
  await layer.waitFor();
  await tabAround(page, layer);
  if (w.inner) await w.inner(page, layer);
  await page.keyboard.press('Escape');
  await expect.poll(() => layer.count()).toBe(0);
  await expect.poll(() => isFocused(opener)).toBe(true);
}

const byRole = (role: 'dialog' | 'alertdialog' | 'menu', name?: string) => (page: Page) =>
  (name ? page.getByRole(role, { name, exact: true }) : page.getByRole(role)).last();

/** Enter on a button found by its name. */
const press = (name: string) => async (page: Page) => {
  const button = page.getByRole('button', { name, exact: true });
  await button.focus();
  await page.keyboard.press('Enter');
  return button;
};

/** A row's "Actions" menu by keyboard, then Enter on one item; the focus returns to "Actions". */
async function menuItem(page: Page, actions: Locator, item: string) {
  await actions.focus();
  await page.keyboard.press('Enter');
  const entry = page.getByRole('menuitem', { name: item, exact: true });
  await entry.focus();
  await page.keyboard.press('Enter');
  return actions;
}
function menuDialog(rowName: string, item: string, dialogName: string, role: 'dialog' | 'alertdialog' = 'dialog'): Walk {
  return {
    name: `${dialogName} from the menu of ${rowName}`,
    open: (page) => menuItem(page, row(page, rowName).getByRole('button', { name: 'Actions' }), item),
    layer: byRole(role, dialogName),
  };
}

/** The fullscreen notes of a dialog: Escape closes them alone, and so does "Close fullscreen". */
async function notesFullscreen(page: Page, outer: Locator) {
  const expand = outer.locator('button', { hasText: 'Expand to fullscreen' });
  const full = page.getByRole('dialog', { name: 'Notes (Fullscreen)' });
  for (const close of ['Escape', 'Close fullscreen']) {
    await expand.focus();
    await page.keyboard.press('Enter');
    await full.waitFor();
    await tabAround(page, full);
    if (close === 'Escape') await page.keyboard.press('Escape');
    else await full.getByRole('button', { name: 'Close fullscreen' }).click();
    await expect.poll(() => full.count()).toBe(0);
    await expect.poll(() => isFocused(expand)).toBe(true);
  }
}

const walks: Walk[] = [
  { name: 'Settings', open: press('Settings'), layer: byRole('dialog', 'Settings') },
  { name: 'Library', open: press('Library — templates, snippets, prompts'), layer: byRole('dialog', 'Library') },
  { name: 'Time tracking', open: press('Time tracking'), layer: byRole('dialog', 'Time tracking') },
  { name: 'Health tracking', open: press('Health tracking — timeline and questions'), layer: byRole('dialog', 'Health tracking') },
  {
    name: 'Calendar with its Reschedule dialog',
    open: press('Calendar — all appointments'),
    layer: (page) => page.locator('[role="dialog"][aria-labelledby="cal-title"]'),
    inner: async (page) => {
      await press('Agenda')(page);
      const reschedule = page.getByRole('button', { name: 'Reschedule García, José' }).first();
      await reschedule.focus();
      await page.keyboard.press('Enter');
      const inner = page.getByRole('dialog', { name: 'Reschedule' });
      await inner.waitFor();
      await tabAround(page, inner);
      await page.keyboard.press('Escape');
      await expect.poll(() => inner.count()).toBe(0);
      await expect.poll(() => isFocused(reschedule)).toBe(true);
    },
  },
  { name: 'Prompt Preview', open: press('Preview'), layer: byRole('dialog', 'Prompt Preview') },
  { name: 'Add to-do', open: press('To-do'), layer: byRole('dialog', 'Add to-do') },
  { name: 'Add referral note', open: press('Refer from Doctor Input'), layer: byRole('dialog', 'Add referral note') },
  { name: 'New Company prompt', open: press('New company'), layer: byRole('dialog', 'New Company') },
  {
    name: 'Add Person, which asks before dropping what was typed',
    open: press('New person'),
    layer: byRole('dialog', 'Add Person'),
    inner: async (page, outer) => {
      await outer.getByLabel(/^First Name/).fill('Jan');
      await page.keyboard.press('Escape');
      const ask = page.getByRole('alertdialog', { name: 'Discard unsaved changes?' });
      await ask.waitFor();
      await tabAround(page, ask);
      // Escape is the question's Cancel: the dialog and what was typed stay.
      await page.keyboard.press('Escape');
      await expect.poll(() => ask.count()).toBe(0);
      expect(await outer.getByLabel(/^First Name/).inputValue()).toBe('Jan');
      await expect.poll(() => holdsFocus(outer)).toBe(true);
      await page.keyboard.press('Escape');
      await ask.getByRole('button', { name: 'Discard changes' }).focus();
      await page.keyboard.press('Enter');
      await outer.waitFor({ state: 'detached' });
      // Opened afresh, with nothing typed, for the walk's own Escape.
      await press('New person')(page);
      await outer.waitFor();
    },
  },
  {
    name: 'a row menu of the sidebar',
    open: async (page) => {
      await page.getByRole('button', { name: 'Toggle vault index' }).click();
      await row(page, 'García, José').click();
      await row(page, om).click();
      await row(page, 'Episode 2024-03-01').click();
      const actions = row(page, 'García, José').getByRole('button', { name: 'Actions' });
      await actions.focus();
      await page.keyboard.press('Enter');
      return actions;
    },
    layer: byRole('menu'),
  },
  menuDialog('García, José', 'Add Domain', 'Add Domain'),
  {
    name: 'Ask Question with its expanded editor',
    open: (page) => menuItem(page, row(page, 'García, José').getByRole('button', { name: 'Actions' }), 'Ask Question'),
    layer: (page) => page.getByRole('dialog', { name: /^Ask about / }).last(),
    inner: async (page, outer) => {
      const expand = outer.getByRole('button', { name: 'Expand editor' });
      await expand.focus();
      await page.keyboard.press('Enter');
      const editor = page.getByRole('dialog', { name: /^Editor — Ask about / });
      await editor.waitFor();
      await tabAround(page, editor);
      await page.keyboard.press('Escape');
      await expect.poll(() => editor.count()).toBe(0);
      await expect.poll(() => isFocused(expand)).toBe(true);
    },
  },
  menuDialog('García, José', 'New Case', 'New Case'),
  { ...menuDialog('García, José', 'Edit', 'Person Details'), inner: notesFullscreen },
  {
    name: 'person overview',
    open: async (page) => {
      await row(page, 'García, José').hover();
      const overview = row(page, 'García, José').getByRole('button', { name: 'Person overview' });
      await overview.focus();
      await page.keyboard.press('Enter');
      return overview;
    },
    layer: (page) => page.locator('[role="dialog"][aria-labelledby="po-title"]'),
  },
  menuDialog('Episode 2024-03-01', 'New Session', 'New Session'),
  menuDialog('Episode 2024-03-01', 'Link to Case', 'Link Episode to Case'),
  menuDialog('Episode 2024-03-01', 'Edit', 'Edit Episode'),
  menuDialog('Episode 2024-03-01', 'Linked Episodes', 'Linked Episodes'),
  menuDialog('Episode 2024-03-01', 'Add Clinical Correspondence', 'Add Clinical Correspondence'),
  menuDialog('Episode 2024-03-01', 'Add Medical History', 'Add History'),
  menuDialog('Episode 2024-03-01', 'Move to…', 'Move Episode'),
  menuDialog('2024-03-01 14:30 Intake', 'Rename', 'Rename Report'),
  menuDialog('2024-03-01 14:30 Intake', 'Delete', 'Delete report?', 'alertdialog'),
  {
    ...menuDialog('2024-03-01 14:30 Intake', 'Move to…', 'Move Report'),
    name: 'Move Report after a failed move',
    inner: async (page, outer) => {
      // The destination holds a report of that name already: the move fails and the dialog stays.
      await outer.getByLabel('Destination domain').selectOption('Psychology');
      await outer.getByLabel('Destination episode').selectOption('Episode_2024-04-01');
      await outer.getByRole('button', { name: 'Move', exact: true }).click();
      await page.getByRole('alert').filter({ hasText: "Couldn't move that item" }).waitFor();
      await tabAround(page, outer);
    },
  },
  {
    name: 'fullscreen report editor',
    open: async (page) => {
      await row(page, '2024-03-01 14:30 Intake').click();
      await page.getByRole('button', { name: 'Update Report' }).waitFor();
      const expand = page.locator('.rp-actions').getByRole('button', { name: 'Expand to fullscreen' });
      await expand.focus();
      await page.keyboard.press('Enter');
      return expand;
    },
    layer: byRole('dialog', 'Fullscreen report editor'),
  },
  {
    name: 'Edit Case',
    open: (page) => menuItem(page, page.locator('[data-case-id]').first().getByRole('button', { name: 'Actions' }), 'Edit'),
    layer: byRole('dialog', 'Edit Case'),
  },
  {
    name: 'organisation dialog with its fullscreen notes',
    open: async (page) => {
      await page.getByRole('button', { name: 'Companies', exact: true }).click();
      return press('Zorg Oost')(page);
    },
    layer: byRole('dialog', 'Company Details'),
    inner: async (page, outer) => {
      await notesFullscreen(page, outer);
      // "Rename Company?" is a layer of its own: Escape is its Cancel, the dialog stays.
      await press('Rename company')(page);
      await page.keyboard.type(' Noord');
      await page.keyboard.press('Enter');
      const ask = page.getByRole('alertdialog', { name: 'Rename Company?' });
      await ask.waitFor();
      await tabAround(page, ask);
      await page.keyboard.press('Escape');
      await expect.poll(() => ask.count()).toBe(0);
      await expect.poll(() => holdsFocus(outer)).toBe(true);
    },
  },
  { name: 'organisation dialog, creating', open: press('Add Company'), layer: byRole('dialog', 'New Company') },
];

describe('every dialog by keyboard', () => {
  let server: Served;
  let browser: Browser;

  beforeAll(async () => {
    const vault = vaultWithEverything();
    // A second domain whose episode already holds a report of the same name, so that a move there fails.
    put(
      join(vault, person, 'Psychology', 'Episode_2024-04-01', 'Reports', '202403011430 Intake.md'),
      `---\nid: r2\ntype: consultation\ntitle: Intake\npatient: ${person}\nspecialty: Psychology\nepisode: Episode_2024-04-01\ncreated_at: 1\nupdated_at: 1\n---\n\nOther.\n`,
    );
    // An appointment for the calendar to reschedule.
    put(
      join(vault, person, om, episode, 'Reports', '209905011000 Consultation.md'),
      `---\nid: r3\ntype: consultation\ntitle: Follow-up\npatient: ${person}\nspecialty: ${om}\nepisode: ${episode}\nappointment_datetime: 2099-05-01T10:00\ncreated_at: 1\nupdated_at: 1\n---\n\nLater.\n`,
    );
    server = await startServer({ vault });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('enters, keeps and gives back the focus, and closes the innermost layer on Escape', async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(server.url);
    await page.getByRole('button', { name: 'Settings' }).waitFor();
    const failed: Record<string, string> = {};
    for (const w of walks) {
      try {
        await walk(page, w);
      } catch (e) {
        const at = String((e as Error).stack ?? '').split('\n').find((l) => l.includes('accessibility.e2e.ts')) ?? '';
        failed[w.name] = `${String(e).split('\n')[0]} ${at.trim()}`;
        await screenshot(page, `keyboard-${w.name.replace(/\W+/g, '-')}`);
        // The next walk starts from the page itself.
        for (let i = 0; i < 4 && (await page.locator('[role="dialog"], [role="alertdialog"], [role="menu"]').count()) > 0; i++) await page.keyboard.press('Escape');
      }
    }
    expect(failed).toEqual({});
    expect(errors).toEqual([]);
    await page.close();
  }, 300_000);
});
