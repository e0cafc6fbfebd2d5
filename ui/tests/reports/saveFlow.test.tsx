// The save flow over the real report workspace, with a scripted bridge recording every command.
import { act, cleanup, renderHook } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emptyVaultAnswers } from '../privacy/fakeVault';
import { calls, script, scriptedInvoke, sent } from '../support/scriptedBridge';
import type { LlmSettings } from '../../src/defaults/productConfig';
import type { OverviewTarget } from '../../src/persons/usePersonOverview';
import type { FormData } from '../../src/prompts/formData';
import { setPrivacyMode } from '../../src/privacy/guard';
import type { ConfirmRequest } from '../../src/shared/confirm';
import type { CurrentReport } from '../../src/vault/types';

vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: scriptedInvoke }));

const { useBareReportWorkspace } = await import('../support/reportWorkspace');
const { useSaveFlow } = await import('../../src/reports/useSaveFlow');

const om = 'Occupational Medicine';
const folder = 'Jan Jansen (1980-02-03)';
const episode = 'Episode_2026-01-02';
const stored = '202603040905 Consultation.md';
const takePath = '/tmp/orvane_recording_take.webm';
const llm: LlmSettings = {
  activeProfileId: 'p1',
  profiles: [{ id: 'p1', name: 'Snel', provider: 'ollama', model: 'llama3', maxTokens: 2000, temperature: 0.2 }],
  credentials: { ollama: { apiKey: 'http://127.0.0.1:11434' } },
};
const stamp = { module: 'core', promptHash: 'sha256:abc', modelProfile: 'Snel (ollama/llama3)' };
const sickForm: FormData = {
  patient_name: 'Jan Jansen', date_of_birth: '1980-02-03', date: '2026-03-04', first_sick_day_date: '2026-01-02',
  is_preventative: false, company_name: ' Acme BV ', case_details: '  knie ', appointment_datetime: '', transcription: ' Het gesprek. ',
};
const fail = (message: string) => () => {
  throw { type: 'IoError', message };
};

let confirmAnswer = true;
const confirms: ConfirmRequest[] = [];
const overviews: OverviewTarget[] = [];
const savedReports: [CurrentReport, string][] = [];
const notices: [string, string | undefined][] = [];
const take: string[] = [];

function happyBridge() {
  script.answers = {
    create_private_consultation: () => 'Private 2026-03-04 0900',
    save_recording_to_vault: () => `/v/${folder}/${om}/${episode}/Recordings/202603040905 Consultation.webm`,
    save_report: () => stored,
    extract_todos_to_file: () => 1,
    get_episode_metadata: () => ({ patient_info: 'Nachtdienst', person_id: 'p-1', company_name: 'Oud BV' }),
    save_episode_metadata: () => null,
    ensure_organization_exists: () => true,
    link_patient_to_company: () => null,
    generate_report: () => '{"limitations":[{"description":"Niet tillen"}]}',
    update_report_work_capacity: () => null,
    ...emptyVaultAnswers(),
  };
}

function setup(form: FormData = sickForm, opts: { recording?: string | null; text?: string } = {}) {
  const h = renderHook(() => {
    const [current, setCurrent] = useState<CurrentReport | null>(null);
    const [formData, setFormData] = useState(form);
    const report = useBareReportWorkspace('/v', current, setCurrent);
    const flow = useSaveFlow({
      report, formData, updateForm: (c) => setFormData((f) => ({ ...f, ...c })), specialty: om, generationStamp: stamp, vaultPath: '/v', setCurrentReport: setCurrent,
      recording: {
        path: opts.recording === undefined ? takePath : opts.recording,
        onSaved: () => take.push('saved'),
        onFailed: () => take.push('failed'),
      },
      refresh: () => void calls.push({ command: '(refresh)', args: {} }),
      confirm: async (r) => (confirms.push(r), confirmAnswer),
      openOverview: (t) => overviews.push(t),
      onReportSaved: (r, t) => void savedReports.push([r, t]),
      notify: (m, t) => void notices.push([m, t]),
      sickLeaveTracking: true,
      llm,
    });
    return { report, flow, current, formData };
  });
  act(() => h.result.current.report.setText(opts.text ?? '# Consult\nJan werkt halve dagen.'));
  return h;
}

async function save(h: ReturnType<typeof setup>, how: 'start' | 'proceed' = 'start') {
  let ok: boolean | undefined;
  await act(async () => void (ok = await h.result.current.flow[how === 'start' ? 'startSaveToVault' : 'proceedSaveToVault']()));
  return ok;
}
// The extraction reads the person's names for the privacy guard, then asks the model and stores.
const EXTRACTION = ['get_patient_metadata', 'get_all_companies', 'generate_report', 'update_report_work_capacity'];
// The flow's own commands; the extraction it starts runs beside them.
const commands = () => calls.map((c) => c.command).filter((c) => !EXTRACTION.includes(c));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(new Date(2026, 2, 4, 9, 5));
  calls.length = 0;
  happyBridge();
  confirmAnswer = true;
  for (const list of [confirms, overviews, savedReports, notices, take] as unknown[][]) list.length = 0;
  setPrivacyMode('protected');
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  // The extraction runs on after a save; it must not reach the next test.
  await new Promise((r) => setTimeout(r, 100));
  vi.restoreAllMocks();
});

describe('saving a new consultation report', () => {
  it('runs every step in order with its arguments, then shows "saved" for 1500 ms', async () => {
    const h = setup();
    expect(await save(h)).toBe(true);
    expect(commands()).toEqual([
      'save_recording_to_vault', 'save_report', 'extract_todos_to_file', 'get_episode_metadata', 'save_episode_metadata',
      'ensure_organization_exists', 'link_patient_to_company', '(refresh)',
    ]);
    expect(sent('save_recording_to_vault')).toEqual([
      { sourcePath: takePath, patientFolder: folder, episodeName: episode, specialty: om, vaultPath: '/v', targetFilename: '202603040905 Consultation', transcript: 'Het gesprek.' },
    ]);
    const text = '# Consult\nJan werkt halve dagen.';
    expect(sent('save_report')).toEqual([
      {
        title: 'Episode_2026-01-02 - Consultation 2026-03-04', content: text, reportType: 'consultation', patientName: folder,
        episodeName: episode, specialty: om, vaultPath: '/v', reportDate: '2026-03-04', recordingFilename: '202603040905 Consultation.webm',
        appointmentDatetime: null, caseDetails: 'knie', module: 'core', promptHash: 'sha256:abc', modelProfile: 'Snel (ollama/llama3)',
      },
    ]);
    expect(sent('extract_todos_to_file')).toEqual([
      { patientName: folder, episodeName: episode, specialty: om, reportFilename: stored, content: text, vaultPath: '/v' },
    ]);
    expect(sent('save_episode_metadata')[0]).toMatchObject({
      patient: folder, episode, specialty: om, firstSickDayDate: '2026-01-02', isPreventative: false,
      patientInfo: 'Nachtdienst', personId: 'p-1', companyName: 'Acme BV', vaultPath: '/v',
    });
    expect(sent('ensure_organization_exists')[0]).toMatchObject({ name: 'Acme BV', organizationType: 'client' });
    expect(sent('link_patient_to_company')).toEqual([{ patient: folder, companyName: 'Acme BV', vaultPath: '/v' }]);

    const report = { patient: folder, specialty: om, episode, filename: stored };
    expect(h.result.current.current).toEqual(report);
    expect(overviews).toEqual([{ patient: folder, specialty: om, episode, openedFor: 'post-save' }]);
    expect(take).toEqual(['saved']);
    expect(h.result.current.report.dirty).toBe(false);
    expect(h.result.current.report.saveState).toBe('saved');
    act(() => vi.advanceTimersByTime(1499));
    expect(h.result.current.report.saveState).toBe('saved');
    act(() => vi.advanceTimersByTime(1));
    expect(h.result.current.report.saveState).toBe('idle');

    await vi.waitFor(() => expect(sent('update_report_work_capacity')).toHaveLength(1));
    expect(savedReports).toEqual([[{ ...report, reportDate: '2026-03-04', companyName: 'Acme BV' }, text]]);
    expect(sent('update_report_work_capacity')[0]).toMatchObject({ ...report, limitations: [{ description: 'Niet tillen' }] });
  });

  it.each([
    { step: 'save_report', ran: ['save_recording_to_vault', 'save_report'], error: 'disk full', ok: false },
    { step: 'extract_todos_to_file', ran: 'all', error: null, ok: true },
    { step: 'get_episode_metadata', ran: ['save_recording_to_vault', 'save_report', 'extract_todos_to_file', 'get_episode_metadata'], error: 'disk full', ok: false },
    { step: 'save_episode_metadata', ran: ['save_recording_to_vault', 'save_report', 'extract_todos_to_file', 'get_episode_metadata', 'save_episode_metadata'], error: 'disk full', ok: false },
    {
      step: 'ensure_organization_exists',
      ran: ['save_recording_to_vault', 'save_report', 'extract_todos_to_file', 'get_episode_metadata', 'save_episode_metadata', 'ensure_organization_exists'],
      error: 'disk full', ok: false,
    },
    {
      step: 'link_patient_to_company',
      ran: ['save_recording_to_vault', 'save_report', 'extract_todos_to_file', 'get_episode_metadata', 'save_episode_metadata', 'ensure_organization_exists', 'link_patient_to_company'],
      error: 'disk full', ok: false,
    },
    { step: 'generate_report', ran: 'all', error: null, ok: true },
    { step: 'update_report_work_capacity', ran: 'all', error: null, ok: true },
  ])('a failing $step: ok $ok, error line $error', async ({ step, ran, error, ok }) => {
    script.answers[step] = fail('disk full');
    const h = setup();
    expect(await save(h)).toBe(ok);
    const all = ['save_recording_to_vault', 'save_report', 'extract_todos_to_file', 'get_episode_metadata', 'save_episode_metadata', 'ensure_organization_exists', 'link_patient_to_company', '(refresh)'];
    expect(commands()).toEqual(ran === 'all' ? all : ran);
    expect(h.result.current.report.error).toBe(error);
    expect(h.result.current.report.saveState).toBe(ok ? 'saved' : 'idle');
    expect(h.result.current.current).toEqual(ok ? { patient: folder, specialty: om, episode, filename: stored } : null);
    if (!ok) expect(console.error).toHaveBeenCalledWith('Save failed:', { type: 'IoError', message: 'disk full' });
    if (step === 'extract_todos_to_file') expect(console.error).toHaveBeenCalledWith('Failed to extract todos:', expect.anything());
    if (step === 'generate_report' || step === 'update_report_work_capacity')
      await vi.waitFor(() => expect(console.error).toHaveBeenCalledWith('Work-capacity extraction failed:', expect.anything()));
  });

  it('keeps the take held with a warning when the recording cannot be stored, and saves the report without it', async () => {
    script.answers.save_recording_to_vault = fail('Recording not found: /tmp/x');
    const h = setup();
    expect(await save(h)).toBe(true);
    expect(take).toEqual(['failed']);
    expect(notices).toEqual([['Failed to save recording: Recording not found: /tmp/x', 'warning']]);
    expect(sent('save_report')[0].recordingFilename).toBeNull();
    expect(console.error).toHaveBeenCalledWith('Failed to save linked recording:', expect.anything());
  });

  it('saves without a recording call when no take is held, and without a company link when none is named', async () => {
    const h = setup({ ...sickForm, company_name: '  ' }, { recording: null });
    await save(h);
    expect(commands()).toEqual(['save_report', 'extract_todos_to_file', 'get_episode_metadata', 'save_episode_metadata', '(refresh)']);
    expect(sent('save_report')[0].recordingFilename).toBeNull();
  });

  it('creates a private session\'s folder first and names the person by it in the form', async () => {
    const form = { ...sickForm, is_private: true, patient_name: '', date_of_birth: '1980-02-03', appointment_datetime: '2026-03-04T09:00', sex: 'v', age: '44', first_sick_day_date: '' };
    const h = setup(form, { recording: null });
    expect(await save(h)).toBe(true);
    expect(confirms).toEqual([]);
    expect(sent('create_private_consultation')).toEqual([{ appointmentDatetime: '2026-03-04T09:00', sex: 'v', age: 44, vaultPath: '/v' }]);
    expect(sent('save_report')[0]).toMatchObject({ patientName: 'Private 2026-03-04 0900', episodeName: 'Episode_2026-03-04' });
    expect(h.result.current.formData).toMatchObject({ patient_name: 'Private 2026-03-04 0900', date_of_birth: '' });

    // Without an appointment of its own, the one its header shows: the date at nine.
    calls.length = 0;
    const shown = setup({ ...form, appointment_datetime: '' }, { recording: null });
    expect(await save(shown)).toBe(true);
    expect(sent('create_private_consultation')[0].appointmentDatetime).toBe('2026-03-04T09:00');
    expect(sent('save_report')[0].appointmentDatetime).toBe('2026-03-04T09:00');

    script.answers.create_private_consultation = fail('no space');
    calls.length = 0;
    const g = setup(form, { recording: null });
    expect(await save(g)).toBe(false);
    expect(commands()).toEqual(['create_private_consultation']);
    expect(g.result.current.report.error).toBe('no space');
  });
});

describe('before the save', () => {
  it.each([
    { name: 'an empty text', form: sickForm, text: '', error: null },
    { name: 'a private session without an appointment or a date', form: { ...sickForm, is_private: true, date: '' }, text: 'x', error: 'An appointment date and time are required to save a private session.' },
    { name: 'no person name', form: { ...sickForm, patient_name: ' ' }, text: 'x', error: 'Person Name and Date are required to save to Vault.' },
    { name: 'no date', form: { ...sickForm, date: '' }, text: 'x', error: 'Person Name and Date are required to save to Vault.' },
  ])('$name stops with error $error and calls nothing', async ({ form, text, error }) => {
    const h = setup(form, { text });
    expect(await save(h)).toBe(false);
    expect(calls).toEqual([]);
    expect(h.result.current.report.error).toBe(error);
  });

  it('asks about a missing first sick day, and "Continue" files the report under the report date', async () => {
    const form = { ...sickForm, first_sick_day_date: ' ' };
    confirmAnswer = false;
    const h = setup(form, { recording: null });
    expect(await save(h)).toBe(false);
    expect(calls).toEqual([]);
    expect(confirms).toEqual([
      {
        title: 'First Sick Day Not Set',
        message:
          'No first sick day date is set. The report date (2026-03-04) will be used as the episode date.\n\nThis may create a separate episode instead of grouping with existing sessions.\n\nDo you want to continue?',
        confirmLabel: 'Continue',
        cancelLabel: 'Go Back',
      },
    ]);
    confirmAnswer = true;
    expect(await save(h)).toBe(true);
    expect(sent('save_report')[0]).toMatchObject({ episodeName: 'Episode_2026-03-04', title: 'Episode_2026-03-04 - Consultation 2026-03-04' });
  });

  it('files a preventive consultation without asking, and a text of spaces still saves', async () => {
    const h = setup({ ...sickForm, is_preventative: true, first_sick_day_date: '' }, { recording: null, text: '   ' });
    expect(await save(h)).toBe(true);
    expect(confirms).toEqual([]);
    expect(sent('save_report')[0]).toMatchObject({ episodeName: 'Preventief_2026-03-04', title: 'Preventief_2026-03-04 - Consultation 2026-03-04', content: '   ' });
    expect(sent('save_episode_metadata')[0]).toMatchObject({ isPreventative: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent('generate_report')).toEqual([]);
  });
});
