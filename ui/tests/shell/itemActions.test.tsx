// The sidebar's item actions over the real vault store and report workspace, with a fake bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answers, calls, resetBridge, sent } from '../fakeBridge';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import type { ConfirmRequest } from '../../src/shared/confirm';
import type { Modal, ModalKind, ModalOf } from '../../src/shell/modals';
import { useItemActions } from '../../src/shell/useItemActions';
import { useBareReportWorkspace } from '../support/reportWorkspace';
import { useVaultIndexStore } from '../../src/vault/useVaultIndexStore';
import type { VaultIndex } from '../../src/vault/types';

vi.mock('../../src/bridge', async (orig) => ({ ...(await orig<object>()), invoke: (await import('../fakeBridge')).invoke }));

const jose = 'José García (1970-02-03)';
const om = 'Occupational Medicine';
const ep = 'Episode_2024-03-01';
const index: VaultIndex = {
  [jose]: { specialties: { [om]: { type: 'episodes', episodes: { [ep]: { files: ['202403011430 Intake.md'] } } }, Psychology: { type: 'episodes', episodes: {} } } },
};
const ref = { patient: jose, specialty: om, episode: ep };
const fail = (message: string) => () => {
  throw { type: 'IoError', message };
};

let answer = true;
const confirms: ConfirmRequest[] = [];
const toasts: [string, string | undefined][] = [];
let modals: Modal[] = [];
const closed: ModalKind[] = [];
const formDates: string[] = [];
const renames: [string, string, string, string][] = [];

function setup() {
  return renderHook(() => {
    const vault = useVaultIndexStore({ vaultPath: '/v', onError: (m) => toasts.push([m, 'error']) });
    const report = useBareReportWorkspace('/v', vault.currentReport, vault.setCurrentReport);
    const items = useItemActions({
      vaultPath: '/v',
      vault,
      report,
      refresh: vault.refreshVault,
      showToast: (m, t) => toasts.push([m, t]),
      confirm: async (r) => {
        confirms.push(r);
        return answer;
      },
      openModal: (m) => (modals = [...modals.filter((x) => x.kind !== m.kind), m]),
      closeModal: (k) => closed.push(k),
      setFormDate: (d) => formDates.push(d),
      onReportOpened: () => {},
      onEpisodeRenamed: (...names) => renames.push(names),
    });
    return { vault, report, items };
  });
}
const modal = <K extends ModalKind>(kind: K) => modals.find((m): m is ModalOf<K> => m.kind === kind)!;

/** Opens the Intake report so that the handlers have an open report to follow. */
async function withOpenReport() {
  const h = setup();
  await act(() => h.result.current.items.openReport(ref, '202403011430 Intake.md'));
  expect(h.result.current.vault.currentReport).toEqual({ ...ref, filename: '202403011430 Intake.md' });
  return h;
}

beforeEach(() => {
  resetBridge();
  confirms.length = toasts.length = closed.length = formDates.length = 0;
  modals = [];
  answer = true;
  Object.assign(answers, {
    get_vault_index: () => index,
    get_report_content: () => '<think>plan</think>\n# Intake\nBack pain.',
    get_in_progress_reports: () => [],
  });
});
afterEach(cleanup);

describe('opening a report', () => {
  it('shows the body, keeps the reasoning apart and sets the form date from the file name', async () => {
    const h = await withOpenReport();
    expect(h.result.current.report.text).toBe('# Intake\nBack pain.');
    expect(h.result.current.report.thinking).toBe('plan');
    expect(formDates).toEqual(['2024-03-01']);
    expect(sent('get_report_content')).toEqual([{ ...ref, filename: '202403011430 Intake.md', vaultPath: '/v' }]);
  });

  it('names a failure in the error line and leaves the form date of an undated name alone', async () => {
    answers.get_report_content = fail('unreadable');
    const h = setup();
    await act(() => h.result.current.items.openReport(ref, 'Letter.md'));
    expect(h.result.current.report.error).toBe('Failed to load report: unreadable');
    expect(formDates).toEqual([]);
  });

  it('asks before dropping unsaved edits, and stays on them when told no', async () => {
    const h = await withOpenReport();
    act(() => h.result.current.report.setText('# Intake\nEdited.'));
    answer = false;
    await act(() => h.result.current.items.openReport(ref, 'Other.md'));
    expect(confirms.at(-1)).toMatchObject({ title: 'Discard unsaved changes?', confirmLabel: 'Discard changes' });
    expect(h.result.current.report.text).toBe('# Intake\nEdited.');
    expect(sent('get_report_content')).toHaveLength(1);
  });
});

describe('deleting', () => {
  it('a report: cancelling resolves false and calls nothing; confirming deletes and empties the panel of the open one', async () => {
    answers.delete_vault_file = () => null;
    const h = await withOpenReport();
    answer = false;
    let outcome: boolean | undefined;
    await act(async () => void (outcome = await h.result.current.items.deleteReport(ref, '202403011430 Intake.md')));
    expect(outcome).toBe(false);
    expect(sent('delete_vault_file')).toEqual([]);
    expect(confirms[0]).toEqual({
      title: 'Delete report?',
      message: 'Delete "202403011430 Intake.md"? This action cannot be undone.',
      confirmLabel: 'Delete',
      cancelLabel: 'Cancel',
      variant: 'danger',
    });
    answer = true;
    await act(async () => void (outcome = await h.result.current.items.deleteReport(ref, '202403011430 Intake.md')));
    expect(outcome).toBe(true);
    expect(h.result.current.report.text).toBe('');
    expect(h.result.current.vault.currentReport).toBeNull();
  });

  it.each([
    {
      what: 'person',
      run: (i: ReturnType<typeof setup>['result']['current']['items']) => i.deletePerson(jose),
      command: 'delete_patient',
      args: { patient: jose, vaultPath: '/v' },
      request: {
        title: 'Delete person?',
        message: `This deletes ${jose} and everything filed under them — every episode, report and todo. It cannot be undone.`,
        confirmLabel: 'Delete everything',
        variant: 'danger',
      },
      failure: "Couldn't delete the person — locked",
    },
    {
      what: 'episode',
      run: (i: ReturnType<typeof setup>['result']['current']['items']) => i.deleteEpisode(ref),
      command: 'delete_episode',
      args: { patient: jose, episode: ep, specialty: om, vaultPath: '/v' },
      request: {
        title: 'Delete episode?',
        message: `This deletes ${ep} and every report inside it. It cannot be undone.`,
        confirmLabel: 'Delete episode',
        variant: 'danger',
      },
      failure: "Couldn't delete the episode — locked",
    },
  ])('a $what: names it, calls $command, closes the open report inside it, and says why it failed', async ({ run, command, args, request, failure }) => {
    const h = await withOpenReport();
    answers[command] = () => null;
    await act(() => run(h.result.current.items));
    expect(confirms.at(-1)).toEqual(request);
    expect(sent(command)).toEqual([args]);
    expect(h.result.current.vault.currentReport).toBeNull();
    expect(h.result.current.report.text).toBe('');

    answers[command] = fail('locked');
    await act(() => run(h.result.current.items));
    expect(toasts.at(-1)).toEqual([failure, 'error']);
  });

  it('nothing when the confirmation is cancelled', async () => {
    const h = setup();
    answer = false;
    await act(() => h.result.current.items.deletePerson(jose));
    await act(() => h.result.current.items.deleteEpisode(ref));
    expect(calls.filter((c) => c.command.startsWith('delete_'))).toEqual([]);
  });
});

describe('closing and reopening', () => {
  it('closes with the trimmed date and the open report follows the new folder name', async () => {
    answers.close_episode = () => `${ep}_2024-06-01`;
    const h = await withOpenReport();
    act(() => h.result.current.items.closeEpisode(ref));
    const before = sent('get_vault_index').length;
    await act(async () => modal('closeEpisode').onConfirm(' 2024-06-01 '));
    expect(sent('close_episode')).toEqual([{ ...ref, closedDate: '2024-06-01', vaultPath: '/v' }]);
    expect(h.result.current.vault.currentReport?.episode).toBe(`${ep}_2024-06-01`);
    await waitFor(() => expect(sent('get_vault_index').length).toBe(before + 1));
  });

  it('a failed close says why, keeps the report where it was and reloads the tree', async () => {
    answers.close_episode = fail('already closed');
    const h = await withOpenReport();
    act(() => h.result.current.items.closeEpisode(ref));
    const before = sent('get_vault_index').length;
    await act(async () => modal('closeEpisode').onConfirm('2024-06-01'));
    expect(toasts.at(-1)).toEqual(["Couldn't close the episode — already closed", 'error']);
    expect(h.result.current.vault.currentReport?.episode).toBe(ep);
    await waitFor(() => expect(sent('get_vault_index').length).toBe(before + 1));
  });

  it('reopens after a plain confirmation', async () => {
    const closedName = `${ep}_2024-06-01`;
    answers.reopen_episode = () => ep;
    const h = setup();
    await act(() => h.result.current.items.reopenEpisode({ ...ref, episode: closedName }));
    expect(confirms[0]).toEqual({
      title: 'Reopen episode?',
      message: 'The episode moves back to active, so new sessions can be added to it.',
      confirmLabel: 'Reopen',
    });
    expect(sent('reopen_episode')).toEqual([{ ...ref, episode: closedName, vaultPath: '/v' }]);
  });
});

describe('moving', () => {
  it('a report: the open one follows to its new domain and episode and the dialog closes', async () => {
    answers.move_report = () => null;
    const h = await withOpenReport();
    act(() => h.result.current.items.moveReport(ref, '202403011430 Intake.md'));
    expect(modal('moveItem').target).toEqual({ kind: 'report', patient: jose, fromSpecialty: om, fromEpisode: ep, filename: '202403011430 Intake.md' });
    await act(async () => {
      modal('moveItem').onConfirm({ toSpecialty: 'Psychology', toEpisode: 'Episode_2024-02-01' });
      await waitFor(() => expect(closed).toEqual(['moveItem']));
    });
    expect(sent('move_report')).toEqual([
      { patient: jose, fromSpecialty: om, fromEpisode: ep, toSpecialty: 'Psychology', toEpisode: 'Episode_2024-02-01', filename: '202403011430 Intake.md', vaultPath: '/v' },
    ]);
    expect(h.result.current.vault.currentReport).toEqual({ patient: jose, specialty: 'Psychology', episode: 'Episode_2024-02-01', filename: '202403011430 Intake.md' });
  });

  it('an episode that fails to move keeps the dialog open, says the message and reloads the tree', async () => {
    answers.move_episode = fail('Target exists');
    const h = await withOpenReport();
    act(() => h.result.current.items.moveEpisode(ref));
    const before = sent('get_vault_index').length;
    await act(async () => {
      modal('moveItem').onConfirm({ toSpecialty: 'Psychology' });
      await waitFor(() => expect(toasts.at(-1)).toEqual(["Couldn't move that item — Target exists", 'error']));
    });
    expect(sent('move_episode')).toEqual([{ patient: jose, fromSpecialty: om, toSpecialty: 'Psychology', episode: ep, vaultPath: '/v' }]);
    expect(closed).toEqual([]);
    expect(h.result.current.vault.currentReport?.specialty).toBe(om);
    await waitFor(() => expect(sent('get_vault_index').length).toBe(before + 1));
  });
});

describe('new episode', () => {
  it('names the folder after the date and makes the date its first sick day', async () => {
    answers.save_episode_metadata = () => null;
    const h = setup();
    act(() => h.result.current.items.newEpisode(jose, om));
    await act(async () => modal('newEpisode').onConfirm(' 2024-07-01 '));
    expect(sent('save_episode_metadata')).toEqual([
      { patient: jose, episode: 'Episode_2024-07-01', specialty: om, firstSickDayDate: '2024-07-01', isPreventative: false, patientInfo: '', personId: null, companyName: null, vaultPath: '/v' },
    ]);
  });

  it('refuses a date whose folder exists instead of overwriting its record', async () => {
    answers.save_episode_metadata = () => null;
    const h = setup();
    act(() => h.result.current.items.newEpisode(jose, om));
    await act(async () => modal('newEpisode').onConfirm('2024-03-01'));
    expect(sent('save_episode_metadata')).toEqual([]);
    expect(toasts.at(-1)).toEqual(["Couldn't create the episode — An episode folder named 'Episode_2024-03-01' already exists", 'error']);
  });
});

describe('editing an episode', () => {
  it('follows a renamed folder with the open report, and tells the consultation form every rename', async () => {
    renames.length = 0;
    const h = await withOpenReport();
    act(() => h.result.current.items.editEpisode(ref));
    act(() => modal('editEpisode').onEpisodeRenamed(jose, om, ep, 'Episode_2024-03-04'));
    expect(h.result.current.vault.currentReport?.episode).toBe('Episode_2024-03-04');
    act(() => modal('editEpisode').onEpisodeRenamed(jose, 'Psychology', 'Episode_2024-03-04', 'X'));
    expect(h.result.current.vault.currentReport?.episode).toBe('Episode_2024-03-04');
    expect(renames).toEqual([
      [jose, om, ep, 'Episode_2024-03-04'],
      [jose, 'Psychology', 'Episode_2024-03-04', 'X'],
    ]);
  });
});

describe('renaming a report', () => {
  it.each([
    { typed: '', calls: 0 },
    { typed: '202403011430 Intake.md', calls: 0 },
    { typed: ' Intake v2.md ', calls: 1 },
  ])('"$typed" renames $calls time(s)', async ({ typed, calls: n }) => {
    answers.rename_vault_file = () => null;
    const h = setup();
    act(() => h.result.current.items.renameReport(ref, '202403011430 Intake.md'));
    await act(async () => modal('renameReport').onConfirm(typed));
    expect(sent('rename_vault_file')).toHaveLength(n);
    if (n) expect(sent('rename_vault_file')[0]).toMatchObject({ oldFilename: '202403011430 Intake.md', newFilename: 'Intake v2.md' });
  });

  it('reloads the tree after a failed rename too', async () => {
    answers.rename_vault_file = fail('exists');
    const h = setup();
    await waitFor(() => expect(sent('get_vault_index').length).toBe(1));
    act(() => h.result.current.items.renameReport(ref, 'a.md'));
    await act(async () => modal('renameReport').onConfirm('b.md'));
    expect(toasts.at(-1)).toEqual(['Rename failed: exists', 'error']);
    expect(sent('get_vault_index').length).toBe(2);
  });
});

describe('loading the previous session', () => {
  it.each([
    { selected: null, note: 'x', details: '', result: null, error: 'Select an episode first to load its previous session.' },
    { selected: { patient: jose, episode: ep }, note: null, details: '', result: null, error: 'No previous session found in this episode.' },
    { selected: { patient: jose, episode: ep }, note: '  Last time: rest. \n', details: '  ', result: 'Last time: rest.', error: null },
    { selected: { patient: jose, episode: ep }, note: 'Last time: rest.', details: 'Knee.', result: 'Knee.\n\nLast time: rest.', error: null },
  ])('with $selected and note $note gives $result', async ({ selected, note, details, result, error }) => {
    answers.get_latest_consultation_context = () => note;
    const h = setup();
    let out: string | null = 'unset';
    await act(async () => void (out = await h.result.current.items.loadPreviousSession(selected, details)));
    expect(out).toBe(result);
    expect(h.result.current.report.error).toBe(error);
  });
});

describe('updating the open report', () => {
  it('writes the text to the report, and the person\'s to-do file through its own command', async () => {
    answers.update_report_content = () => null;
    answers.save_todo_file = () => null;
    const h = await withOpenReport();
    act(() => h.result.current.report.setText('# Intake\nEdited.'));
    let ok: boolean | undefined;
    await act(async () => void (ok = await h.result.current.report.updateReport()));
    expect(ok).toBe(true);
    expect(sent('update_report_content')).toEqual([{ ...ref, filename: '202403011430 Intake.md', content: '# Intake\nEdited.', vaultPath: '/v' }]);
    expect(h.result.current.report.saveState).toBe('saved');
    expect(h.result.current.report.dirty).toBe(false);

    act(() => h.result.current.vault.setCurrentReport({ patient: jose, specialty: om, episode: '', filename: 'todo.md' }));
    await act(async () => void (await h.result.current.report.updateReport()));
    expect(sent('save_todo_file')).toEqual([{ patientName: jose, content: '# Intake\nEdited.', vaultPath: '/v' }]);
    expect(sent('update_report_content')).toHaveLength(1);
  });

  it('releases a draft only after its edits are written, and says which step failed', async () => {
    answers.get_in_progress_reports = () => [{ ...ref, filename: '202403011430 Intake.md', status: 'ready_for_review' }];
    answers.update_report_content = fail('disk full');
    answers.release_report = () => null;
    const g = setup();
    await act(() => g.result.current.items.openReport(ref, '202403011430 Intake.md'));
    expect(g.result.current.vault.currentReport?.status).toBe('ready_for_review');
    await act(async () => void (await g.result.current.report.releaseReport()));
    expect(sent('release_report')).toEqual([]);
    expect(g.result.current.report.error).toBe('Failed to update: disk full');

    answers.update_report_content = () => null;
    answers.release_report = fail('not a draft');
    await act(async () => void (await g.result.current.report.releaseReport()));
    expect(g.result.current.report.error).toBe('Failed to release report: not a draft');
    expect(g.result.current.vault.currentReport?.status).toBe('ready_for_review');

    answers.release_report = () => null;
    await act(async () => void (await g.result.current.report.releaseReport()));
    expect(g.result.current.vault.currentReport).toEqual({ ...ref, filename: '202403011430 Intake.md' });
  });
});
