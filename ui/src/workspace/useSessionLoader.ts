// Filling the form from a chosen person or from an episode opened in the
// sidebar, the episode's last session, and the person's memory.
import { useCallback, useRef, useState } from 'react';
import { getEpisodeMetadata } from '../episodes/api';
import { getPatientMetadata, type PersonRecord } from '../persons/api';
import { valueText, type FormData } from '../prompts/formData';
import type { ConfirmRequest } from '../shared/confirm';
import { logger } from '../shared/logger';
import type { EpisodeRef } from '../specialties/targets';
import { getLatestConsultationContext } from '../vault/api';
import { folderDate, PERSON_FOLDER_KEY } from '../prompts/folderNames';
import { joinedName } from './formState';
import type { FormSetter } from './useConsultationForm';

export const REPLACE_PERSON: ConfirmRequest = {
  title: 'Replace current person?',
  message: 'Loading a new person will clear all current data including notes, transcription, and any generated report.',
  confirmLabel: 'Replace',
  cancelLabel: 'Cancel',
  variant: 'danger',
};

export const LOAD_LAST_TIP = "Append the last session in this episode under a '# Previous Consultation' heading";
export const NO_EPISODE_TIP = 'Select an episode first';

/** The folder name without its date. */
export const folderPersonName = (folder: string) => folder.replace(/\s*\(\d{4}-\d{2}-\d{2}\)\s*$/, '').trim();

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The form's person fields from a person record read for `folder`. */
export function personFields(folder: string, record: PersonRecord | null): FormData {
  const first = text(record?.first_name);
  const prefix = text(record?.prefix);
  const last = text(record?.last_name);
  const company = record?.companies?.find((c) => c.name?.trim())?.name ?? '';
  const fields: FormData = {
    first_name: first,
    prefix,
    last_name: last,
    patient_name: joinedName(first, prefix, last) || folderPersonName(folder),
    date_of_birth: folderDate(folder),
    company_name: company,
    [PERSON_FOLDER_KEY]: folder,
    // A named person ends private mode; the person of a private session resumes it.
    is_private: record?.is_private === true,
  };
  if (record?.is_private === true) {
    fields.is_private = true;
    fields.patient_name = folder;
    const at = text(record.appointment_datetime);
    if (at) fields.appointment_datetime = at;
  }
  return fields;
}

export interface SessionLoaderDeps {
  vaultPath: string | null;
  form: FormData;
  setForm: FormSetter;
  setDomain: (d: string) => void;
  confirm: (r: ConfirmRequest) => Promise<boolean>;
  /** Clears the form and everything that goes with a consultation (result, run, report, recording). */
  clearAll: () => void;
  notify: (text: string, kind: 'error' | 'info' | 'warning' | 'success') => void;
}

export function useSessionLoader({ vaultPath, form, setForm, setDomain, confirm, clearAll, notify }: SessionLoaderDeps) {
  const [episode, setEpisode] = useState<EpisodeRef | null>(null);
  // Only the latest choice fills the form.
  const choice = useRef(0);
  const hasPerson = valueText(form.patient_name).trim() !== '';

  const begin = useCallback(async (): Promise<number | null> => {
    if (hasPerson && !(await confirm(REPLACE_PERSON))) return null;
    clearAll();
    return ++choice.current;
  }, [hasPerson, confirm, clearAll]);

  const readPerson = useCallback(
    async (folder: string) => {
      try {
        return await getPatientMetadata(folder, vaultPath);
      } catch (e) {
        logger.error('Failed to load person:', e);
        return null;
      }
    },
    [vaultPath],
  );

  const selectPerson = useCallback(
    async (folder: string) => {
      const mine = await begin();
      if (mine === null) return;
      setEpisode(null);
      const record = await readPerson(folder);
      if (mine !== choice.current) return;
      setForm((f) => ({ ...f, ...personFields(folder, record) }));
    },
    [begin, readPerson, setForm],
  );

  const openEpisode = useCallback(
    async (ref: EpisodeRef) => {
      const mine = await begin();
      if (mine === null) return;
      setEpisode(ref);
      setDomain(ref.specialty);
      const [record, meta] = await Promise.all([
        readPerson(ref.patient),
        getEpisodeMetadata(ref, vaultPath).catch((e: unknown) => {
          logger.error('Failed to load episode:', e);
          return null;
        }),
      ]);
      if (mine !== choice.current) return;
      const fields = personFields(ref.patient, record);
      const preventive = meta?.is_preventative === true;
      const company = meta?.company_name?.trim();
      setForm((f) => ({
        ...f,
        ...fields,
        company_name: company || valueText(fields.company_name),
        is_preventative: preventive,
        first_sick_day_date: preventive ? '' : meta?.first_sick_day_date ?? '',
      }));
    },
    [begin, readPerson, setDomain, setForm, vaultPath],
  );

  const loadLastSession = useCallback(async () => {
    if (!episode) return notify('Select an episode first to load its previous session.', 'info');
    let answer: string | null = null;
    try {
      answer = await getLatestConsultationContext(episode, vaultPath);
    } catch (e) {
      logger.error('Failed to load last note:', e);
    }
    const last = answer?.trim();
    if (!last) return notify('No previous session found in this episode.', 'info');
    setForm((f) => {
      const details = valueText(f.patient_details);
      return { ...f, patient_details: details.trim() === '' ? last : `${details}\n\n${last}` };
    });
  }, [episode, vaultPath, notify, setForm]);

  /** The episode the form was filled from follows a rename of its folder. */
  const followEpisodeRename = useCallback((patient: string, specialty: string, oldName: string, newName: string) => {
    setEpisode((e) => (e && e.patient === patient && e.specialty === specialty && e.episode === oldName ? { ...e, episode: newName } : e));
  }, []);

  return { episode, setEpisode, selectPerson, openEpisode, loadLastSession, followEpisodeRename };
}

export function withoutKey(form: FormData, key: string): FormData {
  if (!(key in form)) return form;
  const next = { ...form };
  delete next[key];
  return next;
}
