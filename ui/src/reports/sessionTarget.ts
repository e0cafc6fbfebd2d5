// Where a consultation of the form lands in the vault: the private person
// folder made for it, and the episode record written beside it. The save flow
// and the background dispatch share these.
import { invoke } from '../bridge';
import { ensureOrganizationExists } from '../companies/api';
import { getEpisodeMetadata, saveEpisodeMetadata } from '../episodes/api';
import { formPersonFolder } from '../prompts/folderNames';
import { isSet, valueText, type FormData } from '../prompts/formData';
import { localDate } from '../shared/dates';
import type { VaultPath } from '../specialties/api';

const text = (form: FormData, key: string) => valueText(form[key]).trim();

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
