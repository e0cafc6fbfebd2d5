// The list of reports in progress: its rules as tables, then the list over a scripted bridge.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { calls, script, scriptedInvoke, sent } from '../support/scriptedBridge';
import { __deliverForTests } from '../../src/bridge';
import {
  applyFilters, deadlineMs, displayPerson, filterOptions, headingText, NO_FILTERS, remainingText, retryCredentials, rowTooltip,
  type InProgressItem,
} from '../../src/vault/inProgress';
import { reportFileLabel } from '../../src/vault/labels';

vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: scriptedInvoke }));

const { InProgressList } = await import('../../src/vault/InProgressList');

const NOW = new Date(2026, 2, 4, 12, 0).getTime();
const HOUR = 3_600_000;
const item = (over: Partial<InProgressItem> = {}): InProgressItem => ({
  patient: 'Jan Jansen (1980-02-03)', specialty: 'Occupational Medicine', episode: 'Episode_2026-01-02', filename: '202603040905 Consultation.md',
  status: 'ready_for_review', error: null, company: null, arbodienst: null, appointment_datetime: null, created_at: null, deadline_hours: null,
  can_retry: false, ...over,
});

describe('deadlines', () => {
  it.each([
    ['created 50 hours back, default deadline', item({ created_at: (NOW - 50 * HOUR) / 1000 }), '2h 0m overdue', 'overdue'],
    ['due in five and a half hours', item({ created_at: NOW / 1000, deadline_hours: 5.5 }), '5h 30m left', 'soon'],
    ['due in three days', item({ created_at: NOW / 1000, deadline_hours: 72 }), '3d 0h left', 'ok'],
    ['due in six hours', item({ created_at: NOW / 1000, deadline_hours: 6 }), '6h 0m left', 'ok'],
    ['due in 20 seconds', item({ created_at: (NOW + 20_000) / 1000, deadline_hours: 0 }), '0m left', 'soon'],
    ['the appointment, read as local time, before the creation', item({ appointment_datetime: '2026-03-04T11:15', created_at: NOW / 1000, deadline_hours: 1 }), '15m left', 'soon'],
    ['an appointment with a space', item({ appointment_datetime: '2026-03-02 12:00', deadline_hours: 24 }), '1d 0h overdue', 'overdue'],
    ['an invalid appointment falls back to the creation', item({ appointment_datetime: '2026-02-30T10:00', created_at: NOW / 1000, deadline_hours: 2 }), '2h 0m left', 'soon'],
  ])('%s: %s', (_name, it_, text, tone) => {
    const due = deadlineMs(it_);
    expect(due).not.toBeNull();
    expect(remainingText(due! - NOW)).toEqual({ text, tone });
  });

  it('has none without an appointment or a creation time', () => {
    expect(deadlineMs(item({ appointment_datetime: 'morgen', created_at: null }))).toBeNull();
  });
});

describe('names and texts', () => {
  it.each([
    ['202603040905 Consultation.md', '2026-03-04 09:05 Consultation'],
    ['2026-03-04_09-05_consultation.md', '2026-03-04 09:05 Consultation'],
    ['2026-03-04_09-05_consultation_extra.md', '2026-03-04 09:05 Consultation'],
    ['Brief huisarts.md', 'Brief huisarts'],
  ])('file %s reads %s', (file, label) => expect(reportFileLabel(file)).toBe(label));

  it.each([
    ['Jan Jansen (1980-02-03)', 'Jan Jansen'],
    ['Jan (Sr) (1980-02-03)', 'Jan (Sr)'],
    ['Private 2026-03-04 0900', 'Private 2026-03-04 0900'],
  ])('person %s reads %s', (folder, name) => expect(displayPerson(folder)).toBe(name));

  it.each([
    [item({ status: 'failed', error: 'Cancelled by user' }), 'Failed: Cancelled by user'],
    [item({ status: 'failed', error: null }), 'Failed: unknown error'],
    [item({ status: 'generating' }), "AI is generating this report — open it once it's ready."],
    [item(), 'AI draft ready — click to review and release.'],
  ])('tooltip %#', (i, tip) => expect(rowTooltip(i)).toBe(tip));

  it('sends every key the settings hold, the local server\'s address included', () => {
    expect(retryCredentials({ anthropic: { apiKey: 'sk-a' }, groq: { apiKey: '' }, ollama: { apiKey: 'http://127.0.0.1:11434' }, 'orvane-cloud': { apiKey: 'c', endpoint: 'e' } })).toEqual({
      anthropic: 'sk-a', ollama: 'http://127.0.0.1:11434', 'orvane-cloud': 'c',
    });
    expect(retryCredentials({})).toEqual({});
  });
});

describe('filters', () => {
  const overdue = item({ filename: 'a.md', created_at: (NOW - 50 * HOUR) / 1000, company: 'Acme', arbodienst: 'ArboNu' });
  const soon = item({ filename: 'b.md', created_at: NOW / 1000, deadline_hours: 20, company: 'Bakker', arbodienst: 'ArboNu' });
  const later = item({ filename: 'c.md', created_at: NOW / 1000, deadline_hours: 40, company: 'Zeeman', arbodienst: 'Gezond' });
  const none = item({ filename: 'd.md', company: 'Acme' });
  const all = [overdue, soon, later, none];
  const names = (list: InProgressItem[]) => list.map((i) => i.filename);

  it.each([
    [{ deadline: 'overdue' as const }, ['a.md']],
    [{ deadline: 'due24' as const }, ['a.md', 'b.md']],
    [{ deadline: 'due48' as const }, ['a.md', 'b.md', 'c.md']],
    [{ service: 'ArboNu' }, ['a.md', 'b.md']],
    [{ service: 'ArboNu', company: 'Bakker' }, ['b.md']],
    [{ company: 'Acme' }, ['a.md', 'd.md']],
    [{}, ['a.md', 'b.md', 'c.md', 'd.md']],
  ])('%j shows %j', (f, want) => expect(names(applyFilters(all, { ...NO_FILTERS, ...f }, NOW))).toEqual(want));

  it('offers the companies of the chosen service only, sorted', () => {
    expect(filterOptions(all, '', true)).toEqual({ services: ['ArboNu', 'Gezond'], companies: ['Acme', 'Bakker', 'Zeeman'], showOrganisations: true, showDeadline: true });
    expect(filterOptions(all, 'Gezond', true).companies).toEqual(['Zeeman']);
  });

  it.each([
    ['one company, no service', [item({ company: 'Acme' }), item({ company: 'Acme' })], false],
    ['two companies', [item({ company: 'Acme' }), item({ company: 'Bakker' })], true],
    ['a service', [item({ arbodienst: 'ArboNu' })], true],
  ])('organisation filters with %s', (_n, items, shown) => expect(filterOptions(items, '', true).showOrganisations).toBe(shown));

  it('offers the deadline filter only with tracking on and some deadline', () => {
    expect(filterOptions([none], '', true).showDeadline).toBe(false);
    expect(filterOptions([soon], '', false).showDeadline).toBe(false);
  });

  it.each([
    [3, 3, false, 'In progress · 3'],
    [1, 3, true, 'In progress · 1/3'],
  ])('heading of %i of %i (filtered %s)', (shown, total, f, text) => expect(headingText(shown, total, f)).toBe(text));
});

describe('the list', () => {
  const failed = item({ filename: '202603040905 Consultation.md', status: 'failed', error: 'Cancelled by user', can_retry: true, company: 'Acme', arbodienst: 'ArboNu', created_at: (NOW - 50 * HOUR) / 1000 });
  const stuck = item({ filename: '202603041000 Intake.md', status: 'failed', error: 'boom', can_retry: false });
  const running = item({ filename: '202603041100 Consultation.md', status: 'generating', created_at: NOW / 1000 });
  const opened: [unknown, string][] = [];
  const removed: string[] = [];
  const notices: [string, string | undefined][] = [];

  const show = (vaultPath: string | null = '/v') =>
    render(
      <InProgressList
        vaultPath={vaultPath}
        credentials={{ ollama: { apiKey: 'http://127.0.0.1:11434' }, groq: { apiKey: '' } }}
        onOpenReport={(ref, f) => opened.push([ref, f])}
        onRemoveReport={async (_ref, f) => void removed.push(f)}
        onNotify={(m, t) => void notices.push([m, t])}
        sickLeaveTracking
      />,
    );
  const settle = () => act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    vi.setSystemTime(NOW);
    calls.length = 0;
    script.answers = { get_in_progress_reports: () => [failed, stuck, running] };
    for (const l of [opened, removed, notices] as unknown[][]) l.length = 0;
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('shows each row with its texts and offers what its state allows', async () => {
    show();
    await settle();
    expect(screen.getByRole('heading', { name: 'In progress · 3' })).toBeTruthy();
    const rows = screen.getAllByRole('listitem');
    expect(rows[0].textContent).toContain('Jan Jansen · Acme');
    expect(rows[0].textContent).toContain('ArboNu');
    expect(rows[0].textContent).toContain('2026-03-04 09:05 Consultation · Episode_2026-01-02');
    expect(within(rows[0]).getByText('2h 0m overdue').getAttribute('title')).toBe('Due 2026-03-04 10:00');
    expect(within(rows[0]).getByText('Cancelled by user')).toBeTruthy();
    act(() => vi.advanceTimersByTime(60_000));
    expect(within(rows[0]).getByText('2h 1m overdue')).toBeTruthy();
    expect(within(rows[0]).getAllByRole('button').map((b) => b.getAttribute('aria-label') ?? 'open')).toEqual([
      'open', 'Retry generation', 'Remove from In Progress (deletes the stub file)',
    ]);
    expect(within(rows[1]).queryByRole('button', { name: 'Retry generation' })).toBeNull();
    expect(within(rows[2]).getByRole('button', { name: 'Force stop — drops the result if the LLM call eventually returns' })).toBeTruthy();

    fireEvent.click(within(rows[2]).getAllByRole('button')[0]);
    fireEvent.click(within(rows[1]).getAllByRole('button')[0]);
    expect(opened).toEqual([[{ patient: stuck.patient, specialty: stuck.specialty, episode: stuck.episode }, stuck.filename]]);
  });

  it('reloads on every update event and on a new vault, the default vault as null', async () => {
    const r = show('');
    await settle();
    expect(sent('get_in_progress_reports')).toEqual([{ vaultPath: null }]);
    script.answers.get_in_progress_reports = () => [running];
    act(() => __deliverForTests('report-generation-updated', { patient: running.patient }));
    await settle();
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    script.answers.get_in_progress_reports = () => {
      throw { type: 'IoError', message: 'gone' };
    };
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    r.rerender(
      <InProgressList vaultPath="/w" credentials={{}} onOpenReport={() => {}} onRemoveReport={() => {}} onNotify={() => {}} />,
    );
    await settle();
    expect(sent('get_in_progress_reports').at(-1)).toEqual({ vaultPath: '/w' });
    expect(screen.queryByRole('heading')).toBeNull();
    vi.restoreAllMocks();
  });

  it('retries with the credentials map, says why a retry failed, stops quietly and removes through the deletion', async () => {
    show();
    await settle();
    script.answers.retry_background_report_generation = () => {
      throw { type: 'ValidationError', message: 'No API key for groq' };
    };
    script.answers.cancel_background_report_generation = () => {
      throw { type: 'IoError', message: 'gone' };
    };
    fireEvent.click(screen.getByRole('button', { name: 'Retry generation' }));
    fireEvent.click(screen.getByRole('button', { name: 'Force stop — drops the result if the LLM call eventually returns' }));
    await settle();
    const job = { patient: failed.patient, episode: failed.episode, specialty: failed.specialty, filename: failed.filename, vaultPath: '/v' };
    expect(sent('retry_background_report_generation')).toEqual([{ ...job, credentials: { ollama: 'http://127.0.0.1:11434' } }]);
    expect(sent('cancel_background_report_generation')).toEqual([{ ...job, filename: running.filename }]);
    expect(notices).toEqual([['Retry failed: No API key for groq', 'error']]);

    const loads = sent('get_in_progress_reports').length;
    fireEvent.click(within(screen.getAllByRole('listitem')[1]).getByRole('button', { name: 'Remove from In Progress (deletes the stub file)' }));
    await settle();
    expect(removed).toEqual([stuck.filename]);
    expect(sent('get_in_progress_reports')).toHaveLength(loads + 1);
  });

  it('filters by deadline, hiding items without one, and counts what it shows', async () => {
    script.answers.get_in_progress_reports = () => [failed, stuck, item({ filename: 'x.md', created_at: NOW / 1000, deadline_hours: 72 })];
    show();
    await settle();
    fireEvent.change(screen.getByRole('combobox', { name: 'Filter by deadline' }), { target: { value: 'due24' } });
    expect(screen.getByRole('heading', { name: 'In progress · 1/3' })).toBeTruthy();
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
  });
});
