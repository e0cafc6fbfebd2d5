import { beforeEach, describe, expect, it, vi } from 'vitest';
import { formEpisodeName, formPersonFolder, formReportTitle, recordingTargetName } from '../../src/prompts/folderNames';
import { calls, script, scriptedInvoke, sent } from '../support/scriptedBridge';

vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: scriptedInvoke }));

const { resolvePersonFolder, saveSessionEpisode } = await import('../../src/reports/sessionTarget');

beforeEach(() => {
  calls.length = 0;
  script.answers = {};
});

describe('names made from the form', () => {
  it.each([
    [{ patient_name: 'Jan Jansen', date_of_birth: '1980-02-03', date: '2026-03-04' }, 'Jan Jansen (1980-02-03)', 'Episode_2026-03-04'],
    [{ patient_name: ' Jan ', date_of_birth: '', date: '2026-03-04', first_sick_day_date: '2026-01-02' }, 'Jan', 'Episode_2026-01-02'],
    [{ patient_name: 'Jan', date: '2026-03-04', first_sick_day_date: '2026-01-02', is_preventative: true }, 'Jan', 'Preventief_2026-03-04'],
  ])('%j', (form, folder, episode) => {
    expect(formPersonFolder(form)).toBe(folder);
    expect(formEpisodeName(form)).toBe(episode);
    expect(formReportTitle(form)).toBe(`${episode} - Consultation 2026-03-04`);
  });

  it.each([
    ['the date of birth still that of the folder', '1970-02-03', 'Jansen, Piet (1970-02-03)'],
    ['another date of birth typed', '1971-02-03', 'Piet Jansen (1971-02-03)'],
  ])('keeps the folder a loaded person came from while %s', (_, dob, folder) => {
    expect(formPersonFolder({ patient_name: 'Piet Jansen', date_of_birth: dob, patient_folder: 'Jansen, Piet (1970-02-03)' })).toBe(folder);
  });

  it('names the recording by the report date and the local time', () => {
    expect(recordingTargetName('2026-03-04', new Date(2026, 2, 4, 7, 5))).toBe('202603040705 Consultation');
  });
});

describe('person folder of a private session', () => {
  it('creates the folder and moves the form to it', async () => {
    script.answers.create_private_consultation = () => 'Private 2026-03-04 0900';
    const got = await resolvePersonFolder({ is_private: true, patient_name: '', appointment_datetime: '2026-03-04T09:00', sex: ' f ', age: '41' }, null);
    expect(got).toEqual({ folder: 'Private 2026-03-04 0900', formUpdate: { patient_name: 'Private 2026-03-04 0900', date_of_birth: '' } });
    expect(sent('create_private_consultation')).toEqual([{ appointmentDatetime: '2026-03-04T09:00', sex: 'f', age: 41, vaultPath: null }]);
  });

  it('keeps a folder that is already private', async () => {
    expect(await resolvePersonFolder({ is_private: true, patient_name: 'Private 2026-03-04 0900' }, null)).toEqual({
      folder: 'Private 2026-03-04 0900',
      formUpdate: null,
    });
    expect(calls).toEqual([]);
  });
});

describe('episode record of a session', () => {
  const at = { patient: 'Jan (1980-02-03)', episode: 'Episode_2026-01-02', specialty: 'Occupational Medicine' };

  it('sends back what the stored record holds and links the company', async () => {
    script.answers.get_episode_metadata = () => ({ patient_info: 'Works nights', person_id: 'p-1', company_name: 'Old BV' });
    script.answers.save_episode_metadata = () => null;
    script.answers.ensure_organization_exists = () => true;
    script.answers.link_patient_to_company = () => null;
    await saveSessionEpisode(at, { first_sick_day_date: '2026-01-02', company_name: ' Acme BV ' }, '/v');
    expect(calls.map((c) => c.command)).toEqual(['get_episode_metadata', 'save_episode_metadata', 'ensure_organization_exists', 'link_patient_to_company']);
    expect(sent('save_episode_metadata')[0]).toMatchObject({
      firstSickDayDate: '2026-01-02', isPreventative: false, patientInfo: 'Works nights', personId: 'p-1', companyName: 'Acme BV',
    });
    expect(sent('link_patient_to_company')).toEqual([{ patient: at.patient, companyName: 'Acme BV', vaultPath: '/v' }]);
  });

  it('keeps the stored company when the form names none, and links nothing', async () => {
    script.answers.get_episode_metadata = () => ({ company_name: 'Old BV' });
    script.answers.save_episode_metadata = () => null;
    await saveSessionEpisode(at, { company_name: '' }, null);
    expect(sent('save_episode_metadata')[0]).toMatchObject({ patientInfo: null, personId: null, companyName: 'Old BV' });
    expect(calls.map((c) => c.command)).toEqual(['get_episode_metadata', 'save_episode_metadata']);
  });

  it('stops when the stored record cannot be read, writing nothing', async () => {
    script.answers.get_episode_metadata = () => {
      throw { type: 'Io', message: 'denied' };
    };
    await expect(saveSessionEpisode(at, {}, null)).rejects.toMatchObject({ message: 'denied' });
    expect(sent('save_episode_metadata')).toEqual([]);
  });
});
