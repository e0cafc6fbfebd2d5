import { act, cleanup, fireEvent, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { calls, script, scriptedInvoke, sent } from '../support/scriptedBridge';

vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: scriptedInvoke }));

const { useFormPatientMemory, useMemoryFeature } = await import('../../src/memory/useMemory');
const { MemoryReviewDialog } = await import('../../src/memory/MemoryReviewDialog');
const { MemoryReviewList } = await import('../../src/memory/MemoryReviewList');
const { __deliverForTests } = await import('../../src/bridge');
type Proposal = import('../../src/memory/api').MemoryProposal;

const FOLDER = 'Jan de Vries (1980-02-03)';
const proposal = (over: Partial<Proposal> = {}): Proposal => ({
  status: 'ready', source_specialty: 'S', source_episode: 'E', source_report: 'a.md', report_date: '2026-01-01',
  company_name: '', proposed: '## Chronology\n- new', error: null, updated_at: 100, ...over,
});

let disk: Proposal | null;
const settings = {
  useCaseMemory: false,
  activeProfile: { id: 'p', name: 'P', provider: 'ollama', model: 'm', maxTokens: 1, temperature: 0 },
  activeApiKey: '',
  llm: { activeProfileId: 'p', credentials: {}, profiles: [] },
} as never;

afterEach(cleanup);

beforeEach(() => {
  calls.length = 0;
  disk = proposal();
  script.answers = {
    get_memory_proposal: () => disk,
    get_patient_memory: () => 'old memory',
    save_patient_memory: () => null,
    delete_memory_proposal: () => {
      disk = null;
      return null;
    },
  };
});

function setup() {
  const hook = renderHook(() => useMemoryFeature({ vaultPath: '/v', settings }));
  return { hook };
}

async function opened() {
  const s = setup();
  await act(() => s.hook.result.current.onSelectMemoryProposal(FOLDER));
  expect(s.hook.result.current.dialog.review).toEqual({ patient: FOLDER, current: 'old memory', proposal: proposal() });
  return s;
}

describe('the review', () => {
  it('approves: stores the edited text as it stands, removes the reviewed proposal and closes', async () => {
    const { hook } = await opened();
    await act(() => hook.result.current.dialog.onApprove('  edited\n'));
    expect(sent('save_patient_memory')).toEqual([{ patientName: FOLDER, content: '  edited\n', vaultPath: '/v' }]);
    expect(sent('delete_memory_proposal')).toHaveLength(1);
    expect(hook.result.current.dialog.review).toBeNull();
  });

  it.each([
    ['a newer proposal replaced it', () => proposal({ source_report: 'b.md', updated_at: 200 })],
    ['the proposal is already gone', () => null],
  ])('approve and skip remove nothing when %s, and the list loads again', async (_, replace) => {
    const { hook } = await opened();
    disk = replace();
    const before = hook.result.current.listReload;
    await act(() => hook.result.current.dialog.onApprove('text'));
    expect(sent('save_patient_memory')).toHaveLength(1);
    expect(hook.result.current.listReload).toBe(before + 1);
    disk = proposal();
    await act(() => hook.result.current.onSelectMemoryProposal(FOLDER));
    disk = replace();
    await act(async () => hook.result.current.dialog.onSkip());
    await waitFor(() => expect(hook.result.current.listReload).toBe(before + 2));
    expect(sent('delete_memory_proposal')).toEqual([]);
  });

  it('skip closes first and removes the proposal it showed', async () => {
    const { hook } = await opened();
    act(() => hook.result.current.dialog.onSkip());
    expect(hook.result.current.dialog.review).toBeNull();
    await waitFor(() => expect(sent('delete_memory_proposal')).toHaveLength(1));
  });

  it('a failed approval keeps the dialog open and says why', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    script.answers.save_patient_memory = () => {
      throw { type: 'FileReadError', message: 'disk full' };
    };
    const { hook } = await opened();
    await act(() => hook.result.current.dialog.onApprove('text'));
    expect(hook.result.current.dialog.error).toBe('Failed to save memory: disk full');
    expect(hook.result.current.dialog.review).not.toBeNull();
    expect(hook.result.current.dialog.saving).toBe(false);
    // Told in the dialog itself, not under its backdrop.
    render(<MemoryReviewDialog {...hook.result.current.dialog} />);
    const dialog = screen.getByRole('dialog', { name: 'Review person memory' });
    expect(within(dialog).getByRole('alert').textContent).toBe('Failed to save memory: disk full');
    // The next try starts without it; a skipped review forgets it.
    script.answers.save_patient_memory = () => null;
    await act(() => hook.result.current.dialog.onApprove('text'));
    expect(hook.result.current.dialog.error).toBeNull();
  });

  it('opens nothing without a proposal', async () => {
    disk = null;
    const { hook } = setup();
    await act(() => hook.result.current.onSelectMemoryProposal(FOLDER));
    expect(hook.result.current.dialog.review).toBeNull();
  });
});

describe('MemoryReviewDialog', () => {
  const base = { saving: false, error: null, onApprove: vi.fn(), onSkip: vi.fn(), onRetry: vi.fn() };

  it.each([
    ['synthesizing', proposal({ status: 'synthesizing', proposed: '' }), false, 'Still synthesizing this update'],
    ['saving', proposal(), true, 'Proposed memory (editable)'],
  ])('disables "Approve & save" while %s', (_, p, saving, text) => {
    render(<MemoryReviewDialog {...base} saving={saving} review={{ patient: FOLDER, current: null, proposal: p }} />);
    expect(screen.getByText(text, { exact: false })).toBeTruthy();
    expect((screen.getByRole('button', { name: /Approve & save/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('shows a failure with its error and Retry in place of Approve', () => {
    const onRetry = vi.fn();
    render(<MemoryReviewDialog {...base} onRetry={onRetry} review={{ patient: FOLDER, current: null, proposal: proposal({ status: 'failed', error: 'model down' }) }} />);
    expect(screen.getByText('This memory update failed to synthesize.')).toBeTruthy();
    expect(screen.getByText('model down')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Approve/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(onRetry).toHaveBeenCalled();
    expect(screen.getAllByRole('button', { name: 'Skip' }).map((b) => b.getAttribute('title'))).toEqual(["Skip (don't update memory)", null]);
  });

  it('names the person and keeps the earlier memory for reference', () => {
    render(<MemoryReviewDialog {...base} review={{ patient: FOLDER, current: 'earlier', proposal: proposal() }} />);
    expect(screen.getByText('Jan de Vries · AI-proposed — nothing is saved until you approve')).toBeTruthy();
    expect(screen.getByText('Previous memory (for reference)')).toBeTruthy();
  });
});

describe('Memory to review', () => {
  it('lists every status with its tag, loads again on the event and opens the clicked one', async () => {
    let list = [
      { patient: 'A (1)', ...proposal({ status: 'synthesizing' }) },
      { patient: 'B (2)', ...proposal({ status: 'failed' }) },
      { patient: 'C', ...proposal({ status: 'anything' }) },
    ];
    script.answers.list_memory_proposals = () => list;
    const onSelect = vi.fn();
    render(<MemoryReviewList vaultPath="/v" onSelectMemoryProposal={onSelect} />);
    await screen.findByText('Memory to review · 3');
    expect(screen.getAllByRole('button').map((b) => [b.textContent, b.getAttribute('title')])).toEqual([
      ['Aworking', 'Still synthesizing…'],
      ['Bfailed', 'Synthesis failed — click to retry'],
      ['Cready', 'Click to review the proposed memory update'],
    ]);
    fireEvent.click(screen.getByTitle('Synthesis failed — click to retry'));
    expect(onSelect).toHaveBeenCalledWith('B (2)');
    list = [];
    act(() => __deliverForTests('memory-proposal-updated', 'A (1)'));
    await waitFor(() => expect(screen.queryByText(/Memory to review/)).toBeNull());
  });
});

describe('the consultation form\'s memory', () => {
  it.each([
    [true, ' Jan de Vries ', '1980-02-03', 'old memory', [{ patientName: FOLDER, vaultPath: '/v' }]],
    [false, 'Jan de Vries', '1980-02-03', '', []],
    [true, 'Jan de Vries', ' ', '', []],
  ])('switch %s, name %j, date of birth %j fills %j', async (enabled, name, dateOfBirth, memory, reads) => {
    const onMemory = vi.fn();
    renderHook(() => useFormPatientMemory({ enabled, name, dateOfBirth, vaultPath: '/v', onMemory }));
    await waitFor(() => expect(onMemory).toHaveBeenLastCalledWith(memory));
    expect(sent('get_patient_memory')).toEqual(reads);
  });
});
