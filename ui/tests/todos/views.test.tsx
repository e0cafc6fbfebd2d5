import { act, cleanup, fireEvent, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { calls, script, scriptedInvoke, sent } from '../support/scriptedBridge';

vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: scriptedInvoke }));

const { AddTodoDialog } = await import('../../src/todos/AddTodoDialog');
const { ReferralDialog } = await import('../../src/todos/ReferralDialog');
const { TodoMaintenanceSection } = await import('../../src/todos/TodoMaintenanceSection');
const { useTodoCounts, useTodoFeature } = await import('../../src/todos/useTodos');
type FeatureOptions = import('../../src/todos/useTodos').TodoFeatureOptions;

/** The to-do state as the root holds it: the counts and the feature over them. */
function useRootTodos(o: Omit<FeatureOptions, 'counts' | 'form'> & { persons: string[]; form?: FeatureOptions['form'] }) {
  const counts = useTodoCounts(o.vaultPath, o.persons);
  return { ...useTodoFeature({ ...o, form: o.form ?? {}, counts }), saveTodoFile: counts.saveTodoFile };
}
const { VaultIndexSidebar } = await import('../../src/shell/VaultIndexSidebar');
const { setPrivacyMode } = await import('../../src/privacy/guard');
type SidebarProps = import('../../src/shell/VaultIndexSidebar').VaultIndexSidebarProps;
const { sidebarHandlers } = await import('../support/sidebarHandlers');

afterEach(cleanup);
beforeEach(() => {
  calls.length = 0;
  script.answers = {};
  setPrivacyMode('protected');
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('AddTodoDialog', () => {
  const props = { isOpen: true, vaultPath: '/v', source: 'S / E / r.md', onClose: vi.fn(), onAdded: vi.fn() };

  it('stays disabled with its hint while no person is known', () => {
    render(<AddTodoDialog {...props} patientFolderName={null} />);
    expect(screen.getByText("Enter the person name + date of birth first — there's nowhere to save the to-do yet.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText('To-do'), { target: { value: 'call GP' } });
    expect((screen.getByRole('button', { name: 'Add to todo.md' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('warns and stays open when the write fails, then adds on a second try', async () => {
    let fail = true;
    script.answers.append_todo_to_file = () => {
      if (fail) throw { type: 'FileReadError', message: 'Permission denied' };
      return null;
    };
    const onAdded = vi.fn();
    const onClose = vi.fn();
    render(<AddTodoDialog {...props} onAdded={onAdded} onClose={onClose} patientFolderName="Jan (1)" />);
    fireEvent.change(screen.getByLabelText('To-do'), { target: { value: '  call GP ' } });
    fireEvent.keyDown(screen.getByLabelText('To-do'), { key: 'Enter' });
    expect((await screen.findByRole('alert')).textContent).toBe("Couldn't write the to-do to todo.md — Permission denied");
    expect(onClose).not.toHaveBeenCalled();
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Add to todo.md' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onAdded).toHaveBeenCalledWith('Jan (1)', 'call GP');
    expect(sent('append_todo_to_file').at(-1)).toEqual({ patientName: 'Jan (1)', text: 'call GP', source: 'S / E / r.md', vaultPath: '/v' });
  });
});

describe('ReferralDialog', () => {
  beforeEach(() => {
    script.answers.get_all_companies = () => [
      { name: 'Zorg BV', organization_type: 'referral' },
      { name: 'Acme', organization_type: 'client' },
    ];
    script.answers.get_company_metadata = () => ({
      name: 'Zorg BV',
      professionals: [{ id: '1', name: 'Dr. Bos', title: 'psychologist', person_id: 'x' }],
    });
    script.answers.ensure_organization_exists = () => true;
  });

  it('offers the organisation\'s professionals and builds the bullet from all three fields', async () => {
    script.answers.append_referral_to_todo = () => null;
    const onConfirm = vi.fn();
    render(<ReferralDialog isOpen vaultPath="/v" patientFolderName="Jan (1)" source="src" onClose={vi.fn()} onConfirm={onConfirm} onWarning={vi.fn()} />);
    fireEvent.change(screen.getByLabelText(/Reason \/ note/), { target: { value: 'Burnout' } });
    await waitFor(() => expect(sent('get_all_companies')).toHaveLength(1));
    fireEvent.change(screen.getByLabelText('Refer to (organisation) — optional'), { target: { value: 'Zorg BV' } });
    const select = await screen.findByLabelText('Specific professional — optional');
    expect(within(select).getAllByRole('option').map((o) => o.textContent)).toEqual(['— none —', 'Dr. Bos (psychologist) — from vault']);
    fireEvent.change(select, { target: { value: 'Dr. Bos' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add to session' }));
    await waitFor(() => expect(onConfirm).toHaveBeenCalledWith('- [ ] Burnout → **Zorg BV** (Dr. Bos)', true));
    expect(sent('append_referral_to_todo')).toEqual([{ patientName: 'Jan (1)', bullet: 'Burnout → **Zorg BV** (Dr. Bos)', source: 'src', vaultPath: '/v' }]);
    expect(sent('ensure_organization_exists')).toEqual([]);
  });

  it('adds a new organisation, and still hands over the bullet with a warning when todo.md refuses it', async () => {
    script.answers.append_referral_to_todo = () => {
      throw { type: 'FileReadError', message: 'read-only' };
    };
    const onConfirm = vi.fn();
    const onWarning = vi.fn();
    render(<ReferralDialog isOpen vaultPath="/v" patientFolderName="Jan (1)" source={null} onClose={vi.fn()} onConfirm={onConfirm} onWarning={onWarning} />);
    await waitFor(() => expect(sent('get_all_companies')).toHaveLength(1));
    fireEvent.change(screen.getByLabelText(/Reason \/ note/), { target: { value: 'Back pain' } });
    fireEvent.change(screen.getByLabelText('Refer to (organisation) — optional'), { target: { value: 'Fysio Noord ' } });
    expect(screen.getByText('Will be added to the vault as a new Healthcare organisation.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add to session' }));
    await waitFor(() => expect(onConfirm).toHaveBeenCalledWith('- [ ] Back pain → **Fysio Noord**', false));
    expect(sent('ensure_organization_exists')).toEqual([{ name: 'Fysio Noord', organizationType: 'referral', vaultPath: '/v' }]);
    expect(onWarning).toHaveBeenCalledWith("Couldn't write the referral to todo.md — read-only. It was added to the report only.");
  });
});

describe('the root\'s to-do state', () => {
  it('counts each person, keeps only counts above zero and a failure as zero', async () => {
    script.answers.count_open_todos = (a) => ({ 'A (1)': 2, 'B (2)': 0 })[a.patientName as string] ?? Promise.reject('x');
    script.answers.count_open_referrals = (a) => (a.patientName === 'B (2)' ? 1 : 0);
    const opts = { vaultPath: '/v', currentReport: null, setCurrentReport: vi.fn(), screenText: '', setScreenText: vi.fn(), showDocument: vi.fn(), onWarning: vi.fn() };
    const { result, rerender } = renderHook((p: { persons: string[] }) => useRootTodos({ ...opts, persons: p.persons }), {
      initialProps: { persons: ['A (1)', 'B (2)', 'C (3)'] },
    });
    await waitFor(() => expect(result.current.todoCounts).toEqual({ 'A (1)': 2 }));
    expect(result.current.referralCounts).toEqual({ 'B (2)': 1 });
    rerender({ persons: [] });
    await waitFor(() => expect(result.current.todoCounts).toEqual({}));
  });

  it('opens todo.md as a report without an episode, and refreshes the person\'s counts after a save', async () => {
    script.answers.read_todo_file = () => null;
    script.answers.save_todo_file = () => null;
    script.answers.count_open_todos = () => 1;
    script.answers.count_open_referrals = () => 0;
    const setCurrentReport = vi.fn();
    const showDocument = vi.fn();
    const { result } = renderHook(() =>
      useRootTodos({ vaultPath: '/v', persons: [], currentReport: null, setCurrentReport, screenText: '', setScreenText: vi.fn(), showDocument, onWarning: vi.fn() }),
    );
    await act(() => result.current.onOpenTodoFile('Jan (1)'));
    expect(showDocument).toHaveBeenCalledWith('# Todos - Jan\n\n- [ ] \n');
    expect(setCurrentReport).toHaveBeenCalledWith({ patient: 'Jan (1)', specialty: '', episode: '', filename: 'todo.md' });
    expect(sent('save_todo_file')).toEqual([]);
    await act(() => result.current.saveTodoFile('Jan (1)', '# Todos - Jan\n\n- [ ] x\n'));
    await waitFor(() => expect(result.current.todoCounts).toEqual({ 'Jan (1)': 1 }));
  });

  it('names the consultation form\'s person as the dialogs\' folder while no report is open, and writes the referral to it', async () => {
    script.answers.append_referral_to_todo = () => null;
    script.answers.count_open_referrals = () => 1;
    const form = { patient_name: 'Jan Jansen', date_of_birth: '1980-01-02', date: '2024-03-01', first_sick_day_date: '', is_preventative: false };
    const { result } = renderHook(() =>
      useRootTodos({ vaultPath: null, persons: [], form, currentReport: null, setCurrentReport: vi.fn(), screenText: '', setScreenText: vi.fn(), showDocument: vi.fn(), onWarning: vi.fn() }),
    );
    expect(result.current.dialogs.todo.patientFolderName).toBe('Jan Jansen (1980-01-02)');
    expect(result.current.dialogs.referral.source).toBe('Occupational Medicine / Episode_2024-03-01 / 20240301 Consultation.md');
    await act(() => result.current.dialogs.referral.onConfirm('- [ ] X', true));
    await waitFor(() => expect(result.current.referralCounts).toEqual({ 'Jan Jansen (1980-01-02)': 1 }));
  });

  it('writes a referral into the text on screen and shows the file again when todo.md is on screen unedited', async () => {
    let file: string | null = '# Todos - Jan\n';
    script.answers.read_todo_file = () => file;
    script.answers.count_open_referrals = () => 1;
    const setScreenText = vi.fn();
    const todo = { patient: 'Jan (1)', specialty: '', episode: '', filename: 'todo.md' };
    const { result, rerender } = renderHook((p: { screen: string; report: typeof todo | null }) =>
      useRootTodos({ vaultPath: '/v', persons: [], currentReport: p.report, setCurrentReport: vi.fn(), screenText: p.screen, setScreenText, showDocument: vi.fn(), onWarning: vi.fn() }),
      { initialProps: { screen: 'Report', report: null as typeof todo | null } },
    );
    await act(() => result.current.dialogs.referral.onConfirm('- [ ] X', false));
    expect(setScreenText).toHaveBeenLastCalledWith('Report\n\n## Referrals\n- [ ] X\n');
    await act(() => result.current.onOpenTodoFile('Jan (1)'));
    rerender({ screen: '# Todos - Jan\n', report: todo });
    file = '# Todos - Jan\n\n## Referrals\n- [ ] X *(from: Occupational Medicine /  / todo.md)*\n';
    result.current.dialogs.referral.onConfirm('- [ ] X', true);
    await waitFor(() => expect(setScreenText).toHaveBeenLastCalledWith(file));
  });
});

describe('the sidebar\'s to-do entries', () => {
  it('lists todo.md and the open referrals first under an expanded person; both open the file', () => {
    const onOpenTodoFile = vi.fn();
    const props = {
      ...sidebarHandlers(),
      filteredVaultIndex: { 'Jan (1)': { specialties: {} }, 'Piet (2)': { specialties: {} } },
      searchQuery: '', setSearchQuery: vi.fn(), expandedPersons: new Set(['Jan (1)', 'Piet (2)']), expandedSpecialties: new Set<string>(),
      expandedEpisodes: new Set<string>(), expandedCases: new Set<string>(), togglePerson: vi.fn(), toggleSpecialty: vi.fn(), toggleEpisode: vi.fn(),
      toggleCase: vi.fn(), collapseAll: vi.fn(), currentReport: null, vaultPath: null, onRefresh: vi.fn(), onSelectVaultFolder: vi.fn(),
      onEditCase: vi.fn(), onDeleteCase: vi.fn(), todoCounts: { 'Jan (1)': 3 }, referralCounts: { 'Jan (1)': 1 }, onOpenTodoFile,
    } as SidebarProps;
    render(<VaultIndexSidebar {...props} />);
    const rows = screen.getAllByRole('treeitem').map((r) => [r.getAttribute('aria-label'), r.querySelector('.vi-count')?.getAttribute('data-count') ?? null]);
    expect(rows).toEqual([
      ['Jan', null],
      ['todo.md', '3 open'],
      ['Referrals', '1 open'],
      ['Piet', null],
      ['todo.md', null],
    ]);
    fireEvent.click(screen.getAllByRole('treeitem', { name: 'Referrals' })[0]);
    fireEvent.click(screen.getAllByRole('treeitem', { name: 'todo.md' })[1]);
    expect(onOpenTodoFile.mock.calls).toEqual([['Jan (1)'], ['Piet (2)']]);
  });
});

describe('TodoMaintenanceSection', () => {
  const items = [
    { patientFolder: 'Jan de Vries (1)', patientName: 'Jan de Vries', line: '- [ ] Ask Jan de Vries about Acme', text: 'Ask Jan de Vries about Acme', date: '2026-01-01', isReferral: false },
    { patientFolder: 'Piet (2)', patientName: 'Piet', line: '- [ ] Refer', text: 'Refer', date: null, isReferral: true },
  ];
  const llm = {
    activeProfileId: 'p',
    profiles: [{ id: 'p', name: 'P', provider: 'ollama', model: 'm', maxTokens: 10, temperature: 0 }],
    credentials: { ollama: { apiKey: 'http://127.0.0.1:1' } },
  };

  it('scans, has the model flag items with the names as codes, and completes only the visible selected ones', async () => {
    let scans = 0;
    script.answers.scan_all_open_todos = () => (scans++ === 0 ? items : []);
    script.answers.get_all_companies = () => [{ name: 'Acme' }, { name: ' ' }];
    // The guard reads each listed person's record: these hold nothing beyond their folders' names.
    script.answers.get_patient_metadata = () => ({});
    script.answers.generate_report = () => '<think>x</think>[{"index": 0, "reason": "[P001] is waiting on [C001]"}, {"index": 9}]';
    script.answers.bulk_complete_todos = () => 1;
    render(<TodoMaintenanceSection llm={llm} vaultPath="/v" />);
    fireEvent.click(screen.getByRole('button', { name: 'Scan open to-dos' }));
    await screen.findByText('2 of 2 selected');
    fireEvent.click(screen.getByRole('button', { name: /AI review/ }));
    await screen.findByText('AI flagged 2 items to keep open (de-selected below). Review before applying.');
    expect(sent('get_patient_metadata').map((a) => a.patient)).toEqual(['Jan de Vries (1)', 'Piet (2)']);
    const [args] = sent('generate_report');
    expect(args.userPrompt).toBe('0. Ask [P001] about [C001]\n1. Refer');
    expect(screen.getByText('AI: Jan de Vries is waiting on Acme')).toBeTruthy();
    expect(screen.getByText('1 of 2 selected')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Mark 1 selected done' }));
    await screen.findByText('No open to-dos found across the vault.');
    expect(sent('bulk_complete_todos')).toEqual([{ items: [{ patientFolder: 'Piet (2)', line: '- [ ] Refer' }], vaultPath: '/v' }]);
  });

  it('asks for a key before any review', async () => {
    script.answers.scan_all_open_todos = () => items;
    render(<TodoMaintenanceSection llm={{ ...llm, credentials: {} }} vaultPath="/v" />);
    fireEvent.click(screen.getByRole('button', { name: 'Scan open to-dos' }));
    fireEvent.click(await screen.findByRole('button', { name: /AI review/ }));
    expect(screen.getByText('Add an API key for the active profile in Settings → API Keys to use AI review.')).toBeTruthy();
    expect(sent('generate_report')).toEqual([]);
  });
});
