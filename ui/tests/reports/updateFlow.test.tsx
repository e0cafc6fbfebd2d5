// Writing back an opened report, releasing a draft and stopping a background job.
import { act, cleanup, renderHook } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emptyVaultAnswers } from '../privacy/fakeVault';
import { calls, script, scriptedInvoke, sent } from '../support/scriptedBridge';
import type { LlmSettings } from '../../src/defaults/productConfig';
import type { OverviewTarget } from '../../src/persons/usePersonOverview';
import type { GenerationJob } from '../../src/reports/useReportWorkspace';
import type { CurrentReport } from '../../src/vault/types';

vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: scriptedInvoke }));

const { useErrorLine, useReportWorkspace } = await import('../../src/reports/useReportWorkspace');

const llm: LlmSettings = {
  activeProfileId: 'p1',
  profiles: [{ id: 'p1', name: '', provider: 'ollama', model: 'llama3', maxTokens: 2000, temperature: 0.2 }],
  credentials: {},
};
const draft: CurrentReport = {
  patient: 'Jan (1980-02-03)', specialty: 'Occupational Medicine', episode: 'Episode_2026-01-02', filename: '202603040905 Consultation.md', status: 'ready_for_review',
};
const todo: CurrentReport = { patient: 'Jan (1980-02-03)', specialty: 'Occupational Medicine', episode: '', filename: 'todo.md' };
const fail = (message: string) => () => {
  throw { type: 'IoError', message };
};

const overviews: OverviewTarget[] = [];
const saved: [CurrentReport, string][] = [];
const todosChanged: string[] = [];
let refreshed = 0;

/** The to-do views' save of todo.md, as the root hands it over. */
const saveTodoFile = async (patient: string, content: string) => {
  await scriptedInvoke('save_todo_file', { patientName: patient, content, vaultPath: '/v' });
  todosChanged.push(patient);
};

function setup(open: CurrentReport, form = { date: '2026-03-09', companyName: 'Acme BV' }) {
  const h = renderHook(() => {
    const [current, setCurrent] = useState<CurrentReport | null>(open);
    const report = useReportWorkspace({
      vaultPath: '/v', errorLine: useErrorLine(), currentReport: current, setCurrentReport: setCurrent, formDetails: () => form, llm, sickLeaveTracking: true,
      openOverview: (t) => overviews.push(t), onReportSaved: (r, t) => void saved.push([r, t]),
      saveTodoFile, refresh: () => void refreshed++,
    });
    return { report, current };
  });
  act(() => h.result.current.report.showReport('Jan werkt bij Acme BV.', ''));
  act(() => h.result.current.report.setText('Jan werkt halve dagen bij Acme BV.'));
  return h;
}

beforeEach(() => {
  calls.length = 0;
  script.answers = {
    update_report_content: () => null,
    save_todo_file: () => null,
    release_report: () => null,
    generate_report: () => '{"hours_limitation":{"applies":true,"hours_per_day":4}}',
    update_report_work_capacity: () => null,
    ...emptyVaultAnswers(),
  };
  for (const list of [overviews, saved, todosChanged] as unknown[][]) list.length = 0;
  refreshed = 0;
});
afterEach(async () => {
  cleanup();
  await new Promise((r) => setTimeout(r, 50));
});

describe('updating an opened report', () => {
  it('writes the text, then opens the overview, starts the memory proposal and extracts with the form\'s company', async () => {
    const h = setup(draft);
    await act(async () => void (await h.result.current.report.updateReport()));
    expect(sent('update_report_content')).toEqual([
      { patient: draft.patient, episode: draft.episode, specialty: draft.specialty, filename: draft.filename, content: 'Jan werkt halve dagen bij Acme BV.', vaultPath: '/v' },
    ]);
    expect(overviews).toEqual([{ patient: draft.patient, specialty: draft.specialty, episode: draft.episode, openedFor: 'post-save' }]);
    await vi.waitFor(() => expect(sent('update_report_work_capacity')).toHaveLength(1));
    expect(saved).toEqual([[{ ...draft, companyName: 'Acme BV', reportDate: '2026-03-04' }, 'Jan werkt halve dagen bij Acme BV.']]);
    expect(sent('generate_report')[0].userPrompt).toBe('REPORT:\n[P001] werkt halve dagen bij [C001].');
    expect(sent('update_report_work_capacity')[0]).toMatchObject({ hoursLimitation: { applies: true, hours_per_day: 4 }, extractionModelProfile: 'ollama/llama3' });
  });

  it('writes the person\'s to-do file, known by its missing episode, and nothing follows', async () => {
    const h = setup({ ...todo, filename: 'notes.md' });
    let ok: boolean | undefined;
    await act(async () => void (ok = await h.result.current.report.updateReport()));
    expect(ok).toBe(true);
    expect(calls.map((c) => c.command)).toEqual(['save_todo_file']);
    expect(sent('save_todo_file')).toEqual([{ patientName: todo.patient, content: 'Jan werkt halve dagen bij Acme BV.', vaultPath: '/v' }]);
    expect(todosChanged).toEqual([todo.patient]);
    expect(overviews).toEqual([]);
    await new Promise((r) => setTimeout(r, 20));
    expect(saved).toEqual([]);
  });

  it.each([
    {
      what: "the date of its file name and its episode's organisation",
      open: draft,
      episode: { company_name: 'Bouw BV' },
      stored: { reportDate: '2026-03-04', companyName: 'Bouw BV' },
    },
    {
      what: "the form's date and organisation when neither its name nor its episode gives one",
      open: { ...draft, filename: 'Intake Consultation.md' },
      episode: null,
      stored: { reportDate: '2026-03-09', companyName: 'Acme BV' },
    },
  ])('hands the memory proposal the saved report with $what', async ({ open, episode, stored }) => {
    script.answers.get_episode_metadata = () => episode;
    const h = setup(open);
    await act(async () => void (await h.result.current.report.updateReport()));
    await vi.waitFor(() => expect(saved).toHaveLength(1));
    expect(saved[0][0]).toEqual({ ...open, ...stored });
  });

  it('writes a report named todo.md in an episode as a report', async () => {
    const h = setup({ ...draft, filename: 'todo.md', status: undefined });
    await act(async () => void (await h.result.current.report.updateReport()));
    expect(sent('update_report_content')).toHaveLength(1);
    expect(sent('save_todo_file')).toEqual([]);
  });

  it('shows the failure and follows nothing up', async () => {
    script.answers.update_report_content = fail('locked');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const h = setup(draft);
    let ok: boolean | undefined;
    await act(async () => void (ok = await h.result.current.report.updateReport()));
    expect(ok).toBe(false);
    expect(h.result.current.report.error).toBe('Failed to update: locked');
    expect(h.result.current.report.saveState).toBe('idle');
    expect(overviews).toEqual([]);
    vi.restoreAllMocks();
  });
});

describe('releasing and stopping', () => {
  it('releases a draft after writing its edits, and the banner goes', async () => {
    const h = setup(draft);
    await act(async () => void (await h.result.current.report.releaseReport()));
    expect(calls.map((c) => c.command).filter((c) => c === 'update_report_content' || c === 'release_report')).toEqual(['update_report_content', 'release_report']);
    const { status: _s, ...released } = draft;
    expect(h.result.current.current).toEqual(released);
  });

  it.each([
    { stopped: true, status: 'failed', refreshes: 1 },
    { stopped: false, status: 'generating', refreshes: 0 },
  ])('a force stop that answers $stopped leaves the report $status', async ({ stopped, status, refreshes }) => {
    const h = setup({ ...draft, status: 'generating' });
    const jobs: GenerationJob[] = [];
    await act(async () => void (await h.result.current.report.forceStopGeneration(async (j) => (jobs.push(j), stopped))));
    expect(jobs).toEqual([{ patient: draft.patient, specialty: draft.specialty, episode: draft.episode, filename: draft.filename, vaultPath: '/v' }]);
    expect(h.result.current.current?.status).toBe(status);
    expect(refreshed).toBe(refreshes);
  });
});
