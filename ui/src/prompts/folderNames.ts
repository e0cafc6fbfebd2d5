// The names a consultation of the form takes in the vault: the person folder,
// the episode and the report title. The save flow, the background dispatch,
// the held recording and the names guard share these.
import { isSet, valueText, type FormData } from './formData';
import { localDate } from '../shared/dates';

const text = (form: FormData, key: string) => valueText(form[key]).trim();

/** "{name} ({date of birth})", or the bare name without a date of birth. */
export function personFolderName(name: string, dateOfBirth?: string | null): string {
  const dob = dateOfBirth?.trim();
  return dob ? `${name.trim()} (${dob})` : name.trim();
}

/** "Preventief_{date}" for a preventive session, else "Episode_{first sick day, or the date}". */
export function episodeFolderName(isPreventive: boolean, date: string | null | undefined, firstSickDay?: string | null): string {
  const day = date?.trim() || localDate();
  return isPreventive ? `Preventief_${day}` : `Episode_${firstSickDay?.trim() || day}`;
}

/** The form key that holds the folder of a person loaded from the vault; never part of a prompt. */
export const PERSON_FOLDER_KEY = 'patient_folder';

/** The date in parentheses that ends a folder name, "Name (1970-01-01)", or the empty text. */
export const folderDate = (folder: string) => /\((\d{4}-\d{2}-\d{2})\)\s*$/.exec(folder)?.[1] ?? '';

/**
 * The person folder of the form. A person loaded from the vault keeps the
 * folder it came from while the date of birth is the folder's: a folder named
 * otherwise than "{name} ({date of birth})" would else split into a second one.
 */
export function formPersonFolder(form: FormData): string {
  const loaded = text(form, PERSON_FOLDER_KEY);
  const dob = text(form, 'date_of_birth');
  if (loaded !== '' && folderDate(loaded) === dob) return loaded;
  return personFolderName(text(form, 'patient_name'), dob);
}
export const formEpisodeName = (form: FormData) =>
  episodeFolderName(isSet(form.is_preventative), text(form, 'date'), text(form, 'first_sick_day_date'));
export const formReportTitle = (form: FormData) => `${formEpisodeName(form)} - Consultation ${text(form, 'date')}`;
export const sessionDocumentTitle = (form: FormData, label: string) => `${formEpisodeName(form)} - ${label} ${text(form, 'date')}`;

/** The stored name of the session's recording: the date without dashes, the local hour and minute, " Consultation". */
export function recordingTargetName(reportDate: string, now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${reportDate.replaceAll('-', '')}${pad(now.getHours())}${pad(now.getMinutes())} Consultation`;
}
