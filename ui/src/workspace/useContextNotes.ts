// The background notes the form may carry: the company's (and its arbodienst's),
// the person's, the professional's and the supervisor's. A note reaches the form
// only while its switch is on and it has text; otherwise its key is removed.
import { useEffect, useState } from 'react';
import { getAllPersonsSummary, getCompanyMetadata } from '../companies/api';
import type { ProfessionalSummary } from '../companies/types';
import { getPatientMetadata } from '../persons/api';
import { valueText, type FormData } from '../prompts/formData';
import { formPersonFolder } from '../prompts/folderNames';
import type { FormSetter, NoteSwitches } from './useConsultationForm';

export const COMPANY_LOOKUP_MS = 300;

export const NOTE_KEYS: Record<keyof NoteSwitches, string> = {
  company: 'company_notes',
  person: 'person_notes',
  arbodienst: 'arbodienst_notes',
  doctor: 'doctor_notes',
  supervisor: 'supervisor_notes',
};

export interface FoundNotes {
  company: string;
  arbodienst: string;
  arbodienstName: string;
  person: string;
  doctor: string;
  supervisor: string;
}

const NONE: FoundNotes = { company: '', arbodienst: '', arbodienstName: '', person: '', doctor: '', supervisor: '' };
const clean = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** The form with each note key set from its switch and its notes, or removed. */
export function withNotes(form: FormData, switches: NoteSwitches, notes: FoundNotes): FormData {
  let next = form;
  for (const k of Object.keys(NOTE_KEYS) as (keyof NoteSwitches)[]) {
    const key = NOTE_KEYS[k];
    const value = switches[k] ? notes[k] : '';
    if (value !== '') {
      if (next[key] !== value) next = { ...next, [key]: value };
    } else if (key in next) {
      next = { ...next };
      delete next[key];
    }
  }
  return next;
}

/** The vault's persons (for the picker and the professional's notes); a failure gives none. */
export function usePersons(vaultPath: string | null, reload = 0): ProfessionalSummary[] {
  const [persons, setPersons] = useState<ProfessionalSummary[]>([]);
  useEffect(() => {
    let live = true;
    getAllPersonsSummary(vaultPath).then(
      (list) => live && setPersons(Array.isArray(list) ? list : []),
      () => live && setPersons([]),
    );
    return () => {
      live = false;
    };
  }, [vaultPath, reload]);
  return persons;
}

export function useContextNotes(
  form: FormData,
  setForm: FormSetter,
  switches: NoteSwitches,
  persons: readonly ProfessionalSummary[],
  vaultPath: string | null,
): FoundNotes {
  const [company, setCompany] = useState({ company: '', arbodienst: '', arbodienstName: '' });
  const [person, setPerson] = useState('');
  const companyName = valueText(form.company_name).trim();
  const name = valueText(form.patient_name).trim();
  const dob = valueText(form.date_of_birth).trim();
  const folder = formPersonFolder(form);

  useEffect(() => {
    if (companyName === '') return setCompany({ company: '', arbodienst: '', arbodienstName: '' });
    let live = true;
    const timer = setTimeout(async () => {
      try {
        const c = await getCompanyMetadata(companyName, vaultPath);
        const agency = clean(c?.referral_agency_name);
        let arbodienst = '';
        if (agency !== '') arbodienst = clean((await getCompanyMetadata(agency, vaultPath).catch(() => null))?.notes);
        if (live) setCompany({ company: clean(c?.notes), arbodienst, arbodienstName: agency });
      } catch {
        if (live) setCompany({ company: '', arbodienst: '', arbodienstName: '' });
      }
    }, COMPANY_LOOKUP_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [companyName, vaultPath]);

  useEffect(() => {
    if (name === '' || dob === '') return setPerson('');
    let live = true;
    getPatientMetadata(folder, vaultPath).then(
      (r) => live && setPerson(clean(r?.notes)),
      () => live && setPerson(''),
    );
    return () => {
      live = false;
    };
  }, [name, dob, folder, vaultPath]);

  const notesOf = (who: string) => (who === '' ? '' : clean(persons.find((p) => p.name === who)?.notes));
  const doctor = notesOf(valueText(form.nameCompanyDoctor).trim());
  const supervisor = notesOf(valueText(form.supervisor).trim());
  const found: FoundNotes = { ...NONE, ...company, person, doctor, supervisor };

  useEffect(() => {
    setForm((f) => withNotes(f, switches, found));
    // The found notes are plain texts; their values are the dependencies.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [switches, found.company, found.arbodienst, found.person, found.doctor, found.supervisor, setForm]);

  return found;
}
