// Where a consultation of the form lands in the vault: the person folder, the
// episode and the report title, and the episode record written beside it.
// The save flow, the background dispatch and the held recording share these.
import { invoke } from '../bridge';
import { ensureOrganizationExists } from '../companies/api';
import { getEpisodeMetadata, saveEpisodeMetadata } from '../episodes/api';
import { isSet, valueText, type FormData } from '../prompts/formData';
import { localDate } from '../shared/dates';
import type { VaultPath } from '../specialties/api';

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

const localDateTime = (now: Date) => `${localDate(now)}T${String(now.getHours()).padStart(2, '0')}:${String(now.getMinutes()).padStart(2, '0')}`;

export interface PersonFolder {
  folder: string;
  /** The form's new person fields after a private folder was created, else none. */
  formUpdate: FormData | null;
}

/**
 * The person folder of the form. A private session gets its folder created
 * here (unless the name already is one), and the form then names that folder.
 */
export async function resolvePersonFolder(form: FormData, vaultPath: VaultPath, now: Date = new Date()): Promise<PersonFolder> {
  if (!isSet(form.is_private)) return { folder: formPersonFolder(form), formUpdate: null };
  const name = text(form, 'patient_name');
  if (name.startsWith('Private ')) return { folder: name, formUpdate: null };
  const age = text(form, 'age');
  const folder = await invoke<string>('create_private_consultation', {
    appointmentDatetime: text(form, 'appointment_datetime') || localDateTime(now),
    sex: text(form, 'sex') || null,
    age: age === '' ? null : Number(age),
    vaultPath,
  });
  return { folder, formUpdate: { patient_name: folder, date_of_birth: '' } };
}

export interface SessionEpisode {
  patient: string;
  episode: string;
  specialty: string;
}

/**
 * The episode record of the session, then the organisation and the person's
 * link to it. The record's free text, person id and company are read first
 * and sent back, so saving into an existing episode never erases them.
 */
export async function saveSessionEpisode(at: SessionEpisode, form: FormData, vaultPath: VaultPath): Promise<void> {
  const stored = await getEpisodeMetadata(at, vaultPath);
  const company = text(form, 'company_name');
  await saveEpisodeMetadata(
    at,
    {
      firstSickDayDate: valueText(form.first_sick_day_date),
      isPreventative: isSet(form.is_preventative),
      patientInfo: stored?.patient_info ?? null,
      personId: stored?.person_id ?? null,
      companyName: company || stored?.company_name || null,
    },
    vaultPath,
  );
  if (!company) return;
  await ensureOrganizationExists(company, 'client', vaultPath);
  await invoke<null>('link_patient_to_company', { patient: at.patient, companyName: company, vaultPath });
}
