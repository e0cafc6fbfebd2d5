// The consultation form's rules: what Clear keeps, the prompt source kept in
// local storage, and the form's fields as the session header shows them.
import type { InputTemplate } from '../library/defaultLibrary';
import type { PromptMode } from '../generation/routes';
import type { ComposerBlock } from '../prompts/build';
import { freshFormData, isSet, shownAppointment, valueText, type FormData } from '../prompts/formData';
import type { HeaderValues } from '../shared/sessionHeader';

export type { PromptMode };
export { shownAppointment };

export const PROMPT_MODE_KEY = 'ov_prompt_mode';
export const COMPOSER_BLOCKS_KEY = 'ov_composer_blocks';
export const SELECTED_PIPELINE_KEY = 'ov_selected_pipeline';

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
const browser = (): Store | null => (typeof localStorage === 'undefined' ? null : localStorage);

function read(key: string, storage: Store | null = browser()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function write(key: string, value: string | null, storage: Store | null = browser()): void {
  try {
    if (value === null) storage?.removeItem(key);
    else storage?.setItem(key, value);
  } catch {
    /* storage refused: the value lives for this session only */
  }
}

export const readPromptMode = (storage?: Store | null): PromptMode => (read(PROMPT_MODE_KEY, storage) === 'composer' ? 'composer' : 'template');

/** Unreadable JSON, or anything but a list, reads as no blocks. */
export function readComposerBlocks(storage?: Store | null): ComposerBlock[] {
  try {
    const v: unknown = JSON.parse(read(COMPOSER_BLOCKS_KEY, storage) ?? '[]');
    if (!Array.isArray(v)) return [];
    return v.filter(
      (b): b is ComposerBlock =>
        typeof b === 'object' && b !== null && (b.sourceType === 'template' || b.sourceType === 'snippet') && typeof b.sourceId === 'string',
    );
  } catch {
    return [];
  }
}

export const readSelectedPipeline = (storage?: Store | null): string | null => read(SELECTED_PIPELINE_KEY, storage) || null;

/** The default input template of a field, or the empty text. */
export function defaultInputText(inputTemplates: readonly InputTemplate[], field: InputTemplate['field']): string {
  return inputTemplates.find((t) => t.field === field && t.isDefault)?.content ?? '';
}

const CLEARED = [
  'first_sick_day_date', 'patient_data', 'patient_history', 'work', 'transcription', 'opmerking', 'opmerking_arts',
  'case_details', 'patient_name', 'first_name', 'prefix', 'last_name', 'date_of_birth', 'company_name', 'sex', 'age',
  'appointment_datetime', 'patient_folder',
] as const;

/** The form after Clear: the person and session fields emptied, every other key (date, professional, supervisor, language) kept. */
export function clearedForm(form: FormData, inputTemplates: readonly InputTemplate[]): FormData {
  const next: FormData = { ...form };
  for (const key of CLEARED) next[key] = '';
  next.is_preventative = false;
  next.patient_details = defaultInputText(inputTemplates, 'patient_details');
  next.doctor_input = defaultInputText(inputTemplates, 'doctor_input');
  return next;
}

const t = (form: FormData, key: string) => valueText(form[key]);

export const isPrivateSession = (form: FormData) => isSet(form.is_private);

/**
 * The form with private mode switched on or off: a new consultation either
 * way, keeping only the practitioner's own fields. On, nothing of the person
 * or episode before reaches the anonymous session; off, the anonymous
 * session's notes are not taken for a named person's.
 */
export function withPrivateMode(form: FormData, on: boolean, inputTemplates: readonly InputTemplate[], now: Date = new Date()): FormData {
  if (isPrivateSession(form) === on) return form;
  const fresh = freshFormData(now);
  return {
    ...fresh,
    nameCompanyDoctor: form.nameCompanyDoctor ?? fresh.nameCompanyDoctor,
    supervisor: form.supervisor ?? fresh.supervisor,
    Language: form.Language ?? fresh.Language,
    patient_details: defaultInputText(inputTemplates, 'patient_details'),
    doctor_input: defaultInputText(inputTemplates, 'doctor_input'),
    is_private: on,
  };
}

/** Whether the form holds anything of a consultation that clearing it would drop. */
export function holdsConsultation(form: FormData, inputTemplates: readonly InputTemplate[]): boolean {
  const cleared = clearedForm(form, inputTemplates);
  const keys = [...CLEARED.filter((k) => k !== 'appointment_datetime'), 'patient_details', 'doctor_input'];
  return isSet(form.is_preventative) || keys.some((k) => valueText(cleared[k]).trim() !== valueText(form[k]).trim());
}

export function headerValuesOf(form: FormData): HeaderValues {
  if (isPrivateSession(form)) return { appointment: shownAppointment(form), sex: t(form, 'sex'), age: t(form, 'age') };
  return {
    company: t(form, 'company_name'),
    first: t(form, 'first_name'),
    prefix: t(form, 'prefix'),
    last: t(form, 'last_name'),
    dob: t(form, 'date_of_birth'),
    appointment: shownAppointment(form),
    first_day: t(form, 'first_sick_day_date'),
  };
}

/** The name parts joined by one space. */
export const joinedName = (...parts: string[]) => parts.map((p) => p.trim()).filter((p) => p !== '').join(' ');

/** The header's values and the text under it put into the form. */
export function applyHeader(form: FormData, v: HeaderValues, body: string): FormData {
  const s = (k: string) => String(v[k] ?? '');
  const appointment = s('appointment');
  const next: FormData = { ...form, appointment_datetime: appointment, case_details: body };
  if (appointment !== '') next.date = appointment.slice(0, 10);
  if (isPrivateSession(form)) return { ...next, sex: s('sex'), age: s('age') };
  const name = joinedName(s('first'), s('prefix'), s('last'));
  return {
    ...next,
    company_name: s('company'),
    first_name: s('first'),
    prefix: s('prefix'),
    last_name: s('last'),
    // A name typed whole elsewhere stays while the header has no name parts.
    patient_name: name !== '' ? name : t(form, 'first_name') || t(form, 'last_name') ? '' : t(form, 'patient_name'),
    date_of_birth: s('dob'),
    first_sick_day_date: s('first_day'),
  };
}

/** "Private session", "Unassigned", or the person with the episode the session files into. */
export function recordingOwnerLabel(form: FormData): string {
  if (isPrivateSession(form)) return 'Private session';
  const name = t(form, 'patient_name').trim();
  if (name === '') return 'Unassigned';
  if (isSet(form.is_preventative)) return `${name} — Preventive ${t(form, 'date')}`;
  return `${name} — Episode ${t(form, 'first_sick_day_date') || t(form, 'date')}`;
}
