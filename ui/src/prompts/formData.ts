// The consultation form: a flat mapping whose keys are also the prompt placeholders.
import { localDate } from '../shared/dates';

export type FormValue = string | boolean | number | null | undefined;
export type FormData = Record<string, FormValue>;

export const LAST_DOCTOR_KEY = 'ov_last_doctor';
export const LAST_SUPERVISOR_KEY = 'ov_last_supervisor';

function remembered(storage: Pick<Storage, 'getItem'> | undefined, key: string): string {
  try {
    return storage?.getItem(key) ?? '';
  } catch {
    return '';
  }
}

function localDateTime(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${localDate(now)}T${pad(now.getHours())}:${pad(now.getMinutes())}`;
}

/**
 * A new consultation form, in the key order the hydration follows. Its date is
 * the local date: a session just after midnight belongs to the new day.
 */
export function freshFormData(
  now: Date = new Date(),
  storage: Pick<Storage, 'getItem'> | undefined = typeof localStorage === 'undefined' ? undefined : localStorage,
): FormData {
  return {
    date: localDate(now),
    nameCompanyDoctor: remembered(storage, LAST_DOCTOR_KEY),
    supervisor: remembered(storage, LAST_SUPERVISOR_KEY),
    first_name: '',
    prefix: '',
    last_name: '',
    patient_name: '',
    date_of_birth: '',
    company_name: '',
    department_name: '',
    first_sick_day_date: '',
    patient_data: '',
    patient_history: '',
    work: '',
    patient_details: '',
    transcription: '',
    opmerking: '',
    opmerking_arts: '',
    doctor_input: '',
    Language: 'Dutch',
    is_preventative: false,
    appointment_datetime: localDateTime(now),
    case_details: '',
    sex: '',
    age: '',
    is_private: false,
  };
}

/** A form value as the prompt shows it. */
export function valueText(value: FormValue): string {
  if (value === null || value === undefined) return '';
  return String(value);
}

export function isSet(value: FormValue): boolean {
  return value === true || value === 'true';
}

/** The appointment of the form as its header shows it: the form's, else the session date at nine. */
export function shownAppointment(form: FormData): string {
  const at = valueText(form.appointment_datetime);
  if (at !== '') return at;
  const date = valueText(form.date);
  return date === '' ? '' : `${date}T09:00`;
}
