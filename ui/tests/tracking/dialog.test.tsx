// The health dialog and the time log over a scripted bridge: which commands
// they send, what they show of the answers, and what a failure leaves on screen.
process.env.TZ = 'Europe/Amsterdam';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { entryIdAtDropPoint } from '../../src/tracking/dropPoint';
import { HealthTrackingDialog, type HealthTrackingDialogProps } from '../../src/tracking/HealthTrackingDialog';
import { TimeTrackingDialog } from '../../src/tracking/TimeTrackingDialog';
import type { TrackingEntry, TrackingFile } from '../../src/tracking/types';

type Answer = (args: Record<string, unknown>) => unknown;
const calls: { command: string; args: Record<string, unknown> }[] = [];
let answers: Record<string, Answer> = {};

vi.mock('../../src/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/bridge')>()),
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const answer = answers[command];
    if (!answer) throw { type: 'FileNotFound', message: `no ${command}` };
    return answer(args);
  },
}));

const sent = (command: string) => calls.filter((c) => c.command === command).map((c) => c.args);
const entry = (over: Partial<TrackingEntry>): TrackingEntry => ({
  id: 'trk_1', date: '2025-03-29', time: null, kind: 'note', title: 'Note', detail: '', reportPath: null, attachments: [],
  data: null, createdAt: 1, updatedAt: 1, ...over,
});
const fileOf = (entries: TrackingEntry[]): TrackingFile => ({ entries, medications: [], medicationsConfirmedAt: null });
const target = { patient: 'José García (1975-04-12)', specialty: 'Occupational Medicine', episode: 'Episode_2025-01-01' };

function renderHealth(over: Partial<HealthTrackingDialogProps> = {}) {
  const onNotify = vi.fn();
  const onAttachmentHandled = vi.fn();
  const props: HealthTrackingDialogProps = {
    isOpen: true, vaultPath: '/v', target, pendingAttachment: null, onAttachmentHandled, onClose: () => {}, onNotify, ...over,
  };
  const view = render(<HealthTrackingDialog {...props} />);
  return { ...view, onNotify, onAttachmentHandled, props, rerenderWith: (p: Partial<HealthTrackingDialogProps>) => view.rerender(<HealthTrackingDialog {...props} {...p} />) };
}

beforeAll(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2025-03-29T10:00:00+01:00'));
});
afterAll(() => vi.useRealTimers());
afterEach(() => {
  cleanup();
  calls.length = 0;
  answers = {};
});

describe('HealthTrackingDialog', () => {
  it('without an episode says so and calls nothing', () => {
    renderHealth({ target: null });
    expect(screen.getByText('No episode selected.')).toBeTruthy();
    expect(calls).toEqual([]);
  });

  it('shows only the newest target of two overlapping loads', async () => {
    let releaseOld!: (f: TrackingFile) => void;
    answers.get_tracking_data = (args) =>
      args.episode === 'Old' ? new Promise<TrackingFile>((r) => (releaseOld = r)) : fileOf([entry({ title: 'New episode entry' })]);
    const view = renderHealth({ target: { ...target, episode: 'Old' } });
    view.rerenderWith({ target });
    await screen.findByText('New episode entry');
    await act(async () => releaseOld(fileOf([entry({ id: 'trk_old', title: 'Old episode entry' })])));
    expect(screen.queryByText('Old episode entry')).toBeNull();
    expect(sent('get_tracking_data')[0]).toEqual({ ...target, episode: 'Old', vaultPath: '/v' });
  });

  it('orders the timeline and names the untimed entry of the next day as next up', async () => {
    answers.get_tracking_data = () =>
      fileOf([
        entry({ id: 'a', date: '2025-04-02', time: '09:30', title: 'Timed', kind: 'appointment' }),
        entry({ id: 'b', date: '2025-04-02', title: 'Untimed', kind: 'call' }),
        entry({ id: 'c', date: '2025-03-29', title: 'Today thing', kind: 'mystery' }),
        entry({ id: 'd', date: '2025-02-31', title: 'Odd date' }),
        entry({ id: 'e', date: '2025-03-28', title: 'Asked', kind: 'question', data: { answered: true, answer: 'Soon', category: 'General' } }),
      ]);
    renderHealth();
    const next = await screen.findByText('Next up');
    expect(next.parentElement!.textContent).toBe('Next upUntimed — Wednesday 2 April (in 4 days)');
    const cards = [...document.querySelectorAll('[data-tracking-entry]')].map((c) => c.getAttribute('data-tracking-entry'));
    expect(cards).toEqual(['a', 'b', 'c', 'e', 'd']);
    expect(screen.getByText('Coming up')).toBeTruthy();
    expect(screen.getByText('Already happened')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Today' }).textContent).toBe('Today');
    expect(screen.getByRole('heading', { name: '2025-02-31' }).textContent).toBe('2025-02-31');
    expect(screen.getByRole('img', { name: 'mystery' })).toBeTruthy();
    expect(screen.getByText('Answered: Soon')).toBeTruthy();
  });

  it('announces a failed change, keeps the editor open and reads the file again', async () => {
    const user = userEvent.setup();
    const stored = entry({ title: 'Scan', time: '08:00' });
    answers.get_tracking_data = () => fileOf([stored]);
    answers.update_tracking_entry = () => {
      throw { type: 'ValidationError', message: 'Entry not found: trk_1' };
    };
    const { onNotify } = renderHealth();
    await user.click(await screen.findByRole('button', { name: 'Edit this entry' }));
    await user.clear(screen.getByLabelText('Time (optional)'));
    await user.click(screen.getByRole('button', { name: 'Save changes' }));
    await waitFor(() => expect(onNotify).toHaveBeenCalledWith('Entry not found: trk_1', 'error'));
    expect(sent('update_tracking_entry')[0]).toMatchObject({ entryId: 'trk_1', time: '', title: 'Scan', detail: '' });
    expect(sent('update_tracking_entry')[0]).not.toHaveProperty('attachments');
    await waitFor(() => expect(sent('get_tracking_data')).toHaveLength(2));
    expect(screen.getByRole('button', { name: 'Save changes' })).toBeTruthy();
  });

  it('attaches dropped files once, and refuses an entry that is gone', async () => {
    answers.get_tracking_data = () => fileOf([entry({ title: 'MRI', attachments: ['old.pdf'] })]);
    answers.upload_episode_attachment = (a) => `stored-${String(a.sourcePath).split('/').pop()}`;
    answers.update_tracking_entry = (a) => entry({ title: 'MRI', attachments: a.attachments as string[] });
    const view = renderHealth();
    await screen.findByText('MRI');
    const drop = { entryId: 'trk_1', paths: ['/in/a.pdf', 'C:\\in\\b.png'] };
    view.rerenderWith({ pendingAttachment: drop });
    await waitFor(() => expect(view.onNotify).toHaveBeenCalledWith('Attached 2 files to "MRI"', 'success'));
    expect(sent('update_tracking_entry')[0].attachments).toEqual(['old.pdf', 'stored-a.pdf', 'stored-C:\\in\\b.png']);
    expect(view.onAttachmentHandled).toHaveBeenCalledTimes(1);

    view.rerenderWith({ pendingAttachment: null });
    view.rerenderWith({ pendingAttachment: { ...drop } });
    await waitFor(() => expect(view.onNotify).toHaveBeenCalledWith('That file is already attached to this entry', 'info'));
    expect(sent('upload_episode_attachment')).toHaveLength(2);

    view.rerenderWith({ pendingAttachment: { entryId: 'trk_gone', paths: ['/in/c.pdf'] } });
    await waitFor(() => expect(view.onNotify).toHaveBeenCalledWith('That timeline entry no longer exists', 'error'));
    expect(sent('upload_episode_attachment')).toHaveLength(2);
  });

  it('gathers failed uploads into one warning with the file names', async () => {
    answers.get_tracking_data = () => fileOf([entry({ title: 'MRI' })]);
    answers.upload_episode_attachment = (a) => {
      if (String(a.sourcePath).endsWith('bad.exe')) throw { type: 'ValidationError', message: 'not allowed' };
      return 'ok.pdf';
    };
    answers.update_tracking_entry = (a) => entry({ attachments: a.attachments as string[] });
    const view = renderHealth();
    await screen.findByText('MRI');
    view.rerenderWith({ pendingAttachment: { entryId: 'trk_1', paths: ['/in/ok.pdf', '/in/bad.exe'] } });
    await waitFor(() => expect(view.onNotify).toHaveBeenCalledWith('Attached 1. Problems: bad.exe: not allowed', 'warning'));
  });

  it('drops the answer of a change to an episode no longer shown', async () => {
    const user = userEvent.setup();
    let release!: (e: TrackingEntry) => void;
    answers.get_tracking_data = (a) => fileOf(a.episode === 'Other' ? [] : [entry({ title: 'First' })]);
    answers.add_tracking_entry = () => new Promise<TrackingEntry>((r) => (release = r));
    const view = renderHealth();
    await screen.findByText('First');
    await user.click(screen.getByRole('button', { name: 'Add to the timeline' }));
    await user.type(screen.getByLabelText('What is it?'), 'Late');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    view.rerenderWith({ target: { ...target, episode: 'Other' } });
    await screen.findByText('Nothing on the timeline yet.');
    await act(async () => release(entry({ id: 'trk_late', title: 'Late' })));
    expect(document.querySelector('[data-tracking-entry="trk_late"]')).toBeNull();
  });
});

describe('entryIdAtDropPoint', () => {
  it.each([
    [2, { x: 200, y: 100 }, [100, 50]],
    [1, { x: 200, y: 100 }, [200, 100]],
    [0, { x: 200, y: 100 }, [200, 100]],
  ])('at ratio %d looks at the point in page pixels', (ratio, position, want) => {
    document.body.innerHTML = '<div data-tracking-entry="trk_9"><span id="inner">x</span></div>';
    const seen: number[][] = [];
    const doc = { elementFromPoint: (x: number, y: number) => (seen.push([x, y]), document.getElementById('inner')) } as unknown as Document;
    vi.stubGlobal('devicePixelRatio', ratio);
    expect(entryIdAtDropPoint(position, doc)).toBe('trk_9');
    expect(seen).toEqual([want]);
    expect(entryIdAtDropPoint(undefined, doc)).toBeNull();
    vi.unstubAllGlobals();
  });
});

describe('TimeTrackingDialog', () => {
  it('sends the typed time without a company once the scope is back to private, and keeps the minutes after a failure', async () => {
    const user = userEvent.setup();
    answers.get_time_entries = () => [];
    answers.get_all_companies = () => [{ name: 'Acme' }];
    answers.get_all_persons_summary = () => [];
    let fail = true;
    answers.add_time_entry = (a) => {
      if (fail) throw { type: 'FileWriteError', message: 'disk full' };
      return { id: 'time_1', createdAt: 1, ...a };
    };
    const onNotify = vi.fn();
    render(<TimeTrackingDialog isOpen vaultPath="" onClose={() => {}} onNotify={onNotify} />);
    const dialog = screen.getByRole('dialog', { name: 'Time tracking' });
    await within(dialog).findByText('Nothing tracked yet — add your first entry above.');
    await user.type(within(dialog).getByLabelText('Minutes'), '90');
    expect(within(dialog).getByRole('group', { name: 'Quick durations' }).querySelector('[aria-pressed="true"]')).toBeNull();
    await user.click(within(dialog).getByRole('button', { name: 'A company' }));
    expect((within(dialog).getByRole('button', { name: 'Add time' }) as HTMLButtonElement).disabled).toBe(true);
    await user.click(within(dialog).getByRole('button', { name: 'Just for me' }));
    await user.click(within(dialog).getByRole('button', { name: 'Add time' }));
    await waitFor(() => expect(onNotify).toHaveBeenCalledWith("Couldn't add time — disk full", 'error'));
    expect((within(dialog).getByLabelText('Minutes') as HTMLInputElement).value).toBe('90');
    fail = false;
    await user.click(within(dialog).getByRole('button', { name: 'Add time' }));
    await waitFor(() => expect(onNotify).toHaveBeenCalledWith('Added 1 h 30 min', 'success'));
    expect(sent('add_time_entry').at(-1)).toEqual({
      date: '2025-03-29', minutes: 90, scope: 'private', companyName: null, personName: null, note: '', vaultPath: null,
    });
    expect(within(dialog).getByText('1 h 30 min — Just for me')).toBeTruthy();
    expect(within(dialog).getByTestId('total-today').textContent).toContain('1 h 30 min');
  });
});
