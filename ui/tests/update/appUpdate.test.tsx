import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { invoke } from '../../src/bridge';
import { FIRST_CHECK_DELAY_MS, useAppUpdate, type AppUpdate } from '../../src/update/useAppUpdate';
import { UpdateBanners, useCheckErrorDismissal } from '../../src/update/UpdateBanners';
import { UpdatesSection } from '../../src/update/UpdatesSection';

vi.mock('../../src/bridge', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const found = { rid: 7, version: '0.4.0', currentVersion: '0.3.11' };

/** Answers each command from a queue of outcomes per command name. */
type Outcomes = Partial<Record<string, Array<{ ok: unknown } | { fail: unknown }>>>;
function answer(outcomes: Outcomes) {
  invokeMock.mockImplementation(async (cmd: string) => {
    const next = outcomes[cmd]?.shift();
    if (!next) throw new Error(`unexpected ${cmd}`);
    if ('fail' in next) throw next.fail;
    return next.ok as never;
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-15T10:00:00Z'));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  invokeMock.mockReset();
});


describe('useAppUpdate check', () => {
  it('checks once, 3 s after start', async () => {
    answer({ 'plugin:updater|check': [{ ok: null }] });
    const { result } = renderHook(() => useAppUpdate());
    expect(result.current.checkStatus).toBe('idle');
    await act(async () => vi.advanceTimersByTime(FIRST_CHECK_DELAY_MS - 1));
    expect(invokeMock).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(invokeMock).toHaveBeenCalledTimes(1);
    expect(result.current.checkStatus).toBe('up-to-date');
    await act(async () => vi.advanceTimersByTime(60 * 60 * 1000));
    expect(invokeMock).toHaveBeenCalledTimes(1);
  });

  it('drops the first check when the interface goes away earlier', async () => {
    const { unmount } = renderHook(() => useAppUpdate());
    unmount();
    await act(async () => vi.advanceTimersByTime(FIRST_CHECK_DELAY_MS));
    expect(invokeMock).not.toHaveBeenCalled();
  });

  it.each([
    {
      name: 'an update found',
      outcome: { ok: found },
      state: { updateAvailable: true, updateVersion: '0.4.0', checkStatus: 'available', checkError: null },
    },
    {
      name: 'no update',
      outcome: { ok: null },
      state: { updateAvailable: false, updateVersion: '', checkStatus: 'up-to-date', checkError: null },
    },
    {
      name: 'a refusal text of the bridge',
      outcome: { fail: 'Command plugin:updater|check not found' },
      state: { updateAvailable: false, checkStatus: 'error', checkError: 'Command plugin:updater|check not found' },
    },
    {
      name: 'an exception',
      outcome: { fail: new Error('manifest unreachable') },
      state: { checkStatus: 'error', checkError: 'manifest unreachable' },
    },
  ])('settles on $name and stamps the time', async ({ outcome, state }) => {
    answer({ 'plugin:updater|check': [outcome] });
    const { result } = renderHook(() => useAppUpdate());
    await act(() => result.current.checkForUpdate());
    expect(result.current).toMatchObject({ ...state, lastCheckedAt: '2026-12-15T10:00:00.000Z' });
  });

  it('is "checking" while it runs, keeping the last failure until a success clears it', async () => {
    let release!: (v: unknown) => void;
    answer({ 'plugin:updater|check': [{ fail: 'offline' }] });
    const { result } = renderHook(() => useAppUpdate());
    await act(() => result.current.checkForUpdate());
    expect(console.warn).toHaveBeenCalledWith('Update check failed:', 'offline');
    invokeMock.mockImplementation(() => new Promise((ok) => (release = ok)));
    let pending!: Promise<void>;
    act(() => void (pending = result.current.checkForUpdate()));
    expect(result.current).toMatchObject({ checkStatus: 'checking', checkError: 'offline' });
    vi.setSystemTime(new Date('2026-12-15T10:05:00Z'));
    await act(async () => {
      release(found);
      await pending;
    });
    expect(result.current).toMatchObject({ checkStatus: 'available', checkError: null, lastCheckedAt: '2026-12-15T10:05:00.000Z' });
  });

  it('tells a missing connection from other failures, and who asked for the check', async () => {
    const unreachable = 'Network error: Could not resolve host: updates.example';
    answer({ 'plugin:updater|check': [{ fail: unreachable }, { fail: unreachable }, { fail: 'Signature mismatch' }, { ok: null }] });
    const { result } = renderHook(() => useAppUpdate());
    await act(async () => vi.advanceTimersByTime(FIRST_CHECK_DELAY_MS));
    expect(result.current).toMatchObject({ checkError: unreachable, offline: true, askedByUser: false });
    expect(console.warn).toHaveBeenCalledWith('Update check failed:', unreachable);
    await act(() => result.current.checkForUpdate());
    expect(result.current).toMatchObject({ offline: true, askedByUser: true });
    await act(() => result.current.checkForUpdate());
    expect(result.current).toMatchObject({ checkError: 'Signature mismatch', offline: false });
    await act(() => result.current.checkForUpdate());
    expect(result.current).toMatchObject({ checkError: null, offline: false, checkStatus: 'up-to-date' });
  });

  it('keeps a found update when a later check fails', async () => {
    answer({ 'plugin:updater|check': [{ ok: found }, { fail: 'offline' }] });
    const { result } = renderHook(() => useAppUpdate());
    await act(() => result.current.checkForUpdate());
    await act(() => result.current.checkForUpdate());
    expect(result.current).toMatchObject({ updateAvailable: true, updateVersion: '0.4.0', checkStatus: 'error' });
  });
});

describe('useAppUpdate install', () => {
  it('installs the update of the fresh check, then restarts', async () => {
    answer({
      'plugin:updater|check': [{ ok: { ...found, rid: 9 } }],
      'plugin:updater|download_and_install': [{ ok: null }],
      'plugin:process|restart': [{ ok: null }],
    });
    const { result } = renderHook(() => useAppUpdate());
    await act(() => result.current.installUpdate());
    expect(invokeMock.mock.calls).toEqual([
      ['plugin:updater|check'],
      ['plugin:updater|download_and_install', { rid: 9 }],
      ['plugin:process|restart'],
    ]);
    expect(result.current.updating).toBe(true);
  });

  it.each<{ step: string; outcomes: Outcomes }>([
    { step: 'the fresh check', outcomes: { 'plugin:updater|check': [{ fail: 'offline' }] } },
    {
      step: 'the download',
      outcomes: { 'plugin:updater|check': [{ ok: found }], 'plugin:updater|download_and_install': [{ fail: 'bad signature' }] },
    },
  ])('a failure of $step is logged and re-enables the button', async ({ outcomes }) => {
    answer(outcomes);
    const { result } = renderHook(() => useAppUpdate());
    await act(() => result.current.installUpdate());
    expect(result.current.updating).toBe(false);
    expect(console.error).toHaveBeenCalledWith('Update failed:', expect.anything());
    expect(invokeMock).not.toHaveBeenCalledWith('plugin:process|restart');
  });

  it('leaves "Updating..." when the fresh check finds nothing to install', async () => {
    answer({ 'plugin:updater|check': [{ ok: found }, { ok: null }] });
    const { result } = renderHook(() => useAppUpdate());
    await act(() => result.current.checkForUpdate());
    vi.setSystemTime(new Date('2026-12-15T11:00:00Z'));
    await act(() => result.current.installUpdate());
    expect(result.current).toMatchObject({
      updating: false,
      updateAvailable: false,
      checkStatus: 'up-to-date',
      lastCheckedAt: '2026-12-15T11:00:00.000Z',
    });
    expect(invokeMock).not.toHaveBeenCalledWith('plugin:updater|download_and_install', expect.anything());
  });
});

function fakeUpdate(over: Partial<AppUpdate> = {}): AppUpdate {
  return {
    updateAvailable: false,
    updateVersion: '',
    updating: false,
    checkStatus: 'idle',
    checkError: null,
    lastCheckedAt: null,
    offline: false,
    askedByUser: false,
    checkForUpdate: vi.fn(async () => {}),
    installUpdate: vi.fn(async () => {}),
    ...over,
  };
}

describe('update banners', () => {
  it.each([
    { name: 'nothing while idle', update: {}, dismissed: false, text: null },
    {
      name: 'the blue banner',
      update: { updateAvailable: true, updateVersion: '0.4.0', checkError: 'old failure' },
      dismissed: false,
      text: 'Orvane Vault v0.4.0 is available.Install & Restart',
    },
    {
      name: 'the blue banner while updating',
      update: { updateAvailable: true, updateVersion: '0.4.0', updating: true },
      dismissed: false,
      text: 'Orvane Vault v0.4.0 is available.Updating...',
    },
    { name: 'the amber banner', update: { checkError: 'offline' }, dismissed: false, text: 'Could not check for updates: offlineRetry✕' },
    {
      name: 'the amber banner while retrying',
      update: { checkError: 'offline', checkStatus: 'checking' as const },
      dismissed: false,
      text: 'Could not check for updates: offlineRetrying…✕',
    },
    { name: 'nothing once dismissed', update: { checkError: 'offline' }, dismissed: true, text: null },
    { name: 'nothing for a start-up check without a connection', update: { checkError: 'Network error: x', offline: true }, dismissed: false, text: null },
    {
      name: 'the missing connection in words when the user asked',
      update: { checkError: 'Network error: x', offline: true, askedByUser: true },
      dismissed: false,
      text: 'No connection — could not check for updates.Retry✕',
    },
  ])('$name', ({ update, dismissed, text }) => {
    const { container } = render(<UpdateBanners update={fakeUpdate(update)} errorDismissed={dismissed} onDismissError={() => {}} />);
    expect(container.textContent || null).toBe(text);
    // Inside the header's column, so its text lines up with the header's.
    if (text) expect(container.querySelector('.banner > .banner-inner')).not.toBeNull();
  });
});

describe('Updates section', () => {
  it.each([
    { status: 'checking' as const, line: 'Checking for updates…', button: 'Checking…' },
    { status: 'up-to-date' as const, line: "You're on the latest version.", button: 'Check now' },
    { status: 'error' as const, line: 'Check failed: offline', button: 'Check now' },
    { status: 'error' as const, offline: true, line: 'No connection — could not check for updates.', button: 'Check now' },
  ])('shows "$line" for $status', ({ status, offline = false, line, button }) => {
    render(<UpdatesSection appVersion="0.3.11" update={fakeUpdate({ checkStatus: status, offline, checkError: status === 'error' ? 'offline' : null })} />);
    expect(screen.getByText((_, el) => el?.classList.contains('update-status') === true).textContent).toBe(line);
    const check = screen.getByRole('button', { name: button }) as HTMLButtonElement;
    expect(check.disabled).toBe(status === 'checking');
  });

  it('offers the install only while an update is available, and locks both while updating', () => {
    const update = fakeUpdate({ updateAvailable: true, updateVersion: '0.4.0', checkStatus: 'available', updating: true, lastCheckedAt: '2026-12-15T10:00:00.000Z' });
    render(<UpdatesSection appVersion={null} update={update} />);
    expect(screen.getByText('unknown')).toBeTruthy();
    expect(screen.getByText('v0.4.0 is available.')).toBeTruthy();
    expect(screen.getByText(/^Last checked: /)).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Check now' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Installing…' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('runs a check from "Check now"', () => {
    const update = fakeUpdate({ checkStatus: 'up-to-date' });
    render(<UpdatesSection appVersion="0.3.11" update={update} />);
    fireEvent.click(screen.getByRole('button', { name: 'Check now' }));
    expect(update.checkForUpdate).toHaveBeenCalled();
    expect(screen.queryByRole('button', { name: /Install/ })).toBeNull();
  });
});

describe('check-failure dismissal', () => {
  it('comes back with the next failed check, even with the same text', () => {
    const failed = (at: string) => ({ checkStatus: 'error' as const, lastCheckedAt: at });
    const { result, rerender } = renderHook(({ update }) => useCheckErrorDismissal(update), {
      initialProps: { update: failed('2026-12-15T10:00:00.000Z') as Pick<AppUpdate, 'checkStatus' | 'lastCheckedAt'> },
    });
    act(() => result.current.dismiss());
    expect(result.current.dismissed).toBe(true);
    rerender({ update: { checkStatus: 'checking', lastCheckedAt: '2026-12-15T10:00:00.000Z' } });
    expect(result.current.dismissed).toBe(true);
    rerender({ update: failed('2026-12-15T10:05:00.000Z') });
    expect(result.current.dismissed).toBe(false);
  });
});

describe('Retry on the check-failure banner', () => {
  it('keeps the banner, disabled and reading "Retrying…", until the check ends', async () => {
    let release!: (v: unknown) => void;
    answer({ 'plugin:updater|check': [{ fail: 'Signature mismatch' }] });
    function Banner() {
      const update = useAppUpdate();
      return <UpdateBanners update={update} errorDismissed={false} onDismissError={() => {}} />;
    }
    const { container } = render(<Banner />);
    await act(async () => vi.advanceTimersByTime(FIRST_CHECK_DELAY_MS));
    invokeMock.mockImplementation(() => new Promise((ok) => (release = ok)));
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    const retrying = screen.getByRole('button', { name: 'Retrying…' }) as HTMLButtonElement;
    expect(retrying.disabled).toBe(true);
    expect(container.textContent).toContain('Could not check for updates: Signature mismatch');
    await act(async () => release(null));
    expect(container.textContent).toBe('');
  });
});
