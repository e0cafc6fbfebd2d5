// The consultation form with a fake bridge: replacing the person, Clear Form,
// the composer's deleted sources and the background-note switches.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { answers, resetBridge, sent } from '../fakeBridge';
import { buildBackgroundNotes, composePrompt, type ComposerBlock } from '../../src/prompts/build';
import { freshFormData, type FormData } from '../../src/prompts/formData';
import type { InputTemplate } from '../../src/library/defaultLibrary';
import { clearedForm, COMPOSER_BLOCKS_KEY, headerValuesOf, holdsConsultation, readComposerBlocks, withPrivateMode } from '../../src/workspace/formState';
import { useConsultationForm, DEFAULT_NOTE_SWITCHES, type NoteSwitches } from '../../src/workspace/useConsultationForm';
import { REPLACE_PERSON, useSessionLoader } from '../../src/workspace/useSessionLoader';
import { useContextNotes } from '../../src/workspace/useContextNotes';
import { PromptSource } from '../../src/workspace/PromptSource';
import { NoteSwitchesView } from '../../src/workspace/ConsultationWorkspace';

vi.mock('../../src/bridge', async (orig) => ({ ...(await orig<object>()), invoke: (await import('../fakeBridge')).invoke }));

beforeEach(() => {
  resetBridge();
  localStorage.clear();
});
afterEach(cleanup);

const folder = 'Jansen, Piet (1970-01-01)';

function loaderWith(start: FormData, answer: boolean) {
  const confirm = vi.fn().mockResolvedValue(answer);
  const clearAll = vi.fn();
  const notify = vi.fn();
  const hook = renderHook(() => {
    const [form, setForm] = useState(start);
    const loader = useSessionLoader({
      vaultPath: '/v', form, setForm, setDomain: () => {}, confirm, clearAll, notify,
    });
    return { form, loader };
  });
  return { ...hook, confirm, clearAll, notify };
}

describe('choosing another person', () => {
  const filled = { ...freshFormData(), patient_name: 'Anna Berg', transcription: 'Said things.' };

  it('asks first and, on Cancel, leaves the form untouched and reads nothing', async () => {
    const { result, confirm, clearAll } = loaderWith(filled, false);
    await act(() => result.current.loader.selectPerson(folder));
    expect(confirm).toHaveBeenCalledWith(REPLACE_PERSON);
    expect(clearAll).not.toHaveBeenCalled();
    expect(result.current.form).toBe(filled);
    expect(sent('get_patient_metadata')).toEqual([]);
  });

  it('on Replace clears first, then fills the name parts, the date from the folder and the first company', async () => {
    answers.get_patient_metadata = () => ({ first_name: 'Piet', prefix: 'van', last_name: 'Jansen', companies: [{ name: 'Acme' }, { name: 'Initech' }] });
    const { result, clearAll } = loaderWith(filled, true);
    await act(() => result.current.loader.selectPerson(folder));
    expect(clearAll).toHaveBeenCalledTimes(1);
    expect(result.current.form).toMatchObject({
      first_name: 'Piet', prefix: 'van', last_name: 'Jansen', patient_name: 'Piet van Jansen', date_of_birth: '1970-01-01', company_name: 'Acme',
    });
  });

  it('asks nothing on an empty form, takes the folder name without a record, and ignores a late answer', async () => {
    let release!: (v: unknown) => void;
    answers.get_patient_metadata = ({ patient }) => (patient === 'Slow' ? new Promise((r) => (release = r)) : null);
    const { result, confirm } = loaderWith(freshFormData(), true);
    let slow!: Promise<void>;
    act(() => void (slow = result.current.loader.selectPerson('Slow')));
    await act(() => result.current.loader.selectPerson(folder));
    release({ first_name: 'Late' });
    await act(() => slow);
    expect(confirm).not.toHaveBeenCalled();
    expect(result.current.form).toMatchObject({ patient_name: 'Jansen, Piet', date_of_birth: '1970-01-01', first_name: '' });
  });

  it('from an episode takes its company before the person link and no first day for a preventive one', async () => {
    answers.get_patient_metadata = () => ({ companies: [{ name: 'Acme' }] });
    answers.get_episode_metadata = () => ({ company_name: 'Initech', is_preventative: true, first_sick_day_date: '2026-01-05' });
    const { result } = loaderWith(freshFormData(), true);
    await act(() => result.current.loader.openEpisode({ patient: folder, specialty: 'Occupational Medicine', episode: 'Preventief_2026-01-05' }));
    expect(result.current.form).toMatchObject({ company_name: 'Initech', is_preventative: true, first_sick_day_date: '' });
    expect(result.current.loader.episode?.episode).toBe('Preventief_2026-01-05');
  });
});

describe('Load Last Session', () => {
  const ref = { patient: folder, specialty: 'Occupational Medicine', episode: 'Episode_2026-01-05' };
  it.each([
    { details: '', answer: '  Last time: rest.\n', expected: 'Last time: rest.', notice: null },
    { details: 'Works nights.', answer: 'Last time: rest.', expected: 'Works nights.\n\nLast time: rest.', notice: null },
    { details: 'Works nights.', answer: '   ', expected: 'Works nights.', notice: 'No previous session found in this episode.' },
    { details: 'Works nights.', answer: new Error('io'), expected: 'Works nights.', notice: 'No previous session found in this episode.' },
  ])('appends $answer to "$details"', async ({ details, answer, expected, notice }) => {
    answers.get_patient_metadata = () => null;
    answers.get_episode_metadata = () => null;
    answers.get_latest_consultation_context = () => {
      if (answer instanceof Error) throw answer;
      return answer;
    };
    const { result, notify } = loaderWith({ ...freshFormData(), patient_details: details }, true);
    await act(() => result.current.loader.openEpisode(ref));
    act(() => void result.current.loader.loadLastSession());
    await act(async () => {});
    expect(sent('get_latest_consultation_context')).toEqual([{ ...ref, vaultPath: '/v' }]);
    if (notice) expect(notify).toHaveBeenCalledWith(notice, 'info');
    else expect(notify).not.toHaveBeenCalled();
    expect(result.current.form.patient_details).toBe(expected);
  });

  it('without an episode asks for one first', async () => {
    const { result, notify } = loaderWith(freshFormData(), true);
    await act(() => result.current.loader.loadLastSession());
    expect(notify).toHaveBeenCalledWith('Select an episode first to load its previous session.', 'info');
    expect(sent('get_latest_consultation_context')).toEqual([]);
  });
});

describe('Clear Form', () => {
  const inputTemplates: InputTemplate[] = [
    { id: 'a', name: 'Anamnesis', content: '## Anamnesis', field: 'patient_details', isDefault: true },
    { id: 'b', name: 'Other', content: 'other', field: 'patient_details', isDefault: false },
  ];
  it('empties the person and session, keeps date, professional, supervisor and language, and puts the default input templates back', () => {
    const form: FormData = {
      ...freshFormData(new Date(2026, 0, 2)), nameCompanyDoctor: 'Dr. Vos', supervisor: 'Dr. Bakker', Language: 'German',
      patient_name: 'Anna', date_of_birth: '1980-01-01', company_name: 'Acme', transcription: 't', case_details: 'c', sex: 'F', age: '40',
      is_preventative: true, doctor_input: 'write short', patient_details: 'old', appointment_datetime: '2026-01-02T10:00', department_name: 'Night',
    };
    const next = clearedForm(form, inputTemplates);
    expect(next).toMatchObject({
      date: '2026-01-02', nameCompanyDoctor: 'Dr. Vos', supervisor: 'Dr. Bakker', Language: 'German', department_name: 'Night',
      patient_name: '', date_of_birth: '', company_name: '', transcription: '', case_details: '', sex: '', age: '',
      appointment_datetime: '', is_preventative: false, patient_details: '## Anamnesis', doctor_input: '',
    });
  });

  it('resets the domain to the primary one and remembers the professional for the next fresh form', () => {
    const { result } = renderHook(() => useConsultationForm('Occupational Medicine'));
    act(() => result.current.setDomain('Psychology'));
    act(() => result.current.setFormData((f) => ({ ...f, nameCompanyDoctor: 'Dr. Vos' })));
    act(() => result.current.clearForm([]));
    expect(result.current.domain).toBe('Occupational Medicine');
    expect(freshFormData().nameCompanyDoctor).toBe('Dr. Vos');
  });
});

describe('private mode', () => {
  const inputTemplates: InputTemplate[] = [{ id: 'a', name: 'Anamnesis', content: '## Anamnesis', field: 'patient_details', isDefault: true }];
  const now = new Date(2026, 11, 17, 14, 5);
  // A form filled from a person's episode, as the sidebar leaves it.
  const named: FormData = {
    ...freshFormData(new Date(2026, 11, 2)), nameCompanyDoctor: 'Dr. Vos', supervisor: 'Dr. Bakker', Language: 'German',
    first_name: 'Piet', last_name: 'Jansen', patient_name: 'Piet Jansen', date_of_birth: '1970-01-01', patient_folder: folder,
    company_name: 'Acme', department_name: 'Night', first_sick_day_date: '2026-12-02', appointment_datetime: '2026-12-02T10:00',
    transcription: 'Rugpijn.', case_details: 'Case.', patient_memory: 'Knows Piet.', company_notes: 'Acme notes.', doctor_input: 'short',
  };

  it.each([
    { name: 'on, from a named consultation', from: named, on: true },
    { name: 'off, from a private session', from: { ...named, is_private: true, patient_name: 'Private 2026-12-02 1000', sex: 'F', age: '40' }, on: false },
  ])('switched $name, starts an empty consultation dated now that keeps only the practitioner\'s fields', ({ from, on }) => {
    const next = withPrivateMode(from, on, inputTemplates, now);
    const fresh = freshFormData(now);
    expect(next).toEqual({
      ...fresh, nameCompanyDoctor: 'Dr. Vos', supervisor: 'Dr. Bakker', Language: 'German',
      patient_details: '## Anamnesis', doctor_input: '', is_private: on,
    });
    expect(next.appointment_datetime).toBe('2026-12-17T14:05');
    expect(next).not.toHaveProperty('company_notes');
    expect(next).not.toHaveProperty('patient_memory');
  });

  it('shows in the private header the appointment the form holds', () => {
    const next = withPrivateMode(named, true, inputTemplates, now);
    expect(headerValuesOf(next)).toEqual({ appointment: '2026-12-17T14:05', sex: '', age: '' });
  });

  it('leaves a form already in that mode as it is', () => {
    expect(withPrivateMode(named, false, inputTemplates, now)).toBe(named);
  });

  it.each([
    { name: 'a fresh form', form: { ...freshFormData(), patient_details: '## Anamnesis' }, holds: false },
    { name: 'a fresh form with another appointment', form: { ...freshFormData(), patient_details: '## Anamnesis', appointment_datetime: '2026-01-01T08:00' }, holds: false },
    { name: 'a named person', form: { ...freshFormData(), patient_details: '## Anamnesis', patient_name: 'Piet' }, holds: true },
    { name: 'session notes', form: { ...freshFormData(), patient_details: '## Anamnesis', transcription: 'Rugpijn.' }, holds: true },
    { name: 'edited details', form: { ...freshFormData(), patient_details: '## Anamnesis\nLeeftijd 40' }, holds: true },
    { name: 'a private session\'s age', form: { ...freshFormData(), patient_details: '## Anamnesis', is_private: true, age: '40' }, holds: true },
    { name: 'a preventive session', form: { ...freshFormData(), patient_details: '## Anamnesis', is_preventative: true }, holds: true },
  ])('tells whether $name holds a consultation that switching would drop', ({ form, holds }) => {
    expect(holdsConsultation(form, inputTemplates)).toBe(holds);
  });
});

describe('composer blocks', () => {
  const templates = [{ id: 't1', name: 'Report', content: 'Template body' }];
  const snippets = [{ id: 's1', name: 'Signature', content: 'Regards' }];
  const blocks: ComposerBlock[] = [
    { id: '1', sourceType: 'template', sourceId: 'gone' },
    { id: '2', sourceType: 'snippet', sourceId: 's1' },
    { id: '3', sourceType: 'snippet', sourceId: 'gone-too' },
  ];

  it('names a deleted source and leaves it out of the prompt', () => {
    render(
      <PromptSource
        templates={templates} snippets={snippets} pipelines={[]} categories={[]} selectedTemplateId="t1" setSelectedTemplateId={() => {}}
        selectedPipelineId={null} setSelectedPipelineId={() => {}} categoryFilter={null} setCategoryFilter={() => {}}
        onToggleTemplateStar={() => {}} onToggleSnippetStar={() => {}} onTogglePipelineStar={() => {}}
        promptMode="composer" setPromptMode={() => {}} composerBlocks={blocks} setComposerBlocks={() => {}}
        serverPrompt={null} onClearServerPrompt={() => {}} activeProvider="ollama" formData={{}}
      />,
    );
    screen.getByText('(deleted template)');
    screen.getByText('(deleted snippet)');
    expect(composePrompt(blocks, templates, snippets).content).toBe('Regards');
  });

  it('reads unreadable stored blocks as none', () => {
    localStorage.setItem(COMPOSER_BLOCKS_KEY, '{not json');
    expect(readComposerBlocks()).toEqual([]);
    localStorage.setItem(COMPOSER_BLOCKS_KEY, JSON.stringify([{ sourceType: 'snippet', sourceId: 's1' }, { sourceType: 'x' }]));
    expect(readComposerBlocks()).toEqual([{ sourceType: 'snippet', sourceId: 's1' }]);
  });
});

describe('background note switches', () => {
  function notesFor(form: FormData, switches: NoteSwitches) {
    return renderHook(() => {
      const [f, setF] = useState(form);
      const found = useContextNotes(f, setF, switches, [{ person_id: 'd', name: 'Dr. Vos', notes: 'Prefers short reports.' }], '/v');
      return { form: f, found };
    });
  }
  const form = { ...freshFormData(), company_name: 'Acme', patient_name: 'Piet Jansen', date_of_birth: '1970-01-01', nameCompanyDoctor: 'Dr. Vos' };

  it('a company without notes gives no company section, and the switch shows " (none present)" disabled', async () => {
    answers.get_company_metadata = () => ({ name: 'Acme', notes: '  ' });
    answers.get_patient_metadata = () => ({ notes: 'Knee.' });
    const { result } = notesFor(form, DEFAULT_NOTE_SWITCHES);
    await waitFor(() => expect(sent('get_company_metadata')).toHaveLength(1));
    await waitFor(() => expect(result.current.found.person).toBe('Knee.'));
    expect(result.current.form).not.toHaveProperty('company_notes');
    expect(result.current.form).not.toHaveProperty('person_notes');
    expect(buildBackgroundNotes(result.current.form)).toBe('');
    render(<NoteSwitchesView switches={DEFAULT_NOTE_SWITCHES} onChange={() => {}} notes={result.current.found} />);
    const company = screen.getByRole('switch', { name: 'Company notes (none present)' }) as HTMLInputElement;
    expect(company.disabled).toBe(true);
    expect((screen.getByRole('switch', { name: 'Person notes' }) as HTMLInputElement).disabled).toBe(false);
  });

  it('switched on, the company, its arbodienst and the professional feed the notes', async () => {
    answers.get_company_metadata = ({ companyName }) =>
      companyName === 'Acme' ? { name: 'Acme', notes: 'Night shifts.', referral_agency_name: 'ArboNu' } : { name: 'ArboNu', notes: 'Call first.' };
    answers.get_patient_metadata = () => null;
    const { result } = notesFor(form, { ...DEFAULT_NOTE_SWITCHES, arbodienst: true, doctor: true });
    await waitFor(() => expect(result.current.form).toMatchObject({ company_notes: 'Night shifts.', arbodienst_notes: 'Call first.', doctor_notes: 'Prefers short reports.' }));
    expect(result.current.found.arbodienstName).toBe('ArboNu');
    const onChange = vi.fn();
    render(<NoteSwitchesView switches={DEFAULT_NOTE_SWITCHES} onChange={onChange} notes={result.current.found} />);
    fireEvent.click(screen.getByRole('switch', { name: 'Arbodienst notes (ArboNu)' }));
    expect(onChange).toHaveBeenCalledWith({ ...DEFAULT_NOTE_SWITCHES, arbodienst: true });
  });
});
